/*
 * Lays the host's records out as zeroed byte blocks at the table's offsets, fills their callback
 * slots with the free functions below, and drives the module's entry point through a fixed
 * selector order. The callbacks get no context, so every helper reaches the host through
 * g_rawHost, which the constructor, rawField and playRaw each set. Every field access goes through
 * place, which turns a missing row or a width mismatch into a fault instead of a stray write.
 * Around each entry call and each advanceState, snapshot and checkWrites compare the watched
 * blocks byte by byte against the fields the module may change. Pixels leave the layer's planes as
 * interleaved buffers in advanceState and return through commitOutput.
 */
#include "tests/host/raw_host.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// host() dereferences this without a check, so every helper below needs a live host to have been
// set first.
RawHost* g_rawHost = nullptr;

RawHost& host() {
  return *g_rawHost;
}

// Faults collect on the host instead of stopping the play, so a test can report them after the
// module returns.
void fault(std::string what) {
  host().faults.push_back(std::move(what));
}

// Packs the first four characters big-endian, with the first character in the top byte, and pads
// short keys with spaces: "ab" packs as 'a', 'b', ' ', ' '. Any characters past the fourth are
// dropped.
std::uint32_t code(const std::string& key) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<unsigned char>(i < key.size() ? key[i] : ' ');
  }
  return value;
}

// Unpacks the top byte first, the reverse of code; a key shorter than four characters comes back
// padded, so "abc" returns as "abc ".
std::string name(std::uint32_t value) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((value >> shift) & 0xFF);
  return text;
}

// The field's place in a block, or null with a fault when the table lacks it, gives it another
// width, or puts it beyond the block.
const RawLayout::Field* place(const std::vector<std::uint8_t>& block, const std::string& field,
                              std::size_t width, std::size_t base = 0) {
  const auto found = host().layout.fields.find(field);
  if (found == host().layout.fields.end()) {
    fault("the table has no field " + field);
    return nullptr;
  }
  const RawLayout::Field& f = found->second;
  // The end is checked from base, so a nested field must fit inside the whole block. Example: a
  // rectangle at offset 40 whose side sits at offset 2 with width 2 needs 40 + 2 + 2 bytes at
  // most.
  if (f.width != width || base + f.offset + width > block.size()) {
    fault("the field " + field + " does not fit its value or its record");
    return nullptr;
  }
  return &f;
}

template <typename T>
void put(std::vector<std::uint8_t>& block, const std::string& field, T value) {
  // When place faults nothing is written, and the block keeps its zeroes.
  if (const RawLayout::Field* f = place(block, field, sizeof(T))) {
    std::memcpy(block.data() + f->offset, &value, sizeof(T));
  }
}

template <typename T>
T get(const std::vector<std::uint8_t>& block, const std::string& field) {
  // The value starts at zero, so a faulted read returns 0.
  T value{};
  if (const RawLayout::Field* f = place(block, field, sizeof(T))) {
    std::memcpy(&value, block.data() + f->offset, sizeof(T));
  }
  return value;
}

template <typename F>
void putProc(std::vector<std::uint8_t>& block, const std::string& field, F proc) {
  // Callbacks are stored as integers of pointer width, so the table must give the slot the width
  // of uintptr_t, 8 on a 64-bit build, or the write faults.
  put(block, field, reinterpret_cast<std::uintptr_t>(proc));
}

void putPointer(std::vector<std::uint8_t>& block, const std::string& field, const void* pointer) {
  put(block, field, reinterpret_cast<std::uintptr_t>(pointer));
}

// A rectangle field: `field` names it in its record, `type` is "Rect" or "VRect".
struct Rectangle {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

template <typename T>
void putRect(std::vector<std::uint8_t>& block, const std::string& field, const char* type,
             const Rectangle& r) {
  // First the whole field is checked at four side widths. Each side is then found through its own
  // "Rect.top" or "VRect.top" row and placed relative to the rectangle's offset.
  const RawLayout::Field* at = place(block, field, 4 * sizeof(T));
  if (!at) return;
  const std::pair<const char*, std::int32_t> sides[] = {
      {".top", r.top}, {".left", r.left}, {".bottom", r.bottom}, {".right", r.right}};
  for (const auto& [side, value] : sides) {
    if (const RawLayout::Field* f = place(block, type + std::string(side), sizeof(T), at->offset)) {
      // T is int16_t for a Rect and int32_t for a VRect, so each side is stored at the width of
      // its type.
      const T narrow = static_cast<T>(value);
      std::memcpy(block.data() + at->offset + f->offset, &narrow, sizeof(T));
    }
  }
}

template <typename T>
Rectangle getRect(const std::vector<std::uint8_t>& block, const std::string& field,
                  const char* type) {
  Rectangle r;
  const RawLayout::Field* at = place(block, field, 4 * sizeof(T));
  if (!at) return r;
  // A side whose row cannot be found stays 0 in the result.
  std::int32_t* sides[] = {&r.top, &r.left, &r.bottom, &r.right};
  const char* names[] = {".top", ".left", ".bottom", ".right"};
  for (int i = 0; i < 4; ++i) {
    if (const RawLayout::Field* f =
            place(block, type + std::string(names[i]), sizeof(T), at->offset)) {
      T value{};
      std::memcpy(&value, block.data() + at->offset + f->offset, sizeof(T));
      *sides[i] = value;
    }
  }
  return r;
}

template <typename T>
void putPoint(std::vector<std::uint8_t>& block, const std::string& field, const char* type,
              std::int32_t v, std::int32_t h) {
  const RawLayout::Field* at = place(block, field, 2 * sizeof(T));
  if (!at) return;
  // v is written before h; playRaw passes the layer's height as v and its width as h.
  for (const auto& [part, value] : {std::pair{".v", v}, std::pair{".h", h}}) {
    if (const RawLayout::Field* f = place(block, type + std::string(part), sizeof(T), at->offset)) {
      const T narrow = static_cast<T>(value);
      std::memcpy(block.data() + at->offset + f->offset, &narrow, sizeof(T));
    }
  }
}

// Which bytes of a block the module may change: the named fields.
struct Writable {
  // Points at one of the host's blocks. The constructor sizes each block once and nothing resizes
  // it, so this pointer and its size hold for as long as the host lives.
  std::vector<std::uint8_t>* block;
  // checkWrites compares against this copy, so snapshot must run before the first check.
  std::vector<std::uint8_t> before;
  std::vector<std::string> fields;
};

// Holds pointers into the current host's blocks; the destructor clears it so that no check reads a
// block that has been freed.
std::vector<Writable> g_watched;

void snapshot() {
  for (Writable& w : g_watched) w.before = *w.block;
}

// Faults for every byte the module changed outside its fields since the last snapshot.
void checkWrites(const char* when) {
  for (const Writable& w : g_watched) {
    // A changed byte is allowed only when it lies in the range from offset up to offset plus width
    // of a listed field. An empty list, as the callback tables have, forbids every change.
    // Example: a field at offset 16 with width 8 lets bytes 16 to 23 change.
    for (std::size_t i = 0; i < w.block->size(); ++i) {
      if ((*w.block)[i] == w.before[i]) continue;
      bool allowed = false;
      for (const std::string& field : w.fields) {
        const auto f = host().layout.fields.find(field);
        allowed |= f != host().layout.fields.end() && i >= f->second.offset &&
                   i < f->second.offset + f->second.width;
      }
      // Each stray byte gives its own fault, so a stray eight-byte write gives eight.
      if (!allowed) fault(std::string(when) + ": byte " + std::to_string(i) + " written");
    }
  }
}

// A handle is found by the address of its master pointer. A disposed handle still matches and
// faults, but it returns null so that callers skip it.
RawHandle* findHandle(char** handle, const char* use) {
  for (RawHandle& h : host().handles) {
    if (&h.master != handle) continue;
    if (h.disposed) fault(std::string(use) + " of a disposed handle");
    // bytes is never resized after addHandle, so its data pointer stays fixed; a different master
    // means the module overwrote the master pointer.
    if (h.master != h.bytes.data()) fault("a master pointer changed");
    return h.disposed ? nullptr : &h;
  }
  fault(std::string(use) + " of a handle the host never made");
  return nullptr;
}

char** addHandle(std::string bytes) {
  // handles is a deque, so push_back leaves earlier elements where they are and every
  // master-pointer address already handed out stays valid.
  host().handles.push_back({std::move(bytes)});
  RawHandle& made = host().handles.back();
  made.master = made.bytes.data();
  return &made.master;
}

// The callbacks, typed from their C signatures alone.

char** newHandle(std::int32_t size) {
  if (size < 0) {
    fault("newHandle of a negative size");
    return nullptr;
  }
  // The bytes are zero-filled; a size of 0 gives an empty handle that is still valid.
  return addHandle(std::string(static_cast<std::size_t>(size), '\0'));
}

void disposeHandle(char** handle) {
  if (RawHandle* h = findHandle(handle, "dispose")) {
    // A locked handle is still marked disposed after this fault.
    if (h->locks) fault("dispose of a locked handle");
    h->disposed = true;
  }
}

std::int32_t handleSize(char** handle) {
  const RawHandle* h = findHandle(handle, "getSize");
  return h ? static_cast<std::int32_t>(h->bytes.size()) : 0;
}

char* lockHandle(char** handle, std::uint8_t moveHigh) {
  // moveHigh only faults; the lock still goes ahead.
  if (moveHigh) fault("lock with moveHigh");
  RawHandle* h = findHandle(handle, "lock");
  if (!h) return nullptr;
  // Locks nest and each one needs an unlock; the test expects every count to be back at 0 at the
  // end.
  ++h->locks;
  return *handle;
}

void unlockHandle(char** handle) {
  RawHandle* h = findHandle(handle, "unlock");
  // The post-decrement tests the count before lowering it, so an unlock at 0 faults.
  if (h && h->locks-- == 0) fault("unlock of an unlocked handle");
}

// Only the addresses of these two are used: they are the tokens the descriptor callbacks hand out
// and compare.
int g_readToken = 0, g_writeToken = 0;

void* openRead(char** descriptor, std::uint32_t* keys) {
  // keys must point at a list whose first entry is zero; a null list also faults.
  if (!keys || keys[0] != 0) fault("openRead with demanded keys");
  // openRead accepts only the handle that playRaw stored in the parameters block. Without a played
  // list that field stays 0.
  const auto expected =
      get<std::uintptr_t>(host().descriptorParameters, "PIDescriptorParameters.descriptor");
  if (reinterpret_cast<std::uintptr_t>(descriptor) != expected) fault("openRead of another handle");
  // Reading starts again from the first played item.
  host().nextKey = 0;
  return &g_readToken;
}

// The key getKey reported last, or null with a fault.
const RawItem* current(void* token, const char* getter) {
  if (token != &g_readToken) fault(std::string(getter) + " with another token");
  // nextKey counts the items already handed out, so after getKey returns item k (counting from 0)
  // it holds k + 1. The current item is therefore nextKey - 1, and 0 means getKey has not run yet.
  if (host().nextKey == 0 || host().nextKey > host().played.size()) {
    fault(std::string(getter) + " without a current key");
    return nullptr;
  }
  return &host().played[host().nextKey - 1];
}

std::int16_t closeRead(void* token) {
  if (token != &g_readToken) fault("closeRead of another token");
  return 0;
}

std::uint8_t getKey(void* token, std::uint32_t* key, std::uint32_t* type, std::int32_t* flags) {
  if (token != &g_readToken) fault("getKey with another token");
  if (host().nextKey >= host().played.size()) {
    // Moving past the end makes later getters fault. With 7 played items, the eighth getKey
    // returns 0 and sets nextKey to 8, which current then rejects.
    host().nextKey = host().played.size() + 1;
    return 0;
  }
  const RawItem& item = host().played[host().nextKey++];
  *key = code(item.key);
  *type = code(item.type);
  *flags = 0;
  return 1;
}

std::int16_t getInteger(void* token, std::int32_t* value) {
  const RawItem* item = current(token, "getInteger");
  // Each getter answers only for its own type; a mismatch returns -1 without a fault.
  if (!item || item->type != "long") return -1;
  *value = static_cast<std::int32_t>(item->number);
  return 0;
}

std::int16_t getFloat(void* token, double* value) {
  const RawItem* item = current(token, "getFloat");
  if (!item || item->type != "doub") return -1;
  *value = item->number;
  return 0;
}

std::int16_t getUnitFloat(void* token, std::uint32_t* unit, double* value) {
  const RawItem* item = current(token, "getUnitFloat");
  if (!item || item->type != "UntF") return -1;
  *unit = code("#Pxl");
  *value = item->number;
  return 0;
}

std::int16_t getBoolean(void* token, std::uint8_t* value) {
  const RawItem* item = current(token, "getBoolean");
  if (!item || item->type != "bool") return -1;
  *value = item->flag ? 1 : 0;
  return 0;
}

std::int16_t getText(void* token, char*** text) {
  const RawItem* item = current(token, "getText");
  if (!item || item->type != "TEXT") return -1;
  *text = addHandle(item->text);
  return 0;
}

void* openWrite() {
  // Each open throws away the keys of any earlier write.
  host().recorded.clear();
  return &g_writeToken;
}

std::int16_t closeWrite(void* token, char*** descriptor) {
  if (token != &g_writeToken) fault("closeWrite of another token");
  // The module must pass in a null descriptor. The host then hands back an empty handle, because
  // the keys live in recorded and not in the handle's bytes.
  if (*descriptor) fault("closeWrite into a non-null descriptor");
  *descriptor = addHandle({});
  return 0;
}

std::int16_t putFloat(void* token, std::uint32_t key, const double* value) {
  if (token != &g_writeToken) fault("putFloat with another token");
  // Keys are recorded in the order of the calls, and the test compares the list in that order.
  host().recorded.push_back({name(key), "doub", *value});
  return 0;
}

std::int16_t putBoolean(void* token, std::uint32_t key, std::uint8_t value) {
  if (token != &g_writeToken) fault("putBoolean with another token");
  // A value above 1 still records as true after this fault.
  if (value > 1) fault("putBoolean of a value other than 0 or 1");
  host().recorded.push_back({name(key), "bool", 0, value != 0});
  return 0;
}

std::int16_t putText(void* token, std::uint32_t key, char** text) {
  if (token != &g_writeToken) fault("putText with another token");
  const RawHandle* h = findHandle(text, "putText");
  if (h && h->locks) fault("putText of a locked handle");
  // A disposed or unknown handle records empty text.
  host().recorded.push_back({name(key), "TEXT", 0, false, h ? h->bytes : std::string()});
  return 0;
}

void commitOutput() {
  RawHost& h = host();
  // out is cleared after each commit, so a second call before the next advanceState copies
  // nothing.
  if (h.out.empty()) return;
  for (int y = 0; y < h.outHeight; ++y) {
    for (int x = 0; x < h.outWidth; ++x) {
      for (int p = 0; p < 3; ++p) {
        // Example: with outLeft 2, outTop 1 and outWidth 3, buffer index 5 (row 0, column 1, plane
        // 2) goes to plane 2 at row 1, column 3.
        h.layer.planes[p][static_cast<std::size_t>(h.outTop + y) * h.layer.width + h.outLeft + x] =
            h.out[(static_cast<std::size_t>(y) * h.outWidth + x) * 3 + p];
      }
    }
  }
  h.out.clear();
}

bool uses32BitCoordinates() {
  // The module sets this flag, which is a watched field. From then on, rectangles are read as
  // 32-bit VRects from bigDocument instead of 16-bit Rects from the record.
  return get<std::int32_t>(host().bigDocument, "BigDocumentStruct.PluginUsing32BitCoordinates") !=
         0;
}

Rectangle requested(const char* which16, const char* which32) {
  if (uses32BitCoordinates()) return getRect<std::int32_t>(host().bigDocument, which32, "VRect");
  return getRect<std::int16_t>(host().record, which16, "Rect");
}

// Interleaved 8-bit RGB of the layer's rectangle, or nothing for an empty one.
std::vector<std::uint8_t> serve(const Rectangle& r) {
  std::vector<std::uint8_t> buffer;
  // An empty rectangle, one with zero or negative extent in either direction, gives an empty
  // buffer; handOut turns that into a null data pointer.
  if (r.empty()) return buffer;
  const RawLayer& layer = host().layer;
  // A rectangle that reaches outside the layer faults and gets no buffer; it is not clipped.
  if (r.left < 0 || r.top < 0 || r.right > layer.width || r.bottom > layer.height) {
    fault("a rectangle outside the layer");
    return buffer;
  }
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      for (int p = 0; p < 3; ++p) {
        // Pixels are interleaved row by row: a 2x1 rectangle gives six bytes, the three planes of
        // the left pixel and then those of the right one.
        buffer.push_back(layer.planes[p][static_cast<std::size_t>(y) * layer.width + x]);
      }
    }
  }
  return buffer;
}

void handOut(const std::vector<std::uint8_t>& buffer, const Rectangle& r, const char* data,
             const char* row, const char* column, const char* plane) {
  RawHost& h = host();
  // The pointer points into host().in or host().out, which stay as they are until the next
  // advanceState, so the module can use it until then.
  putPointer(h.record, data, buffer.empty() ? nullptr : buffer.data());
  // The row stride is three bytes per pixel, so a rectangle 10 wide gives 30. The column stride 3
  // and plane stride 1 describe the interleaving that serve produces.
  put<std::int32_t>(h.record, row, (r.right - r.left) * 3);
  put<std::int32_t>(h.record, column, 3);
  put<std::int32_t>(h.record, plane, 1);
}

std::int16_t advanceState() {
  RawHost& h = host();
  // The module may have written its requests since the entry call's snapshot; this check catches
  // anything else it wrote before it asked for pixels.
  checkWrites("before advanceState");
  ++h.advanceCalls;
  // The previous buffer is committed before out is replaced, so output written into it is not
  // lost.
  commitOutput();
  const Rectangle in = requested("FilterRecord.inRect", "BigDocumentStruct.inRect32");
  const Rectangle out = requested("FilterRecord.outRect", "BigDocumentStruct.outRect32");
  const auto lo = get<std::int16_t>(h.record, "FilterRecord.inLoPlane");
  const auto hi = get<std::int16_t>(h.record, "FilterRecord.inHiPlane");
  if (lo != 0 || hi != 2 || get<std::int16_t>(h.record, "FilterRecord.outLoPlane") != 0 ||
      get<std::int16_t>(h.record, "FilterRecord.outHiPlane") != 2) {
    fault("planes other than 0 to 2 requested");
  }
  // The fault text treats 0x10000 as a rate of 1; any other value faults.
  if (get<std::int32_t>(h.record, "FilterRecord.inputRate") != 0x10000) {
    fault("an input rate other than 1");
  }
  // Both buffers are served even after the faults above.
  h.in = serve(in);
  h.out = serve(out);
  // The place and size of out are kept for commitOutput, which later copies the buffer back into
  // the layer.
  h.outLeft = out.left;
  h.outTop = out.top;
  h.outWidth = out.right - out.left;
  h.outHeight = out.bottom - out.top;
  handOut(h.in, in, "FilterRecord.inData", "FilterRecord.inRowBytes", "FilterRecord.inColumnBytes",
          "FilterRecord.inPlaneBytes");
  handOut(h.out, out, "FilterRecord.outData", "FilterRecord.outRowBytes",
          "FilterRecord.outColumnBytes", "FilterRecord.outPlaneBytes");
  // The host's own writes to the data pointers and strides lie outside the allowed fields. Taking
  // a fresh snapshot keeps them from faulting at the check that follows the entry call.
  snapshot();
  return 0;
}

void progress(std::int32_t done, std::int32_t total) {
  // done 0 with a total of 0 passes.
  if (done < 0 || done > total) fault("progress beyond its total");
  ++host().progressCalls;
}

std::size_t sizeOf(const RawLayout& layout, const std::string& record) {
  const auto found = layout.fields.find(record);
  // Size rows keep the size in offset, and that is what this returns. A missing row gives 0 and an
  // empty block, in which every later put faults.
  return found == layout.fields.end() ? 0 : found->second.offset;
}

void call(RawEntry entry, std::int16_t selector) {
  RawHost& h = host();
  // Each selector runs between a snapshot and a check, so a fault names the selector during which
  // the stray byte was written; advanceState takes its own snapshot in between.
  snapshot();
  entry(selector, h.record.data(), &h.dataSlot, &h.result);
  checkWrites(("selector " + std::to_string(selector)).c_str());
}

bool requestsPixels() {
  // True while the module asks for any pixels. Once it sets both rectangles empty, the continue
  // loop in playRaw stops.
  return !requested("FilterRecord.inRect", "BigDocumentStruct.inRect32").empty() ||
         !requested("FilterRecord.outRect", "BigDocumentStruct.outRect32").empty();
}

}  // namespace

std::optional<RawLayout> readRawLayout(const std::string& path, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  RawLayout layout;
  std::string line;
  // The first line is dropped unread, so a table without a header loses its first row.
  std::getline(file, line);  // the header
  while (std::getline(file, line)) {
    // Rows that end in CRLF are accepted.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream row(line);
    // Cells are split on commas with no quoting. A trailing empty cell is not produced by getline,
    // so such a row counts five cells and is malformed.
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (cells.size() != 6) {
      error = "malformed row: " + line;
      return std::nullopt;
    }
    RawLayout::Field field;
    const std::string& width = cells[3];
    // The pointer size picks both the offset column and one half of a split width. On a 64-bit
    // build "8/4" gives 8 and uses offset_x64; otherwise it gives 4 and uses offset_i386.
    const bool wide = sizeof(void*) == 8;
    const std::size_t slash = width.find('/');
    const std::string ours = slash == std::string::npos ? width
                             : wide                     ? width.substr(0, slash)
                                                        : width.substr(slash + 1);
    // std::stoul throws on a cell that is not a number rather than reporting through error.
    field.offset = std::stoul(wide ? cells[4] : cells[5]);
    field.width = std::stoul(ours);
    // Size rows keep their size in offset; width 0 marks them, so the declaration test counts only
    // real fields.
    if (cells[1] == "sizeof" || cells[1] == "end_of_known_fields") field.width = 0;
    // Rows are keyed "Record.field", and a repeated row replaces the earlier one.
    layout.fields[cells[0] + "." + cells[1]] = field;
  }
  return layout;
}

RawHost::RawHost(const RawLayout& fields) : layout(fields) {
  // The host made last becomes the one the callbacks serve.
  g_rawHost = this;
  // Blocks are zero-filled at the table's sizes and never resized afterwards, so pointers to them
  // stored in other blocks stay valid.
  record.assign(sizeOf(layout, "FilterRecord.end_of_known_fields"), 0);
  handleProcs.assign(sizeOf(layout, "HandleProcs.sizeof"), 0);
  readProcs.assign(sizeOf(layout, "ReadDescriptorProcs.sizeof"), 0);
  writeProcs.assign(sizeOf(layout, "WriteDescriptorProcs.sizeof"), 0);
  descriptorParameters.assign(sizeOf(layout, "PIDescriptorParameters.sizeof"), 0);
  bigDocument.assign(sizeOf(layout, "BigDocumentStruct.sizeof"), 0);

  // Slots that are not set below stay zero from the fill.
  put<std::int16_t>(handleProcs, "HandleProcs.handleProcsVersion", 1);
  put<std::int16_t>(handleProcs, "HandleProcs.numHandleProcs", 8);
  putProc(handleProcs, "HandleProcs.newProc", newHandle);
  putProc(handleProcs, "HandleProcs.disposeProc", disposeHandle);
  putProc(handleProcs, "HandleProcs.getSizeProc", handleSize);
  putProc(handleProcs, "HandleProcs.lockProc", lockHandle);
  putProc(handleProcs, "HandleProcs.unlockProc", unlockHandle);

  put<std::int16_t>(readProcs, "ReadDescriptorProcs.readDescriptorProcsVersion", 0);
  // Getter slots beyond the ones set here likewise stay zero.
  put<std::int16_t>(readProcs, "ReadDescriptorProcs.numReadDescriptorProcs", 18);
  putProc(readProcs, "ReadDescriptorProcs.openReadDescriptorProc", openRead);
  putProc(readProcs, "ReadDescriptorProcs.closeReadDescriptorProc", closeRead);
  putProc(readProcs, "ReadDescriptorProcs.getKeyProc", getKey);
  putProc(readProcs, "ReadDescriptorProcs.getIntegerProc", getInteger);
  putProc(readProcs, "ReadDescriptorProcs.getFloatProc", getFloat);
  putProc(readProcs, "ReadDescriptorProcs.getUnitFloatProc", getUnitFloat);
  putProc(readProcs, "ReadDescriptorProcs.getBooleanProc", getBoolean);
  putProc(readProcs, "ReadDescriptorProcs.getTextProc", getText);

  put<std::int16_t>(writeProcs, "WriteDescriptorProcs.writeDescriptorProcsVersion", 0);
  put<std::int16_t>(writeProcs, "WriteDescriptorProcs.numWriteDescriptorProcs", 16);
  putProc(writeProcs, "WriteDescriptorProcs.openWriteDescriptorProc", openWrite);
  putProc(writeProcs, "WriteDescriptorProcs.closeWriteDescriptorProc", closeWrite);
  putProc(writeProcs, "WriteDescriptorProcs.putFloatProc", putFloat);
  putProc(writeProcs, "WriteDescriptorProcs.putBooleanProc", putBoolean);
  putProc(writeProcs, "WriteDescriptorProcs.putTextProc", putText);

  put<std::int16_t>(descriptorParameters, "PIDescriptorParameters.descriptorParametersVersion", 0);
  put<std::int16_t>(descriptorParameters, "PIDescriptorParameters.playInfo", 0);  // no dialog
  put<std::int16_t>(descriptorParameters, "PIDescriptorParameters.recordInfo", 0);
  putPointer(descriptorParameters, "PIDescriptorParameters.readDescriptorProcs", readProcs.data());
  putPointer(descriptorParameters, "PIDescriptorParameters.writeDescriptorProcs",
             writeProcs.data());

  put<std::uint32_t>(record, "FilterRecord.hostSig", code("8BIM"));
  put<std::int32_t>(record, "FilterRecord.serialNumber", 0);
  // 1 << 30 is 1073741824 bytes.
  put<std::int32_t>(record, "FilterRecord.maxSpace", 1 << 30);
  putProc(record, "FilterRecord.progressProc", progress);
  putProc(record, "FilterRecord.advanceState", advanceState);
  // These three pointers tie the blocks together; they hold because the vectors are never
  // reassigned after this.
  putPointer(record, "FilterRecord.handleProcs", handleProcs.data());
  putPointer(record, "FilterRecord.descriptorParameters", descriptorParameters.data());
  putPointer(record, "FilterRecord.bigDocumentData", bigDocument.data());

  // What the module may write: its requests, the parameters handle and the buffer space; the
  // 32-bit switch and rectangles; the recorded descriptor.
  g_watched = {
      {&record,
       {},
       {"FilterRecord.parameters", "FilterRecord.bufferSpace", "FilterRecord.inRect",
        "FilterRecord.outRect", "FilterRecord.inLoPlane", "FilterRecord.inHiPlane",
        "FilterRecord.outLoPlane", "FilterRecord.outHiPlane", "FilterRecord.inputRate"}},
      {&bigDocument,
       {},
       {"BigDocumentStruct.PluginUsing32BitCoordinates", "BigDocumentStruct.inRect32",
        "BigDocumentStruct.outRect32"}},
      {&descriptorParameters,
       {},
       {"PIDescriptorParameters.descriptor", "PIDescriptorParameters.recordInfo"}},
      {&handleProcs, {}, {}},
      {&readProcs, {}, {}},
      {&writeProcs, {}, {}},
  };
}

RawHost::~RawHost() {
  // The module never frees the record in the data slot; a real host keeps it until its process
  // ends, and so do the tests, so that leak checkers find it still reachable.
  static auto* retained = new std::vector<std::intptr_t>;
  if (dataSlot) retained->push_back(dataSlot);
  // Only the current host clears the shared state, so destroying an older host leaves the newer
  // one's watch list alone.
  if (g_rawHost == this) {
    g_watched.clear();
    g_rawHost = nullptr;
  }
}

std::uint64_t rawField(RawHost& owner, std::vector<std::uint8_t>& block, const std::string& field) {
  // get and place look up the layout through host(), not through owner, so owner must become
  // current first.
  g_rawHost = &owner;
  const auto found = owner.layout.fields.find(field);
  if (found == owner.layout.fields.end()) return 0;
  // The width picks the read type; any other width, such as 3, returns 0 without a fault.
  switch (found->second.width) {
    case 1:
      return get<std::uint8_t>(block, field);
    case 2:
      return get<std::uint16_t>(block, field);
    case 4:
      return get<std::uint32_t>(block, field);
    case 8:
      return get<std::uint64_t>(block, field);
    default:
      return 0;
  }
}

std::int16_t playRaw(RawHost& owner, RawEntry entry, const std::vector<RawItem>* played) {
  // owner becomes current before any put, because the helpers and callbacks all go through host().
  g_rawHost = &owner;
  RawLayer& layer = owner.layer;
  put<std::int16_t>(owner.record, "FilterRecord.planes", 3);
  put<std::int16_t>(owner.record, "FilterRecord.imageMode", 3);  // RGB
  put<std::int32_t>(owner.record, "FilterRecord.depth", 8);
  put<std::int16_t>(owner.record, "FilterRecord.inLayerPlanes", 3);
  put<std::int16_t>(owner.record, "FilterRecord.inTransparencyMask", 0);
  put<std::int16_t>(owner.record, "FilterRecord.inNonLayerPlanes", 0);
  // Sides are in the order top, left, bottom, right: 0, 0, the layer's height and its width.
  const Rectangle whole{0, 0, layer.height, layer.width};
  putRect<std::int16_t>(owner.record, "FilterRecord.filterRect", "Rect", whole);
  putRect<std::int32_t>(owner.bigDocument, "BigDocumentStruct.filterRect32", "VRect", whole);
  putPoint<std::int16_t>(owner.record, "FilterRecord.imageSize", "Point", layer.height,
                         layer.width);
  putPoint<std::int32_t>(owner.bigDocument, "BigDocumentStruct.imageSize32", "VPoint", layer.height,
                         layer.width);
  if (played) {
    owner.played = *played;
    // An empty handle stands for the descriptor; openRead accepts only this address, and the keys
    // come from played rather than from its bytes.
    putPointer(owner.descriptorParameters, "PIDescriptorParameters.descriptor", addHandle({}));
  }

  owner.result = 0;
  // Selectors 1 and 2 run in order; a nonzero result from either returns before 3.
  for (const std::int16_t selector : {std::int16_t{1}, std::int16_t{2}}) {
    call(entry, selector);
    if (owner.result != 0) return owner.result;
  }
  call(entry, std::int16_t{3});
  // Continue repeats while the result stays 0 and a rectangle is still requested. At round 100 the
  // guard faults and leaves the loop.
  for (int round = 0; owner.result == 0 && requestsPixels(); ++round) {
    if (round == 100) {
      fault("the continue loop does not end");
      break;
    }
    // The previous buffer is committed before selector 4 can request a new one.
    commitOutput();
    call(entry, std::int16_t{4});
  }
  // This is the result after start and any continue rounds, so a nonzero result from selector 4
  // also skips finish.
  const std::int16_t started = owner.result;
  if (started != 0) return started;
  // The last output is committed before finish, which may write the recorded keys.
  commitOutput();
  call(entry, std::int16_t{5});
  return started;
}
