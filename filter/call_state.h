#pragma once
// What PluginMain keeps for the length of one host call, and the three accessors that read and
// set the host's rectangles through it. Every call overwrites the whole state at entry; nothing
// read here outlives the call. Only the host's calling thread enters PluginMain, one call at a
// time, so a plain module-wide variable needs no lock.
//
// Rectangles are in document pixels. The accessors use the 32-bit fields of bigDocumentData
// whenever the host offers them (PluginMain switches them on for every selector but the about
// call) and the 16-bit fields otherwise.

#include <cstdint>

#include "filter/host_api.h"
#include "filter/pane_settings.h"

struct CallState {
  FilterRecord* record = nullptr;    // the host record of this call
  std::int16_t* result = nullptr;    // the host's result field; may be null
  PaneSettings* settings = nullptr;  // the current parameter record; null until one is made
};

extern CallState g_callState;

// The filter rectangle; 16-bit values are widened with their sign. Empty without a host record.
VRect hostFilterRect();
// Store the requested input or output rectangle; into a 16-bit field each value goes as its low
// 16 bits (70000 becomes 4464). Nothing happens without a host record.
void setHostInRect(const VRect& rect);
void setHostOutRect(const VRect& rect);
