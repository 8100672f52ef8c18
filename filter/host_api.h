#pragma once
// The records the editor hands a filter module, declared here as the editor lays them out on
// Windows (x86-64 and i386): the host record, its callback tables, the scripting block, the 32-bit
// coordinates and the about record, with the entry point's selectors and the result codes. Every
// field sits where the editor keeps it, whether this module uses it or not; the static_asserts
// after each record pin every offset and size for both machines, so a shifted field cannot build.
// Fields and callbacks the module never touches are typed void*: only their width matters.
//
// Units: rectangles are in document pixels, top and left inclusive, bottom and right exclusive;
// a width is right - left. `Rect` holds them in 16 bits, `VRect` in 32 bits. Fixed is 16.16.
// Four-character codes are 32-bit integers with the first character in the most significant byte.

#include <cstddef>
#include <cstdint>

// Calling convention of the entry point and of every host callback: the host calls and is called
// with the C convention (cdecl). On 32-bit x86 that has to be spelt out, because the caller
// pops the arguments there and a module built with another default (-mrtd, /Gz) would corrupt
// the host's stack; x86-64 Windows has a single convention, so the macro is empty there.
#if defined(__i386__) || defined(_M_IX86)
#if defined(_MSC_VER)
#define VELLIO_HOST_CALL __cdecl
#else
#define VELLIO_HOST_CALL __attribute__((cdecl))
#endif
#else
#define VELLIO_HOST_CALL
#endif

// The layout checks: the first figure holds on x86-64, the second on i386. The records are the
// editor's on those two machines only.
#if defined(__x86_64__) || defined(_M_X64)
#define VELLIO_HOST_LAYOUT(x64, i386) (x64)
#elif defined(__i386__) || defined(_M_IX86)
#define VELLIO_HOST_LAYOUT(x64, i386) (i386)
#else
#error "the host records are laid out for x86-64 and i386 only"
#endif
#define VELLIO_HOST_FIELD(record, field, x64, i386)                       \
  static_assert(offsetof(record, field) == VELLIO_HOST_LAYOUT(x64, i386), \
                #record "::" #field " is not where the editor keeps it")
#define VELLIO_HOST_SIZE(record, x64, i386)                      \
  static_assert(sizeof(record) == VELLIO_HOST_LAYOUT(x64, i386), \
                "the editor's " #record " has another size")

using OSErr = std::int16_t;
using Boolean = std::uint8_t;  // 0 or 1
using Fixed = std::int32_t;    // 16.16: 0x10000 is 1.0
using OSType = std::uint32_t;  // a four-character code
using Ptr = char*;
// A movable block of host memory: a pointer to the host's master pointer, whose value is the
// block. The module only ever reaches the bytes through lockProc.
using Handle = char**;

using DescriptorKeyID = std::uint32_t;
using DescriptorTypeID = std::uint32_t;
using DescriptorUnitID = std::uint32_t;

// The one helper for four-character codes: "8BIM" is 0x3842494D.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Opaque host objects: the module only passes them back to the host's callbacks.
using PIDescriptorHandle = Handle;  // a descriptor is a host handle, disposed through HandleProcs
struct PIOpaqueReadDescriptor;
using PIReadDescriptor = PIOpaqueReadDescriptor*;
struct PIOpaqueWriteDescriptor;
using PIWriteDescriptor = PIOpaqueWriteDescriptor*;

struct Point {
  std::int16_t v, h;
};
VELLIO_HOST_FIELD(Point, v, 0, 0);
VELLIO_HOST_FIELD(Point, h, 2, 2);
VELLIO_HOST_SIZE(Point, 4, 4);

struct Rect {
  std::int16_t top, left, bottom, right;
};
VELLIO_HOST_FIELD(Rect, top, 0, 0);
VELLIO_HOST_FIELD(Rect, left, 2, 2);
VELLIO_HOST_FIELD(Rect, bottom, 4, 4);
VELLIO_HOST_FIELD(Rect, right, 6, 6);
VELLIO_HOST_SIZE(Rect, 8, 8);

struct VPoint {
  std::int32_t v = 0, h = 0;
};
VELLIO_HOST_FIELD(VPoint, v, 0, 0);
VELLIO_HOST_FIELD(VPoint, h, 4, 4);
VELLIO_HOST_SIZE(VPoint, 8, 8);

struct VRect {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;  // all 0: the empty rectangle
};
VELLIO_HOST_FIELD(VRect, top, 0, 0);
VELLIO_HOST_FIELD(VRect, left, 4, 4);
VELLIO_HOST_FIELD(VRect, bottom, 8, 8);
VELLIO_HOST_FIELD(VRect, right, 12, 12);
VELLIO_HOST_SIZE(VRect, 16, 16);

struct RGBColor {
  std::uint16_t red, green, blue;
};
VELLIO_HOST_FIELD(RGBColor, red, 0, 0);
VELLIO_HOST_FIELD(RGBColor, green, 2, 2);
VELLIO_HOST_FIELD(RGBColor, blue, 4, 4);
VELLIO_HOST_SIZE(RGBColor, 6, 6);

struct FilterColor {
  std::uint8_t bytes[4];
};
VELLIO_HOST_FIELD(FilterColor, bytes, 0, 0);
VELLIO_HOST_SIZE(FilterColor, 4, 4);

// Display characteristics, all Fixed.
struct PlugInMonitor {
  Fixed gamma, redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY, ambient;
};
VELLIO_HOST_FIELD(PlugInMonitor, gamma, 0, 0);
VELLIO_HOST_FIELD(PlugInMonitor, redX, 4, 4);
VELLIO_HOST_FIELD(PlugInMonitor, redY, 8, 8);
VELLIO_HOST_FIELD(PlugInMonitor, greenX, 12, 12);
VELLIO_HOST_FIELD(PlugInMonitor, greenY, 16, 16);
VELLIO_HOST_FIELD(PlugInMonitor, blueX, 20, 20);
VELLIO_HOST_FIELD(PlugInMonitor, blueY, 24, 24);
VELLIO_HOST_FIELD(PlugInMonitor, whiteX, 28, 28);
VELLIO_HOST_FIELD(PlugInMonitor, whiteY, 32, 32);
VELLIO_HOST_FIELD(PlugInMonitor, ambient, 36, 36);
VELLIO_HOST_SIZE(PlugInMonitor, 40, 40);

struct PlatformData {
  std::intptr_t hwnd;  // the host's main window
};
VELLIO_HOST_FIELD(PlatformData, hwnd, 0, 0);
VELLIO_HOST_SIZE(PlatformData, 8, 4);

// Entry point selectors.
inline constexpr std::int16_t filterSelectorAbout = 0;
inline constexpr std::int16_t filterSelectorParameters = 1;
inline constexpr std::int16_t filterSelectorPrepare = 2;
inline constexpr std::int16_t filterSelectorStart = 3;
inline constexpr std::int16_t filterSelectorContinue = 4;
inline constexpr std::int16_t filterSelectorFinish = 5;

// Result codes the module may store; otherwise the result stays as the host set it.
inline constexpr OSErr noErr = 0;
inline constexpr OSErr userCanceledErr = -128;
inline constexpr OSErr filterBadMode = -30101;

// PIDescriptorParameters::playInfo: how the host plays the event.
inline constexpr std::int16_t plugInDialogDontDisplay = 0;
inline constexpr std::int16_t plugInDialogDisplay = 1;  // the user asked for the dialog
inline constexpr std::int16_t plugInDialogSilent = 2;
// PIDescriptorParameters::recordInfo: how the host records the event.
inline constexpr std::int16_t plugInDialogOptional = 0;
inline constexpr std::int16_t plugInDialogRequired = 1;
inline constexpr std::int16_t plugInDialogNone = 2;

// Descriptor value types.
inline constexpr DescriptorTypeID typeInteger = fourCharCode("long");
inline constexpr DescriptorTypeID typeFloat = fourCharCode("doub");
inline constexpr DescriptorTypeID typeUnitFloat = fourCharCode("UntF");
inline constexpr DescriptorTypeID typeBoolean = fourCharCode("bool");
inline constexpr DescriptorTypeID typeChar = fourCharCode("TEXT");

// The version each callback table and the scripting block must carry for this module to use
// them: the one their layout below is declared for.
inline constexpr std::int16_t kHandleProcsVersion = 1;
inline constexpr std::int16_t kBufferProcsVersion = 2;
inline constexpr std::int16_t kReadDescriptorProcsVersion = 0;
inline constexpr std::int16_t kWriteDescriptorProcsVersion = 0;
inline constexpr std::int16_t kDescriptorParametersVersion = 0;

// Every callback table below starts with its version and the count of slots the host filled,
// then the slots in a fixed order, all pointer-sized; hostProc (filter/host_procs.h) checks both
// before a slot is used.

// The host's scratch buffers; the module uses none of them.
struct BufferProcs {
  std::int16_t bufferProcsVersion;
  std::int16_t numBufferProcs;
  void* allocateProc;
  void* lockProc;
  void* unlockProc;
  void* freeProc;
  void* spaceProc;
};
VELLIO_HOST_FIELD(BufferProcs, bufferProcsVersion, 0, 0);
VELLIO_HOST_FIELD(BufferProcs, numBufferProcs, 2, 2);
VELLIO_HOST_FIELD(BufferProcs, allocateProc, 8, 4);
VELLIO_HOST_FIELD(BufferProcs, lockProc, 16, 8);
VELLIO_HOST_FIELD(BufferProcs, unlockProc, 24, 12);
VELLIO_HOST_FIELD(BufferProcs, freeProc, 32, 16);
VELLIO_HOST_FIELD(BufferProcs, spaceProc, 40, 20);
VELLIO_HOST_SIZE(BufferProcs, 48, 24);

// Host handles. A handle from newProc belongs to whoever asked for it until it is disposed or
// handed over.
using NewHandleProc = Handle(VELLIO_HOST_CALL*)(std::int32_t size);
using DisposeHandleProc = void(VELLIO_HOST_CALL*)(Handle handle);
using GetHandleSizeProc = std::int32_t(VELLIO_HOST_CALL*)(Handle handle);
using LockHandleProc = Ptr(VELLIO_HOST_CALL*)(Handle handle, Boolean moveHigh);
using UnlockHandleProc = void(VELLIO_HOST_CALL*)(Handle handle);

struct HandleProcs {
  std::int16_t handleProcsVersion;
  std::int16_t numHandleProcs;
  NewHandleProc newProc;  // null when the host is out of memory
  DisposeHandleProc disposeProc;
  GetHandleSizeProc getSizeProc;  // bytes
  void* setSizeProc;
  LockHandleProc lockProc;  // the handle's bytes, valid until unlockProc
  UnlockHandleProc unlockProc;
  void* recoverSpaceProc;
  void* disposeRegularHandleProc;
};
VELLIO_HOST_FIELD(HandleProcs, handleProcsVersion, 0, 0);
VELLIO_HOST_FIELD(HandleProcs, numHandleProcs, 2, 2);
VELLIO_HOST_FIELD(HandleProcs, newProc, 8, 4);
VELLIO_HOST_FIELD(HandleProcs, disposeProc, 16, 8);
VELLIO_HOST_FIELD(HandleProcs, getSizeProc, 24, 12);
VELLIO_HOST_FIELD(HandleProcs, setSizeProc, 32, 16);
VELLIO_HOST_FIELD(HandleProcs, lockProc, 40, 20);
VELLIO_HOST_FIELD(HandleProcs, unlockProc, 48, 24);
VELLIO_HOST_FIELD(HandleProcs, recoverSpaceProc, 56, 28);
VELLIO_HOST_FIELD(HandleProcs, disposeRegularHandleProc, 64, 32);
VELLIO_HOST_SIZE(HandleProcs, 72, 36);

// Reading a descriptor: open with a 0-terminated array of demanded keys, then take the keys in
// the host's order; each getter reads the value of the key getKeyProc reported last and
// returns 0 on success.
using OpenReadDescriptorProc = PIReadDescriptor(VELLIO_HOST_CALL*)(PIDescriptorHandle descriptor,
                                                                   DescriptorKeyID* keyArray);
using CloseReadDescriptorProc = OSErr(VELLIO_HOST_CALL*)(PIReadDescriptor token);
using GetKeyProc = Boolean(VELLIO_HOST_CALL*)(PIReadDescriptor token, DescriptorKeyID* key,
                                              DescriptorTypeID* type, std::int32_t* flags);
using GetIntegerProc = OSErr(VELLIO_HOST_CALL*)(PIReadDescriptor token, std::int32_t* value);
using GetFloatProc = OSErr(VELLIO_HOST_CALL*)(PIReadDescriptor token, double* value);
using GetUnitFloatProc = OSErr(VELLIO_HOST_CALL*)(PIReadDescriptor token, DescriptorUnitID* unit,
                                                  double* value);
using GetBooleanProc = OSErr(VELLIO_HOST_CALL*)(PIReadDescriptor token, Boolean* value);
// The text handle belongs to the caller afterwards; its bytes are the text, with no terminator.
using GetTextProc = OSErr(VELLIO_HOST_CALL*)(PIReadDescriptor token, Handle* text);

struct ReadDescriptorProcs {
  std::int16_t readDescriptorProcsVersion;
  std::int16_t numReadDescriptorProcs;
  OpenReadDescriptorProc openReadDescriptorProc;  // null token: nothing to read
  CloseReadDescriptorProc closeReadDescriptorProc;
  GetKeyProc getKeyProc;  // true while another key is available
  GetIntegerProc getIntegerProc;
  GetFloatProc getFloatProc;
  GetUnitFloatProc getUnitFloatProc;
  GetBooleanProc getBooleanProc;
  GetTextProc getTextProc;
  void* getAliasProc;
  void* getEnumeratedProc;
  void* getClassProc;
  void* getSimpleReferenceProc;
  void* getObjectProc;
  void* getCountProc;
  void* getStringProc;
  void* getPinnedIntegerProc;
  void* getPinnedFloatProc;
  void* getPinnedUnitFloatProc;
};
VELLIO_HOST_FIELD(ReadDescriptorProcs, readDescriptorProcsVersion, 0, 0);
VELLIO_HOST_FIELD(ReadDescriptorProcs, numReadDescriptorProcs, 2, 2);
VELLIO_HOST_FIELD(ReadDescriptorProcs, openReadDescriptorProc, 8, 4);
VELLIO_HOST_FIELD(ReadDescriptorProcs, closeReadDescriptorProc, 16, 8);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getKeyProc, 24, 12);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getIntegerProc, 32, 16);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getFloatProc, 40, 20);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getUnitFloatProc, 48, 24);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getBooleanProc, 56, 28);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getTextProc, 64, 32);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getAliasProc, 72, 36);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getEnumeratedProc, 80, 40);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getClassProc, 88, 44);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getSimpleReferenceProc, 96, 48);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getObjectProc, 104, 52);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getCountProc, 112, 56);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getStringProc, 120, 60);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getPinnedIntegerProc, 128, 64);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getPinnedFloatProc, 136, 68);
VELLIO_HOST_FIELD(ReadDescriptorProcs, getPinnedUnitFloatProc, 144, 72);
VELLIO_HOST_SIZE(ReadDescriptorProcs, 152, 76);

// Writing a descriptor: open, put keys in the order they should be recorded, close to receive
// the new descriptor.
using OpenWriteDescriptorProc = PIWriteDescriptor(VELLIO_HOST_CALL*)();
using CloseWriteDescriptorProc = OSErr(VELLIO_HOST_CALL*)(PIWriteDescriptor token,
                                                          PIDescriptorHandle* descriptor);
using PutFloatProc = OSErr(VELLIO_HOST_CALL*)(PIWriteDescriptor token, DescriptorKeyID key,
                                              const double* value);
using PutBooleanProc = OSErr(VELLIO_HOST_CALL*)(PIWriteDescriptor token, DescriptorKeyID key,
                                                Boolean value);
// The text handle stays the caller's.
using PutTextProc = OSErr(VELLIO_HOST_CALL*)(PIWriteDescriptor token, DescriptorKeyID key,
                                             Handle text);

struct WriteDescriptorProcs {
  std::int16_t writeDescriptorProcsVersion;
  std::int16_t numWriteDescriptorProcs;
  OpenWriteDescriptorProc openWriteDescriptorProc;  // null token: nothing can be written
  CloseWriteDescriptorProc closeWriteDescriptorProc;
  void* putIntegerProc;
  PutFloatProc putFloatProc;
  void* putUnitFloatProc;
  PutBooleanProc putBooleanProc;
  PutTextProc putTextProc;
  void* putAliasProc;
  void* putEnumeratedProc;
  void* putClassProc;
  void* putSimpleReferenceProc;
  void* putObjectProc;
  void* putCountProc;
  void* putStringProc;
  void* putScopedClassProc;
  void* putScopedObjectProc;
};
VELLIO_HOST_FIELD(WriteDescriptorProcs, writeDescriptorProcsVersion, 0, 0);
VELLIO_HOST_FIELD(WriteDescriptorProcs, numWriteDescriptorProcs, 2, 2);
VELLIO_HOST_FIELD(WriteDescriptorProcs, openWriteDescriptorProc, 8, 4);
VELLIO_HOST_FIELD(WriteDescriptorProcs, closeWriteDescriptorProc, 16, 8);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putIntegerProc, 24, 12);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putFloatProc, 32, 16);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putUnitFloatProc, 40, 20);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putBooleanProc, 48, 24);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putTextProc, 56, 28);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putAliasProc, 64, 32);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putEnumeratedProc, 72, 36);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putClassProc, 80, 40);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putSimpleReferenceProc, 88, 44);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putObjectProc, 96, 48);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putCountProc, 104, 52);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putStringProc, 112, 56);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putScopedClassProc, 120, 60);
VELLIO_HOST_FIELD(WriteDescriptorProcs, putScopedObjectProc, 128, 64);
VELLIO_HOST_SIZE(WriteDescriptorProcs, 136, 68);

// The scripting block of the host record: the event's parameters in and out.
struct PIDescriptorParameters {
  std::int16_t descriptorParametersVersion;  // kDescriptorParametersVersion
  std::int16_t playInfo;    // plugInDialogDontDisplay, plugInDialogDisplay, plugInDialogSilent
  std::int16_t recordInfo;  // plugInDialogOptional, plugInDialogRequired, plugInDialogNone
  PIDescriptorHandle descriptor;  // in: the played parameters; out: the recorded ones
  WriteDescriptorProcs* writeDescriptorProcs;
  ReadDescriptorProcs* readDescriptorProcs;
};
VELLIO_HOST_FIELD(PIDescriptorParameters, descriptorParametersVersion, 0, 0);
VELLIO_HOST_FIELD(PIDescriptorParameters, playInfo, 2, 2);
VELLIO_HOST_FIELD(PIDescriptorParameters, recordInfo, 4, 4);
VELLIO_HOST_FIELD(PIDescriptorParameters, descriptor, 8, 8);
VELLIO_HOST_FIELD(PIDescriptorParameters, writeDescriptorProcs, 16, 12);
VELLIO_HOST_FIELD(PIDescriptorParameters, readDescriptorProcs, 24, 16);
VELLIO_HOST_SIZE(PIDescriptorParameters, 32, 20);

// 32-bit coordinates, in use once the module sets PluginUsing32BitCoordinates.
struct BigDocumentStruct {
  std::int32_t PluginUsing32BitCoordinates;
  VPoint imageSize32;
  VRect filterRect32;
  VRect inRect32;
  VRect outRect32;
  VRect maskRect32;
  VPoint floatCoord32;
  VPoint wholeSize32;
};
VELLIO_HOST_FIELD(BigDocumentStruct, PluginUsing32BitCoordinates, 0, 0);
VELLIO_HOST_FIELD(BigDocumentStruct, imageSize32, 4, 4);
VELLIO_HOST_FIELD(BigDocumentStruct, filterRect32, 12, 12);
VELLIO_HOST_FIELD(BigDocumentStruct, inRect32, 28, 28);
VELLIO_HOST_FIELD(BigDocumentStruct, outRect32, 44, 44);
VELLIO_HOST_FIELD(BigDocumentStruct, maskRect32, 60, 60);
VELLIO_HOST_FIELD(BigDocumentStruct, floatCoord32, 76, 76);
VELLIO_HOST_FIELD(BigDocumentStruct, wholeSize32, 84, 84);
VELLIO_HOST_SIZE(BigDocumentStruct, 92, 92);

using ProgressProc = void(VELLIO_HOST_CALL*)(std::int32_t done, std::int32_t total);
// Makes the requested rectangles' pixels available in inData and outData; 0 on success.
using AdvanceStateProc = OSErr(VELLIO_HOST_CALL*)();

// The host record, packed to 4 bytes as the editor packs it: on x86-64 a pointer after an int32
// starts at the next multiple of 4, not 8. Hosts allocate it at least up to maxSpace64; the
// module reads nothing past bigDocumentData.
#pragma pack(push, 4)
struct FilterRecord {
  std::int32_t serialNumber;
  void* abortProc;
  ProgressProc progressProc;
  Handle parameters;  // the module's parameter handle; ensured by the parameters selector
  Point imageSize;
  std::int16_t planes;  // planes of the image
  Rect filterRect;      // the area to filter
  RGBColor background;
  RGBColor foreground;
  std::int32_t maxSpace;
  std::int32_t bufferSpace;
  Rect inRect;  // requested input area
  std::int16_t inLoPlane, inHiPlane;
  Rect outRect;  // requested output area
  std::int16_t outLoPlane, outHiPlane;
  void* inData;  // pixels of inRect and outRect after advanceState
  std::int32_t inRowBytes;
  void* outData;
  std::int32_t outRowBytes;
  Boolean isFloating;
  Boolean haveMask;
  Boolean autoMask;
  Rect maskRect;
  void* maskData;
  std::int32_t maskRowBytes;
  FilterColor backColor;
  FilterColor foreColor;
  OSType hostSig;
  void* hostProc;
  std::int16_t imageMode;
  Fixed imageHRes;
  Fixed imageVRes;
  Point floatCoord;
  Point wholeSize;
  PlugInMonitor monitor;
  PlatformData* platformData;
  BufferProcs* bufferProcs;
  void* resourceProcs;
  void* processEvent;
  void* displayPixels;
  HandleProcs* handleProcs;
  Boolean supportsDummyChannels;
  Boolean supportsAlternateLayouts;
  std::int16_t wantLayout;
  std::int16_t filterCase;
  std::int16_t dummyPlaneValue;
  void* premiereHook;
  AdvanceStateProc advanceState;
  Boolean supportsAbsolute;
  Boolean wantsAbsolute;
  void* getPropertyObsolete;
  Boolean cannotUndo;
  Boolean supportsPadding;
  std::int16_t inputPadding;
  std::int16_t outputPadding;
  std::int16_t maskPadding;
  char samplingSupport;
  char reservedByte;
  Fixed inputRate;
  Fixed maskRate;
  void* colorServices;
  // How the host fills the planes of a layer: colour planes, then its transparency.
  std::int16_t inLayerPlanes;
  std::int16_t inTransparencyMask;
  std::int16_t inLayerMasks;
  std::int16_t inInvertedLayerMasks;
  std::int16_t inNonLayerPlanes;
  std::int16_t outLayerPlanes;
  std::int16_t outTransparencyMask;
  std::int16_t outLayerMasks;
  std::int16_t outInvertedLayerMasks;
  std::int16_t outNonLayerPlanes;
  std::int16_t absLayerPlanes;
  std::int16_t absTransparencyMask;
  std::int16_t absLayerMasks;
  std::int16_t absInvertedLayerMasks;
  std::int16_t absNonLayerPlanes;
  std::int16_t inPreDummyPlanes;
  std::int16_t inPostDummyPlanes;
  std::int16_t outPreDummyPlanes;
  std::int16_t outPostDummyPlanes;
  std::int32_t inColumnBytes;  // strides of the pixel buffers, set by advanceState
  std::int32_t inPlaneBytes;
  std::int32_t outColumnBytes;
  std::int32_t outPlaneBytes;
  void* imageServicesProcs;
  void* propertyProcs;
  std::int16_t inTileHeight;
  std::int16_t inTileWidth;
  Point inTileOrigin;
  std::int16_t absTileHeight;
  std::int16_t absTileWidth;
  Point absTileOrigin;
  std::int16_t outTileHeight;
  std::int16_t outTileWidth;
  Point outTileOrigin;
  std::int16_t maskTileHeight;
  std::int16_t maskTileWidth;
  Point maskTileOrigin;
  PIDescriptorParameters* descriptorParameters;  // null when the host does not script the call
  void* errorString;
  void* channelPortProcs;
  void* documentInfo;
  void* sSPBasic;
  void* plugInRef;
  std::int32_t depth;  // bits per channel
  Handle iCCprofileData;
  std::int32_t iCCprofileSize;
  std::int32_t canUseICCProfiles;
  std::int32_t hasImageScrap;
  BigDocumentStruct* bigDocumentData;  // null when the host offers no 32-bit fields
  PIDescriptorParameters* input3DScene;
  PIDescriptorParameters* output3DScene;
  Boolean createNewLayer;
  Handle iCCWorkingProfileData;
  std::int32_t iCCWorkingProfileSize;
  std::int64_t bufferSpace64;
  std::int64_t maxSpace64;
};
#pragma pack(pop)
VELLIO_HOST_FIELD(FilterRecord, serialNumber, 0, 0);
VELLIO_HOST_FIELD(FilterRecord, abortProc, 4, 4);
VELLIO_HOST_FIELD(FilterRecord, progressProc, 12, 8);
VELLIO_HOST_FIELD(FilterRecord, parameters, 20, 12);
VELLIO_HOST_FIELD(FilterRecord, imageSize, 28, 16);
VELLIO_HOST_FIELD(FilterRecord, planes, 32, 20);
VELLIO_HOST_FIELD(FilterRecord, filterRect, 34, 22);
VELLIO_HOST_FIELD(FilterRecord, background, 42, 30);
VELLIO_HOST_FIELD(FilterRecord, foreground, 48, 36);
VELLIO_HOST_FIELD(FilterRecord, maxSpace, 56, 44);
VELLIO_HOST_FIELD(FilterRecord, bufferSpace, 60, 48);
VELLIO_HOST_FIELD(FilterRecord, inRect, 64, 52);
VELLIO_HOST_FIELD(FilterRecord, inLoPlane, 72, 60);
VELLIO_HOST_FIELD(FilterRecord, inHiPlane, 74, 62);
VELLIO_HOST_FIELD(FilterRecord, outRect, 76, 64);
VELLIO_HOST_FIELD(FilterRecord, outLoPlane, 84, 72);
VELLIO_HOST_FIELD(FilterRecord, outHiPlane, 86, 74);
VELLIO_HOST_FIELD(FilterRecord, inData, 88, 76);
VELLIO_HOST_FIELD(FilterRecord, inRowBytes, 96, 80);
VELLIO_HOST_FIELD(FilterRecord, outData, 100, 84);
VELLIO_HOST_FIELD(FilterRecord, outRowBytes, 108, 88);
VELLIO_HOST_FIELD(FilterRecord, isFloating, 112, 92);
VELLIO_HOST_FIELD(FilterRecord, haveMask, 113, 93);
VELLIO_HOST_FIELD(FilterRecord, autoMask, 114, 94);
VELLIO_HOST_FIELD(FilterRecord, maskRect, 116, 96);
VELLIO_HOST_FIELD(FilterRecord, maskData, 124, 104);
VELLIO_HOST_FIELD(FilterRecord, maskRowBytes, 132, 108);
VELLIO_HOST_FIELD(FilterRecord, backColor, 136, 112);
VELLIO_HOST_FIELD(FilterRecord, foreColor, 140, 116);
VELLIO_HOST_FIELD(FilterRecord, hostSig, 144, 120);
VELLIO_HOST_FIELD(FilterRecord, hostProc, 148, 124);
VELLIO_HOST_FIELD(FilterRecord, imageMode, 156, 128);
VELLIO_HOST_FIELD(FilterRecord, imageHRes, 160, 132);
VELLIO_HOST_FIELD(FilterRecord, imageVRes, 164, 136);
VELLIO_HOST_FIELD(FilterRecord, floatCoord, 168, 140);
VELLIO_HOST_FIELD(FilterRecord, wholeSize, 172, 144);
VELLIO_HOST_FIELD(FilterRecord, monitor, 176, 148);
VELLIO_HOST_FIELD(FilterRecord, platformData, 216, 188);
VELLIO_HOST_FIELD(FilterRecord, bufferProcs, 224, 192);
VELLIO_HOST_FIELD(FilterRecord, resourceProcs, 232, 196);
VELLIO_HOST_FIELD(FilterRecord, processEvent, 240, 200);
VELLIO_HOST_FIELD(FilterRecord, displayPixels, 248, 204);
VELLIO_HOST_FIELD(FilterRecord, handleProcs, 256, 208);
VELLIO_HOST_FIELD(FilterRecord, supportsDummyChannels, 264, 212);
VELLIO_HOST_FIELD(FilterRecord, supportsAlternateLayouts, 265, 213);
VELLIO_HOST_FIELD(FilterRecord, wantLayout, 266, 214);
VELLIO_HOST_FIELD(FilterRecord, filterCase, 268, 216);
VELLIO_HOST_FIELD(FilterRecord, dummyPlaneValue, 270, 218);
VELLIO_HOST_FIELD(FilterRecord, premiereHook, 272, 220);
VELLIO_HOST_FIELD(FilterRecord, advanceState, 280, 224);
VELLIO_HOST_FIELD(FilterRecord, supportsAbsolute, 288, 228);
VELLIO_HOST_FIELD(FilterRecord, wantsAbsolute, 289, 229);
VELLIO_HOST_FIELD(FilterRecord, getPropertyObsolete, 292, 232);
VELLIO_HOST_FIELD(FilterRecord, cannotUndo, 300, 236);
VELLIO_HOST_FIELD(FilterRecord, supportsPadding, 301, 237);
VELLIO_HOST_FIELD(FilterRecord, inputPadding, 302, 238);
VELLIO_HOST_FIELD(FilterRecord, outputPadding, 304, 240);
VELLIO_HOST_FIELD(FilterRecord, maskPadding, 306, 242);
VELLIO_HOST_FIELD(FilterRecord, samplingSupport, 308, 244);
VELLIO_HOST_FIELD(FilterRecord, reservedByte, 309, 245);
VELLIO_HOST_FIELD(FilterRecord, inputRate, 312, 248);
VELLIO_HOST_FIELD(FilterRecord, maskRate, 316, 252);
VELLIO_HOST_FIELD(FilterRecord, colorServices, 320, 256);
VELLIO_HOST_FIELD(FilterRecord, inLayerPlanes, 328, 260);
VELLIO_HOST_FIELD(FilterRecord, inTransparencyMask, 330, 262);
VELLIO_HOST_FIELD(FilterRecord, inLayerMasks, 332, 264);
VELLIO_HOST_FIELD(FilterRecord, inInvertedLayerMasks, 334, 266);
VELLIO_HOST_FIELD(FilterRecord, inNonLayerPlanes, 336, 268);
VELLIO_HOST_FIELD(FilterRecord, outLayerPlanes, 338, 270);
VELLIO_HOST_FIELD(FilterRecord, outTransparencyMask, 340, 272);
VELLIO_HOST_FIELD(FilterRecord, outLayerMasks, 342, 274);
VELLIO_HOST_FIELD(FilterRecord, outInvertedLayerMasks, 344, 276);
VELLIO_HOST_FIELD(FilterRecord, outNonLayerPlanes, 346, 278);
VELLIO_HOST_FIELD(FilterRecord, absLayerPlanes, 348, 280);
VELLIO_HOST_FIELD(FilterRecord, absTransparencyMask, 350, 282);
VELLIO_HOST_FIELD(FilterRecord, absLayerMasks, 352, 284);
VELLIO_HOST_FIELD(FilterRecord, absInvertedLayerMasks, 354, 286);
VELLIO_HOST_FIELD(FilterRecord, absNonLayerPlanes, 356, 288);
VELLIO_HOST_FIELD(FilterRecord, inPreDummyPlanes, 358, 290);
VELLIO_HOST_FIELD(FilterRecord, inPostDummyPlanes, 360, 292);
VELLIO_HOST_FIELD(FilterRecord, outPreDummyPlanes, 362, 294);
VELLIO_HOST_FIELD(FilterRecord, outPostDummyPlanes, 364, 296);
VELLIO_HOST_FIELD(FilterRecord, inColumnBytes, 368, 300);
VELLIO_HOST_FIELD(FilterRecord, inPlaneBytes, 372, 304);
VELLIO_HOST_FIELD(FilterRecord, outColumnBytes, 376, 308);
VELLIO_HOST_FIELD(FilterRecord, outPlaneBytes, 380, 312);
VELLIO_HOST_FIELD(FilterRecord, imageServicesProcs, 384, 316);
VELLIO_HOST_FIELD(FilterRecord, propertyProcs, 392, 320);
VELLIO_HOST_FIELD(FilterRecord, inTileHeight, 400, 324);
VELLIO_HOST_FIELD(FilterRecord, inTileWidth, 402, 326);
VELLIO_HOST_FIELD(FilterRecord, inTileOrigin, 404, 328);
VELLIO_HOST_FIELD(FilterRecord, absTileHeight, 408, 332);
VELLIO_HOST_FIELD(FilterRecord, absTileWidth, 410, 334);
VELLIO_HOST_FIELD(FilterRecord, absTileOrigin, 412, 336);
VELLIO_HOST_FIELD(FilterRecord, outTileHeight, 416, 340);
VELLIO_HOST_FIELD(FilterRecord, outTileWidth, 418, 342);
VELLIO_HOST_FIELD(FilterRecord, outTileOrigin, 420, 344);
VELLIO_HOST_FIELD(FilterRecord, maskTileHeight, 424, 348);
VELLIO_HOST_FIELD(FilterRecord, maskTileWidth, 426, 350);
VELLIO_HOST_FIELD(FilterRecord, maskTileOrigin, 428, 352);
VELLIO_HOST_FIELD(FilterRecord, descriptorParameters, 432, 356);
VELLIO_HOST_FIELD(FilterRecord, errorString, 440, 360);
VELLIO_HOST_FIELD(FilterRecord, channelPortProcs, 448, 364);
VELLIO_HOST_FIELD(FilterRecord, documentInfo, 456, 368);
VELLIO_HOST_FIELD(FilterRecord, sSPBasic, 464, 372);
VELLIO_HOST_FIELD(FilterRecord, plugInRef, 472, 376);
VELLIO_HOST_FIELD(FilterRecord, depth, 480, 380);
VELLIO_HOST_FIELD(FilterRecord, iCCprofileData, 484, 384);
VELLIO_HOST_FIELD(FilterRecord, iCCprofileSize, 492, 388);
VELLIO_HOST_FIELD(FilterRecord, canUseICCProfiles, 496, 392);
VELLIO_HOST_FIELD(FilterRecord, hasImageScrap, 500, 396);
VELLIO_HOST_FIELD(FilterRecord, bigDocumentData, 504, 400);
VELLIO_HOST_FIELD(FilterRecord, input3DScene, 512, 404);
VELLIO_HOST_FIELD(FilterRecord, output3DScene, 520, 408);
VELLIO_HOST_FIELD(FilterRecord, createNewLayer, 528, 412);
VELLIO_HOST_FIELD(FilterRecord, iCCWorkingProfileData, 532, 416);
VELLIO_HOST_FIELD(FilterRecord, iCCWorkingProfileSize, 540, 420);
VELLIO_HOST_FIELD(FilterRecord, bufferSpace64, 544, 424);
VELLIO_HOST_FIELD(FilterRecord, maxSpace64, 552, 432);
VELLIO_HOST_SIZE(FilterRecord, 560, 440);

// What the about selector hands in instead of the FilterRecord; this module reads none of it.
struct AboutRecord {
  PlatformData* platformData;
  void* sSPBasic;
  void* plugInRef;
  char reserved[244];
};
VELLIO_HOST_FIELD(AboutRecord, platformData, 0, 0);
VELLIO_HOST_FIELD(AboutRecord, sSPBasic, 8, 4);
VELLIO_HOST_FIELD(AboutRecord, plugInRef, 16, 8);
VELLIO_HOST_FIELD(AboutRecord, reserved, 24, 12);
VELLIO_HOST_SIZE(AboutRecord, 272, 256);

// The module's entry point: selector, the host record (an AboutRecord for filterSelectorAbout),
// the data slot the host keeps for the module between calls, and the result field.
using PluginEntryProc = void(VELLIO_HOST_CALL*)(std::int16_t selector, void* pluginParamBlock,
                                                std::intptr_t* data, std::int16_t* result);

#undef VELLIO_HOST_FIELD
#undef VELLIO_HOST_SIZE
#undef VELLIO_HOST_LAYOUT
