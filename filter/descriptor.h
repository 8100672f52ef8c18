#pragma once
// The filter's scripting parameters: the start selector fills the parameter record from the
// descriptor the host plays, the finish selector hands every setting back in a new descriptor.
// One table of the 33 keys, in record order, drives both directions. Numbers are read whatever
// their descriptor type (integer, unit float or float) and always written as floats; the outline
// text travels as raw bytes, NULs included, never terminated or converted.

#include <cstdint>

#include "filter/host_api.h"
#include "filter/pane_settings.h"

// Written, as true, only when the run answers an edit request; never read.
inline constexpr DescriptorKeyID kEditRequestKey = fourCharCode("PnEd");

// When the host hands in a descriptor and a read token: resets the key fields to
// kDefaultPaneSettings (editRequested stays), reads the keys in the host's order (a repeated key
// keeps its last successfully read value; unknown keys and kEditRequestKey are passed over),
// closes the token, disposes the descriptor and nulls it. Otherwise changes nothing.
// Throws only std::bad_alloc, while it stores the outline text; the token is closed and the
// text handle disposed on that path too, and the descriptor is then left with the host.
void readDescriptorParams(FilterRecord& host, PaneSettings& settings);

// Writes the key fields in record order, the outline text after them and kEditRequestKey last
// when editRequested is set; disposes the host's previous descriptor, stores the new one and sets
// recordInfo to plugInDialogOptional. Without write procs or a write token nothing changes.
// Host results are ignored; throws nothing.
void writeDescriptorParams(FilterRecord& host, const PaneSettings& settings);
