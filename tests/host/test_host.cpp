/*
 * Emulates the editor's side of a filter run: the constructor fills a FilterRecord with handle,
 * descriptor-read, descriptor-write, pixel and progress procs, and each proc logs its call and
 * records a fault for every misuse it sees. The procs take no host argument, so all of them reach
 * their state through g_activeHost, which the constructor and every callPlugin set. Descriptors
 * are host handles that hold item lists: read cursors walk them through getKey and the getters,
 * and write cursors collect items until closeWrite turns them into a new descriptor handle.
 * playFilter drives parameters, prepare, start, the continue loop and finish, and advanceState
 * commits, checks and serves pixel buffers between them.
 */
#include "tests/host/test_host.h"

#include <algorithm>
#include <utility>

namespace {

// The host every proc works on. host() dereferences it unchecked, so procs may only run while some
// TestHost is alive; a destroyed host clears it only if it is still the active one.
TestHost* g_activeHost = nullptr;

// Slot values of hosts that are gone. The module never frees a record: a real host keeps it until
// its process ends, and so do the tests, so that leak checkers find every record still reachable.
// Never destroyed: leak checkers look after the static destructors have run.
std::vector<std::intptr_t>& retainedSlots() {
  // Allocated and never deleted, so the vector outlives static destruction.
  static auto* slots = new std::vector<std::intptr_t>;
  return *slots;
}

// Written by a getter that fails, where the module must not use it.
constexpr double kPoisonNumber = -987654.25;
constexpr std::int32_t kPoisonInteger = -987654;
constexpr Boolean kPoisonBoolean = 0x5A;

TestHost& host() {
  return *g_activeHost;
}

void fault(std::string what) {
  host().faults.push_back(std::move(what));
}

void logCall(std::string what) {
  host().calls.push_back(std::move(what));
}

// A Handle points at a master pointer; the HostHandle's own master field plays that part, so a
// handle's address is how findHandle recognises it.
Handle asHandle(HostHandle& handle) {
  return &handle.master;
}

// master points into bytes, so bytes must not be reallocated after this; findHandle faults when
// the two no longer agree.
HostHandle& addHandle(TestHost& owner, std::string bytes) {
  owner.handles.push_back({});
  HostHandle& made = owner.handles.back();  // a deque element never moves
  made.bytes = std::move(bytes);
  made.master = made.bytes.data();
  return made;
}

// A live handle, or null with a fault.
HostHandle* liveHandle(Handle handle, const char* use) {
  // findHandle already faults for a handle it never made; a disposed handle is faulted here, and
  // both cases give null.
  HostHandle* found = findHandle(host(), handle);
  if (found && found->disposed) {
    fault(std::string(use) + " of a disposed handle");
    return nullptr;
  }
  return found;
}

// A read token is the address of a cursor in readers; a closed cursor counts as unknown.
ReadCursor* findReader(PIReadDescriptor token) {
  for (ReadCursor& cursor : host().readers) {
    if (reinterpret_cast<PIReadDescriptor>(&cursor) == token && !cursor.closed) return &cursor;
  }
  fault("unknown or closed read token");
  return nullptr;
}

WriteCursor* findWriter(PIWriteDescriptor token) {
  for (WriteCursor& cursor : host().writers) {
    if (reinterpret_cast<PIWriteDescriptor>(&cursor) == token && !cursor.closed) return &cursor;
  }
  fault("unknown or closed write token");
  return nullptr;
}

// The key the getter reads, or null with a fault when getKeyProc reported none.
const DescriptorItem* currentItem(PIReadDescriptor token, const char* getter) {
  // Null for a bad token or when getKey has not produced a key, which answer turns into the result
  // -1.
  ReadCursor* cursor = findReader(token);
  if (!cursor) return nullptr;
  if (!cursor->current) {
    fault(std::string(getter) + " without a current key");
    return nullptr;
  }
  logCall(std::string(getter) + " " + keyName(cursor->current->key));
  return cursor->current;
}

// Handle procs.

Handle VELLIO_HOST_CALL newProc(std::int32_t size) {
  logCall("newHandle " + std::to_string(size));
  // A negative size is faulted and refused; refuseNewHandles makes every request fail as if memory
  // ran out, after the call is logged.
  if (size < 0) fault("newHandle of a negative size");
  if (host().refuseNewHandles || size < 0) return nullptr;
  return asHandle(addHandle(host(), std::string(static_cast<std::size_t>(size), '\0')));
}

void VELLIO_HOST_CALL disposeProc(Handle handle) {
  logCall("dispose");
  HostHandle* found = liveHandle(handle, "dispose");
  if (!found) return;
  // A locked handle is still marked disposed after the fault; it stays in handles, so any later
  // use is reported as use of a disposed handle.
  if (found->locks > 0) fault("dispose of a locked handle");
  found->disposed = true;
}

std::int32_t VELLIO_HOST_CALL getSizeProc(Handle handle) {
  logCall("getSize");
  const HostHandle* found = liveHandle(handle, "getSize");
  if (!found) return 0;
  // reportedSize lets a test make getSize report a size other than the handle's real byte count.
  return host().reportedSize.value_or(static_cast<std::int32_t>(found->bytes.size()));
}

Ptr VELLIO_HOST_CALL lockProc(Handle handle, Boolean moveHigh) {
  logCall("lock");
  if (moveHigh) fault("lock with moveHigh");
  HostHandle* found = liveHandle(handle, "lock");
  if (!found) return nullptr;
  // The lock count rises even when refuseLocks returns null, so the module must unlock a refused
  // lock too or lockedHandles stays above zero.
  ++found->locks;
  return host().refuseLocks ? nullptr : *handle;
}

void VELLIO_HOST_CALL unlockProc(Handle handle) {
  logCall("unlock");
  HostHandle* found = liveHandle(handle, "unlock");
  if (!found) return;
  // An unbalanced unlock is faulted and leaves the count at zero instead of going negative.
  if (found->locks == 0) {
    fault("unlock of an unlocked handle");
    return;
  }
  --found->locks;
}

// Read descriptor procs.

PIReadDescriptor VELLIO_HOST_CALL openRead(PIDescriptorHandle descriptor, DescriptorKeyID* keys) {
  logCall("openRead");
  // A null key list, or one that demands keys, is faulted, but the open still goes ahead.
  if (!keys || keys[0] != 0) fault("openRead with demanded keys");
  HostHandle* found = liveHandle(descriptor, "openRead");
  if (found && !found->isDescriptor) fault("openRead of a handle that is no descriptor");
  // Null for a missing or non-descriptor handle, or when a test sets refuseReadToken.
  if (!found || !found->isDescriptor || host().refuseReadToken) return nullptr;
  host().readers.push_back({found});
  return reinterpret_cast<PIReadDescriptor>(&host().readers.back());
}

OSErr VELLIO_HOST_CALL closeRead(PIReadDescriptor token) {
  logCall("closeRead");
  ReadCursor* cursor = findReader(token);
  if (cursor) cursor->closed = true;
  // Returns 0 even for an unknown token; the fault alone records it.
  return 0;
}

Boolean VELLIO_HOST_CALL getKey(PIReadDescriptor token, DescriptorKeyID* key,
                                DescriptorTypeID* type, std::int32_t* flags) {
  ReadCursor* cursor = findReader(token);
  // At the end, or for a bad token, current is cleared so a getter called now is faulted; key,
  // type and flags are left unwritten.
  if (!cursor || cursor->next >= cursor->descriptor->items.size()) {
    logCall("getKey end");
    if (cursor) cursor->current = nullptr;
    return 0;
  }
  // Each call takes the next item: with two items, calls one and two return keys and the third
  // returns 0.
  cursor->current = &cursor->descriptor->items[cursor->next++];
  logCall("getKey " + keyName(cursor->current->key));
  *key = cursor->current->key;
  *type = cursor->current->type;
  *flags = 0;
  return 1;
}

// The getter's answer: the item's value, or the poison when the item says the getter fails.
template <typename T>
OSErr answer(const DescriptorItem* item, T* out, T value, T poison) {
  // Without an item, out is left untouched and -1 returned; a nonzero getterResult writes the
  // poison and returns that result, so a module that ignores the error uses a value a test can
  // spot.
  if (!item) return -1;
  *out = item->getterResult ? poison : value;
  return item->getterResult;
}

OSErr VELLIO_HOST_CALL getInteger(PIReadDescriptor token, std::int32_t* value) {
  const DescriptorItem* item = currentItem(token, "getInteger");
  // The item is checked before reading because the value argument is evaluated even when item is
  // null.
  return answer(item, value, item ? item->integer : 0, kPoisonInteger);
}

OSErr VELLIO_HOST_CALL getFloat(PIReadDescriptor token, double* value) {
  const DescriptorItem* item = currentItem(token, "getFloat");
  return answer(item, value, item ? item->number : 0, kPoisonNumber);
}

OSErr VELLIO_HOST_CALL getUnitFloat(PIReadDescriptor token, DescriptorUnitID* unit, double* value) {
  const DescriptorItem* item = currentItem(token, "getUnitFloat");
  // The unit is written whenever the item exists, even when the getter then fails.
  if (item) *unit = item->unit;
  return answer(item, value, item ? item->number : 0, kPoisonNumber);
}

OSErr VELLIO_HOST_CALL getBoolean(PIReadDescriptor token, Boolean* value) {
  const DescriptorItem* item = currentItem(token, "getBoolean");
  // Any set flag is passed on as exactly 1.
  const Boolean flag = item && item->flag ? 1 : 0;
  return answer(item, value, flag, kPoisonBoolean);
}

OSErr VELLIO_HOST_CALL getText(PIReadDescriptor token, Handle* text) {
  const DescriptorItem* item = currentItem(token, "getText");
  if (!item) return -1;
  // On failure the module gets a pointer that is no handle: using it shows up as a fault.
  if (item->getterResult) {
    *text = reinterpret_cast<Handle>(&host().faults);
    return item->getterResult;
  }
  *text = item->nullText ? nullptr : asHandle(addHandle(host(), item->text));
  return 0;
}

// Write descriptor procs.

PIWriteDescriptor VELLIO_HOST_CALL openWrite() {
  logCall("openWrite");
  if (host().refuseWriteToken) return nullptr;
  host().writers.push_back({});
  return reinterpret_cast<PIWriteDescriptor>(&host().writers.back());
}

OSErr VELLIO_HOST_CALL closeWrite(PIWriteDescriptor token, PIDescriptorHandle* descriptor) {
  logCall("closeWrite");
  WriteCursor* cursor = findWriter(token);
  if (!cursor) return -1;
  // The caller's descriptor must be null beforehand; the fault is recorded and it is overwritten
  // anyway.
  if (*descriptor) fault("closeWrite into a non-null descriptor");
  cursor->closed = true;
  // The collected items become a new descriptor handle, and putResult is returned even though the
  // descriptor was already made.
  HostHandle& made = addHandle(host(), {});
  made.isDescriptor = true;
  made.items = cursor->items;
  *descriptor = asHandle(made);
  return host().putResult;
}

OSErr put(PIWriteDescriptor token, const char* proc, DescriptorItem item) {
  // Logged before the token lookup, so a put on a bad token still shows in calls.
  logCall(std::string(proc) + " " + keyName(item.key));
  WriteCursor* cursor = findWriter(token);
  if (!cursor) return -1;
  cursor->items.push_back(std::move(item));
  return host().putResult;
}

OSErr VELLIO_HOST_CALL putFloat(PIWriteDescriptor token, DescriptorKeyID key, const double* value) {
  DescriptorItem item;
  item.key = key;
  item.type = typeFloat;
  item.number = *value;
  return put(token, "putFloat", item);
}

OSErr VELLIO_HOST_CALL putBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean value) {
  DescriptorItem item;
  item.key = key;
  item.type = typeBoolean;
  item.flag = value != 0;
  // integer keeps the raw Boolean, so a value other than 0 or 1 stays visible while flag is
  // normalised.
  item.integer = value;
  return put(token, "putBoolean", item);
}

OSErr VELLIO_HOST_CALL putText(PIWriteDescriptor token, DescriptorKeyID key, Handle text) {
  DescriptorItem item;
  item.key = key;
  item.type = typeChar;
  // An unknown or disposed handle still produces an item, with empty text.
  const HostHandle* found = liveHandle(text, "putText");
  if (found) {
    if (found->locks > 0) fault("putText of a locked handle");
    item.text = found->bytes;
  }
  return put(token, "putText", item);
}

// Pixel procs.

// The requested rectangles as the module set them: 32-bit fields once it switched them on.
VRect requestedRect(const TestHost& owner, bool output) {
  // The module decides which fields count by setting PluginUsing32BitCoordinates; without
  // bigDocumentData the 16-bit Rects are used.
  const BigDocumentStruct* big = owner.record.bigDocumentData;
  if (big && big->PluginUsing32BitCoordinates) return output ? big->outRect32 : big->inRect32;
  const Rect& r = output ? owner.record.outRect : owner.record.inRect;
  return {r.top, r.left, r.bottom, r.right};
}

VRect filterRectInUse(const TestHost& owner) {
  const BigDocumentStruct* big = owner.record.bigDocumentData;
  if (big && big->PluginUsing32BitCoordinates) return big->filterRect32;
  const Rect& r = owner.record.filterRect;
  return {r.top, r.left, r.bottom, r.right};
}

bool isEmpty(const VRect& r) {
  // Empty means no width or no height: {5, 5, 5, 20} has bottom equal to top and is empty.
  return r.right <= r.left || r.bottom <= r.top;
}

bool inside(const VRect& inner, const VRect& outer) {
  // Edges count as inside, so a rectangle equal to the filter rectangle passes.
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// A buffer over the layer's pixels of `rect`, planes lo to hi, or an empty one.
PixelBuffer serve(TestHost& owner, const VRect& rect, int lo, int hi) {
  // An empty rectangle gives a buffer with no storage, which bufferStart turns into a null
  // pointer.
  if (isEmpty(rect)) return {};
  PixelBuffer buffer = makePixelBuffer(owner.layout, rect.right - rect.left, rect.bottom - rect.top,
                                       hi - lo + 1, owner.layer.depth);
  for (int p = lo; p <= hi; ++p) {
    for (int y = 0; y < buffer.height; ++y) {
      for (int x = 0; x < buffer.width; ++x) {
        // Buffer planes are counted from lo: with lo 1 and hi 3, layer plane 1 becomes buffer
        // plane 0 and the buffer holds three planes.
        buffer.set(p - lo, x, y, owner.layer.get(p, rect.left + x, rect.top + y));
      }
    }
  }
  return buffer;
}

// The buffer's start, or null for an empty one. The record's pointers sit on 4-byte boundaries
// (the record is packed), so they are assigned, never bound to references.
void* bufferStart(PixelBuffer& buffer) {
  return buffer.storage.empty() ? nullptr : buffer.data();
}

OSErr VELLIO_HOST_CALL advanceState() {
  logCall("advanceState");
  TestHost& owner = host();
  FilterRecord& record = owner.record;
  // The previous request's output reaches the layer first, so the new buffers are copied from
  // pixels that already include it.
  commitOutput(owner);
  ServedRequest request;
  request.inRect = requestedRect(owner, false);
  request.outRect = requestedRect(owner, true);
  request.loPlane = record.inLoPlane;
  request.hiPlane = record.inHiPlane;
  const VRect filter = filterRectInUse(owner);
  for (const VRect& r : {request.inRect, request.outRect}) {
    if (!isEmpty(r) && !inside(r, filter)) fault("a rectangle outside the filter rectangle");
  }
  if (record.outLoPlane != request.loPlane || record.outHiPlane != request.hiPlane) {
    fault("input and output planes differ");
  }
  if (request.loPlane < 0 || request.hiPlane >= record.planes ||
      request.hiPlane < request.loPlane) {
    fault("planes the image does not have");
    // hi below lo makes the request serve nothing: serve is skipped, both buffers stay empty and
    // the record gets null data.
    request.hiPlane = request.loPlane - 1;
  }
  // inputRate is 16.16 fixed point, where 0x10000 is 1.
  if (record.inputRate != 0x10000) fault("an input rate other than 1");
  // A failing advanceStateResult still records the request and hands out null buffers, so tests
  // can count the request.
  if (owner.advanceStateResult == 0 && request.hiPlane >= request.loPlane) {
    request.in = serve(owner, request.inRect, request.loPlane, request.hiPlane);
    request.out = serve(owner, request.outRect, request.loPlane, request.hiPlane);
  }
  owner.served.push_back(std::move(request));
  ServedRequest& kept = owner.served.back();
  // The record points into the copy kept in served, which commitOutput later reads back.
  record.inData = bufferStart(kept.in);
  record.inRowBytes = kept.in.rowBytes;
  record.inColumnBytes = kept.in.columnBytes;
  record.inPlaneBytes = kept.in.planeBytes;
  record.outData = bufferStart(kept.out);
  record.outRowBytes = kept.out.rowBytes;
  record.outColumnBytes = kept.out.columnBytes;
  record.outPlaneBytes = kept.out.planeBytes;
  return owner.advanceStateResult;
}

void VELLIO_HOST_CALL progressProc(std::int32_t done, std::int32_t total) {
  logCall("progress");
  host().progress.emplace_back(done, total);
}

DescriptorItem keyItem(std::string_view key, DescriptorTypeID type) {
  DescriptorItem made;
  made.key = keyCode(key);
  made.type = type;
  return made;
}

}  // namespace

DescriptorItem floatItem(std::string_view key, double value) {
  DescriptorItem made = keyItem(key, typeFloat);
  made.number = value;
  return made;
}

DescriptorItem integerItem(std::string_view key, std::int32_t value) {
  DescriptorItem made = keyItem(key, typeInteger);
  made.integer = value;
  return made;
}

DescriptorItem unitFloatItem(std::string_view key, std::string_view unit, double value) {
  DescriptorItem made = keyItem(key, typeUnitFloat);
  made.unit = keyCode(unit);
  made.number = value;
  return made;
}

DescriptorItem booleanItem(std::string_view key, bool value) {
  DescriptorItem made = keyItem(key, typeBoolean);
  made.flag = value;
  return made;
}

DescriptorItem textItem(std::string_view key, std::string value) {
  DescriptorItem made = keyItem(key, typeChar);
  made.text = std::move(value);
  return made;
}

// Marks an item so its getter returns result and writes the poison instead of the value.
DescriptorItem failing(DescriptorItem item, OSErr result) {
  item.getterResult = result;
  return item;
}

TestHost::TestHost() {
  // Every table in the version and with the count the editor gives; slots the module never calls
  // stay null.
  handleProcs.handleProcsVersion = kHandleProcsVersion;
  // Each table carries the editor's version and proc count.
  handleProcs.numHandleProcs = 8;
  handleProcs.newProc = newProc;
  handleProcs.disposeProc = disposeProc;
  handleProcs.getSizeProc = getSizeProc;
  handleProcs.lockProc = lockProc;
  handleProcs.unlockProc = unlockProc;
  readProcs.readDescriptorProcsVersion = kReadDescriptorProcsVersion;
  readProcs.numReadDescriptorProcs = 18;
  readProcs.openReadDescriptorProc = openRead;
  readProcs.closeReadDescriptorProc = closeRead;
  readProcs.getKeyProc = getKey;
  readProcs.getIntegerProc = getInteger;
  readProcs.getFloatProc = getFloat;
  readProcs.getUnitFloatProc = getUnitFloat;
  readProcs.getBooleanProc = getBoolean;
  readProcs.getTextProc = getText;
  writeProcs.writeDescriptorProcsVersion = kWriteDescriptorProcsVersion;
  writeProcs.numWriteDescriptorProcs = 16;
  writeProcs.openWriteDescriptorProc = openWrite;
  writeProcs.closeWriteDescriptorProc = closeWrite;
  writeProcs.putFloatProc = putFloat;
  writeProcs.putBooleanProc = putBoolean;
  writeProcs.putTextProc = putText;
  descriptorParameters.descriptorParametersVersion = kDescriptorParametersVersion;
  descriptorParameters.readDescriptorProcs = &readProcs;
  descriptorParameters.writeDescriptorProcs = &writeProcs;
  record.hostSig = fourCharCode("8BIM");
  record.handleProcs = &handleProcs;
  record.descriptorParameters = &descriptorParameters;
  record.bigDocumentData = &bigDocument;
  record.advanceState = advanceState;
  record.progressProc = progressProc;
  // The most recently constructed host becomes active.
  g_activeHost = this;
}

TestHost::~TestHost() {
  // A non-null slot means the module stored a record; it is kept reachable after the host goes.
  if (dataSlot) retainedSlots().push_back(dataSlot);
  if (g_activeHost == this) g_activeHost = nullptr;
}

std::uint32_t keyCode(std::string_view key) {
  char code[5] = {};
  // At most four characters go into a zeroed buffer: a short key is padded with NUL bytes, a
  // longer one is cut.
  key.copy(code, 4);
  return fourCharCode(code);
}

std::string keyName(std::uint32_t code) {
  std::string name;
  // Spells the code from its high byte down, one character per byte.
  for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((code >> shift) & 0xFF);
  return name;
}

Handle newHostHandle(TestHost& owner, std::string bytes) {
  return asHandle(addHandle(owner, std::move(bytes)));
}

PIDescriptorHandle playDescriptor(TestHost& owner, std::vector<DescriptorItem> items) {
  HostHandle& made = addHandle(owner, {});
  made.isDescriptor = true;
  made.items = std::move(items);
  // The new handle becomes the descriptor the module reads; earlier descriptor handles stay in
  // handles.
  owner.descriptorParameters.descriptor = asHandle(made);
  return owner.descriptorParameters.descriptor;
}

HostHandle* findHandle(TestHost& owner, Handle handle) {
  for (HostHandle& candidate : owner.handles) {
    if (asHandle(candidate) == handle) {
      // The master pointer is the host's: a module that wrote through the handle changed it.
      if (candidate.master != candidate.bytes.data())
        owner.faults.push_back("a master pointer changed");
      return &candidate;
    }
  }
  owner.faults.push_back("a handle the host never made");
  return nullptr;
}

std::vector<DescriptorItem> descriptorItems(TestHost& owner, PIDescriptorHandle descriptor) {
  const HostHandle* found = findHandle(owner, descriptor);
  // A handle that is no descriptor gives an empty list, and an unknown one also records a fault.
  return found && found->isDescriptor ? found->items : std::vector<DescriptorItem>{};
}

int liveHandles(const TestHost& owner) {
  return static_cast<int>(std::count_if(owner.handles.begin(), owner.handles.end(),
                                        [](const HostHandle& h) { return !h.disposed; }));
}

int lockedHandles(const TestHost& owner) {
  return static_cast<int>(std::count_if(owner.handles.begin(), owner.handles.end(),
                                        [](const HostHandle& h) { return h.locks > 0; }));
}

void callPlugin(TestHost& owner, std::int16_t selector) {
  callPlugin(owner, selector, &owner.record);
}

void callPlugin(TestHost& owner, std::int16_t selector, void* paramBlock) {
  // Every call makes this host active again, so procs reach it even when several hosts exist at
  // once.
  g_activeHost = &owner;
  owner.entry(selector, paramBlock, &owner.dataSlot, &owner.result);
}

unsigned HostLayer::get(int p, int x, int y) const {
  // Planes are stored row by row at y * width + x, with no bounds check.
  return planes[static_cast<std::size_t>(p)][static_cast<std::size_t>(y) * width + x];
}

void HostLayer::set(int p, int x, int y, unsigned value) {
  // Values are narrowed to 16 bits.
  planes[static_cast<std::size_t>(p)][static_cast<std::size_t>(y) * width + x] =
      static_cast<std::uint16_t>(value);
}

void setLayer(TestHost& owner, HostLayer layer) {
  owner.layer = std::move(layer);
  FilterRecord& record = owner.record;
  record.depth = owner.layer.depth;
  record.planes = static_cast<std::int16_t>(owner.layer.planes.size());
  // Always three colour planes; plane 3, when present, is marked as the transparency.
  record.inLayerPlanes = 3;
  record.inTransparencyMask = owner.layer.transparency ? 1 : 0;
  record.imageMode = owner.layer.depth == 16 ? 11 : 3;  // RGB48, RGB
  // The 16-bit image size is narrowed from the layer's dimensions.
  record.imageSize = {static_cast<std::int16_t>(owner.layer.height),
                      static_cast<std::int16_t>(owner.layer.width)};
  owner.bigDocument.imageSize32 = {owner.layer.height, owner.layer.width};
  // Resets the filter rectangle to the whole layer, so any setFilterRect must follow setLayer.
  setFilterRect(owner, {0, 0, owner.layer.height, owner.layer.width});
}

void setFilterRect(TestHost& owner, const VRect& rect) {
  owner.bigDocument.filterRect32 = rect;
  // The 16-bit copy is narrowed from the 32-bit rectangle.
  owner.record.filterRect = {
      static_cast<std::int16_t>(rect.top), static_cast<std::int16_t>(rect.left),
      static_cast<std::int16_t>(rect.bottom), static_cast<std::int16_t>(rect.right)};
}

void commitOutput(TestHost& owner) {
  if (owner.served.empty()) return;
  ServedRequest& last = owner.served.back();
  // No buffer means nothing was served or it was already committed.
  if (last.out.storage.empty()) return;
  // The guard bytes are checked before copying, so a module that wrote outside its samples or into
  // the input is reported.
  if (!guardsIntact(last.out)) owner.faults.push_back("bytes outside the output samples changed");
  if (!guardsIntact(last.in)) owner.faults.push_back("the input buffer was written");
  for (int p = last.loPlane; p <= last.hiPlane; ++p) {
    for (int y = 0; y < last.out.height; ++y) {
      for (int x = 0; x < last.out.width; ++x) {
        owner.layer.set(p, last.outRect.left + x, last.outRect.top + y,
                        last.out.get(p - last.loPlane, x, y));
      }
    }
  }
  // Emptying the buffer keeps the repeated commits in advanceState, the continue loop and the end
  // of playFilter from copying it twice.
  last.out = {};  // committed once
}

OSErr playFilter(TestHost& owner, const std::vector<DescriptorItem>& parameters,
                 std::int16_t playInfo) {
  return playFilter(owner, &parameters, playInfo);
}

OSErr playFilter(TestHost& owner, const std::vector<DescriptorItem>* parameters,
                 std::int16_t playInfo) {
  owner.descriptorParameters.playInfo = playInfo;
  if (parameters) playDescriptor(owner, *parameters);
  // Cleared so a result left by an earlier call cannot stop the run; a nonzero result from
  // parameters or prepare ends it before start.
  owner.result = 0;
  for (const std::int16_t selector : {filterSelectorParameters, filterSelectorPrepare}) {
    callPlugin(owner, selector);
    if (owner.result != 0) return owner.result;
  }
  callPlugin(owner, filterSelectorStart);
  // The editor keeps calling continue while the module asks for pixels; a module that never
  // stops asking is cut off.
  for (int round = 0; owner.result == 0; ++round) {
    // A module that leaves both requested rectangles empty is never called with continue.
    if (isEmpty(requestedRect(owner, false)) && isEmpty(requestedRect(owner, true))) break;
    // After 100 continue rounds the loop is cut off with a fault.
    if (round == 100) {
      owner.faults.push_back("the continue loop does not end");
      break;
    }
    commitOutput(owner);
    callPlugin(owner, filterSelectorContinue);
  }
  const OSErr started = owner.result;
  if (started != 0) {
    // The editor drops what a failed run wrote.
    if (!owner.served.empty()) owner.served.back().out = {};
    return started;
  }
  // The last output is committed before finish, and finish runs only after a successful start.
  commitOutput(owner);
  callPlugin(owner, filterSelectorFinish);
  return started;
}

PaneSettings* slotRecord(const TestHost& owner) {
  // The slot is read as the module's record; it is null while the module has stored nothing.
  return reinterpret_cast<PaneSettings*>(owner.dataSlot);
}
