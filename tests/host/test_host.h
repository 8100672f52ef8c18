#pragma once
// A stand-in for the editor in tests. It owns a FilterRecord whose callback blocks are all
// filled, answers the module's calls from plain in-memory data, and writes down what the module
// did: every callback in order (`calls`) and every misuse it noticed (`faults`).
//
// The records are the editor's (filter/host_api.h) with every callback table's version and count
// set as the editor sets them. Handles are real indirect pointers: the address of a master pointer
// to a byte buffer; a descriptor is a handle that holds a list of typed items.
// No handle is freed while the host lives: disposing one only marks it, so a stale or twice
// disposed handle is reported instead of touching freed memory. A getter that is told to fail
// writes a poison value first, so a module that uses the value anyway is caught.
//
// The host's callbacks carry no context, so the host made last is the one they serve; it must
// stay where it was made (it can be neither copied nor moved).

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/host_api.h"
#include "filter/pane_settings.h"
#include "tests/host/pixel_buffer.h"

// One key of a descriptor, as the host hands it out or as the module wrote it.
struct DescriptorItem {
  DescriptorKeyID key = 0;
  DescriptorTypeID type = 0;  // what getKeyProc reports, or what the put call stored
  double number = 0;          // getFloatProc, getUnitFloatProc; putFloatProc
  std::int32_t integer = 0;   // getIntegerProc; the raw byte of putBooleanProc
  DescriptorUnitID unit = 0;  // getUnitFloatProc
  bool flag = false;          // getBooleanProc; putBooleanProc
  std::string text;           // getTextProc; putTextProc
  OSErr getterResult = 0;     // non-zero: every getter fails for this key with this result
  bool nullText = false;      // getTextProc succeeds but hands out no handle
};

// Keys and units are four characters ("LgtA", "#Pxl").
DescriptorItem floatItem(std::string_view key, double value);
DescriptorItem integerItem(std::string_view key, std::int32_t value);
DescriptorItem unitFloatItem(std::string_view key, std::string_view unit, double value);
DescriptorItem booleanItem(std::string_view key, bool value);
DescriptorItem textItem(std::string_view key, std::string value);
// The item with a getter result of `result` (non-zero: the getter fails).
DescriptorItem failing(DescriptorItem item, OSErr result = -1);

struct HostHandle {
  std::string bytes;  // std::string: data() points to storage even at size 0
  // The master pointer, set once the handle has its place: the Handle handed out is its address,
  // so a module that dereferences a handle finds the bytes, as with the editor.
  char* master = nullptr;
  bool isDescriptor = false;
  std::vector<DescriptorItem> items;  // a descriptor's keys, in order
  int locks = 0;
  bool disposed = false;
};

struct ReadCursor {
  HostHandle* descriptor = nullptr;
  std::size_t next = 0;
  const DescriptorItem* current = nullptr;  // the key getKeyProc reported last
  bool closed = false;
};

struct WriteCursor {
  std::vector<DescriptorItem> items;
  bool closed = false;
};

// The layer being filtered: document pixels (0, 0) to (width, height), 3 colour planes and, on a
// layer with transparency, a fourth; samples are bytes at depth 8 and 0..32768 at depth 16.
struct HostLayer {
  int width = 0;
  int height = 0;
  int depth = 8;
  bool transparency = false;
  std::vector<std::vector<std::uint16_t>> planes;

  unsigned get(int p, int x, int y) const;
  void set(int p, int x, int y, unsigned value);
  friend bool operator==(const HostLayer&, const HostLayer&) = default;
};

// A layer whose samples come from sample(plane, x, y).
template <class F>
HostLayer makeLayer(int width, int height, int depth, bool transparency, F sample) {
  HostLayer layer{width, height, depth, transparency, {}};
  layer.planes.assign(transparency ? 4 : 3,
                      std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height));
  for (int p = 0; p < static_cast<int>(layer.planes.size()); ++p) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) layer.set(p, x, y, sample(p, x, y));
    }
  }
  return layer;
}

// What one advanceState call was asked for and handed out.
struct ServedRequest {
  VRect inRect, outRect;  // document coordinates, as requested
  int loPlane = 0, hiPlane = 0;
  PixelBuffer in, out;  // empty for an empty rectangle
};

struct TestHost {
  FilterRecord record{};
  HandleProcs handleProcs{};
  ReadDescriptorProcs readProcs{};
  WriteDescriptorProcs writeProcs{};
  PIDescriptorParameters descriptorParameters{};
  BigDocumentStruct bigDocument{};
  AboutRecord about{};
  std::intptr_t dataSlot = 0;
  std::int16_t result = 0;
  PluginEntryProc entry = nullptr;  // what callPlugin calls

  // Faults the host plays.
  bool refuseNewHandles = false;  // newProc returns null
  bool refuseLocks = false;       // lockProc returns null (the handle counts as locked anyway)
  std::optional<std::int32_t> reportedSize;  // what getSizeProc answers instead of the size
  bool refuseReadToken = false;              // openReadDescriptorProc returns null
  bool refuseWriteToken = false;             // openWriteDescriptorProc returns null
  OSErr putResult = 0;                       // what every put and close call returns
  OSErr advanceStateResult = 0;

  // The pixels. advanceState serves the requested rectangles from the layer in buffers of this
  // layout; the output buffer starts as a copy of the layer (the host copies the source into
  // the destination before filtering) and goes back into it when the module's call returns
  // with the result 0 (commitOutput).
  HostLayer layer;
  PlaneLayout layout = PlaneLayout::kInterleaved;
  std::vector<ServedRequest> served;  // every advanceState call, in order

  // What happened.
  std::deque<HostHandle> handles;
  std::deque<ReadCursor> readers;
  std::deque<WriteCursor> writers;
  std::vector<std::string> calls;   // "newHandle 1", "getFloat LgtA", "putText Shap", ...
  std::vector<std::string> faults;  // misuse of the host's callbacks by the module
  std::vector<std::pair<std::int32_t, std::int32_t>> progress;  // progressProc's (done, total)

  // Every pointer of `record` is set: descriptorParameters (read and write procs, no
  // descriptor), handleProcs, bigDocumentData (32-bit coordinates not yet in use),
  // advanceState and progressProc.
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;
};

// fourCharCode of a four-character text, and back: keyName(keyCode("LgtA")) is "LgtA".
std::uint32_t keyCode(std::string_view key);
std::string keyName(std::uint32_t code);

Handle newHostHandle(TestHost& host, std::string bytes);
// A descriptor handle with these items, which the module is to read; also stored in
// descriptorParameters.descriptor.
PIDescriptorHandle playDescriptor(TestHost& host, std::vector<DescriptorItem> items);
// The host's record of a handle; null (and a fault) for one it never made.
HostHandle* findHandle(TestHost& host, Handle handle);
// The items of a descriptor handle; empty for anything else.
std::vector<DescriptorItem> descriptorItems(TestHost& host, PIDescriptorHandle descriptor);
// Handles made and not disposed, and handles left locked.
int liveHandles(const TestHost& host);
int lockedHandles(const TestHost& host);

// Makes `layer` the one being filtered, and sets the record up as the editor does for it: the
// filter rectangle is the whole layer (in the 16- and 32-bit fields), depth, planes (3, or 4 with
// transparency), inLayerPlanes 3 and inTransparencyMask.
void setLayer(TestHost& host, HostLayer layer);
// Narrows the filter rectangle to part of the layer (document coordinates).
void setFilterRect(TestHost& host, const VRect& rect);

// Writes the last served output buffer into the layer (what the host does once the module has
// returned without an error).
void commitOutput(TestHost& host);

// Plays the filter event as the editor does: the descriptor (none when null) with the given play
// mode, then the parameters, prepare and start selectors, continue while the module still
// requests pixels, and finish when the start ended with the result 0. Returns the start's result.
OSErr playFilter(TestHost& host, const std::vector<DescriptorItem>* parameters,
                 std::int16_t playInfo = plugInDialogDontDisplay);
OSErr playFilter(TestHost& host, const std::vector<DescriptorItem>& parameters,
                 std::int16_t playInfo = plugInDialogDontDisplay);

// Calls host.entry with the selector, the host record, the data slot and the result field; the
// second form hands in another parameter block (host.about, or null) in place of the record.
void callPlugin(TestHost& host, std::int16_t selector);
void callPlugin(TestHost& host, std::int16_t selector, void* paramBlock);
// The parameter record in the data slot, or null.
PaneSettings* slotRecord(const TestHost& host);
