#pragma once
// A host that trusts no declaration of the editor's records: the host record and its callback
// tables are zeroed byte blocks of the editor's sizes, and every field is written and read at the
// offset a table file gives for this machine ("record,field,ctype,width,offset_x64,offset_i386",
// a width "8/4" being pointer-sized). It plays the filter as the editor does on an 8-bit RGB
// layer without transparency and checks, around every call, that the module wrote no byte of the
// record outside the fields it may set.
//
// Handles are indirect pointers to master pointers, as the editor's are. The callbacks carry no
// context, so the host made last serves them; it must stay where it was made.
//
// This file and raw_host.cpp use none of the module's declarations on purpose.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Offsets and widths of the fields, as "Record.field"; "Record.sizeof" is the record's size and
// "FilterRecord.end_of_known_fields" the host record's.
struct RawLayout {
  struct Field {
    std::size_t offset = 0;
    std::size_t width = 0;  // 0 for the sizes
  };
  std::map<std::string, Field> fields;
};

// The table file's rows for this machine's pointer width; nullopt (with `error` set) when the
// file cannot be read or a row is malformed.
std::optional<RawLayout> readRawLayout(const std::string& path, std::string& error);

// One key of a played or recorded descriptor; type is "doub", "long", "UntF", "bool" or "TEXT".
struct RawItem {
  std::string key;
  std::string type;
  double number = 0;
  bool flag = false;
  std::string text = {};
  friend bool operator==(const RawItem&, const RawItem&) = default;
};

struct RawHandle {
  std::string bytes;
  char* master = nullptr;
  bool disposed = false;
  int locks = 0;
};

// An 8-bit RGB layer without transparency, three planes of width x height bytes.
struct RawLayer {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> planes[3];
};

struct RawHost {
  const RawLayout& layout;
  std::vector<std::uint8_t> record, handleProcs, readProcs, writeProcs, descriptorParameters,
      bigDocument;
  std::intptr_t dataSlot = 0;
  std::int16_t result = 0;
  RawLayer layer;
  std::deque<RawHandle> handles;
  std::vector<RawItem> played;    // what the read descriptor hands out
  std::vector<RawItem> recorded;  // what the module wrote at finish
  std::size_t nextKey = 0;
  int advanceCalls = 0;
  int progressCalls = 0;
  std::vector<std::uint8_t> in, out;  // the buffers of the last advanceState
  int outLeft = 0, outTop = 0, outWidth = 0, outHeight = 0;
  std::vector<std::string> faults;

  explicit RawHost(const RawLayout& fields);
  ~RawHost();
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;
};

// The module's entry point, called with the x86-64 convention (the only one there).
using RawEntry = void (*)(std::int16_t selector, void* block, std::intptr_t* data,
                          std::int16_t* result);

// Plays parameters, prepare, start, continue while a rectangle is requested, and finish (after a
// start with the result 0), with the played keys as a read descriptor or, when `played` is null,
// with no descriptor; the layer takes the module's output. Returns the start's result.
std::int16_t playRaw(RawHost& host, RawEntry entry, const std::vector<RawItem>* played);

// Field access by name: the value's width must be the table's, else a fault and 0.
std::uint64_t rawField(RawHost& host, std::vector<std::uint8_t>& block, const std::string& field);
