#pragma once
// Our own declarations of what the editor hands a filter module: the host record, its handle and
// scripting-descriptor callbacks, the entry point's selectors and the result codes. Field names
// and widths follow the editor's filter interface; the records hold only the fields this module
// uses, so their layout is ours and not the editor's binary layout.
//
// Units: rectangles are in document pixels, top and left inclusive, bottom and right exclusive;
// a width is right - left. `Rect` holds them in 16 bits, `VRect` in 32 bits. Fixed is 16.16.
// Four-character codes are 32-bit integers with the first character in the most significant byte.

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

using OSErr = std::int16_t;
using Boolean = std::uint8_t;  // 0 or 1
using Fixed = std::int32_t;    // 16.16: 0x10000 is 1.0
using Ptr = char*;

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
struct PIOpaqueHandle;
using Handle = PIOpaqueHandle*;
using PIDescriptorHandle = Handle;  // a descriptor is a host handle, disposed through HandleProcs
struct PIOpaqueReadDescriptor;
using PIReadDescriptor = PIOpaqueReadDescriptor*;
struct PIOpaqueWriteDescriptor;
using PIWriteDescriptor = PIOpaqueWriteDescriptor*;

struct Rect {
  std::int16_t top, left, bottom, right;
};

struct VRect {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;  // all 0: the empty rectangle
};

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

// Host handles: movable blocks of bytes. A handle from newProc belongs to whoever asked for it
// until it is disposed or handed over.
using NewHandleProc = Handle(VELLIO_HOST_CALL*)(std::int32_t size);
using DisposeHandleProc = void(VELLIO_HOST_CALL*)(Handle handle);
using GetHandleSizeProc = std::int32_t(VELLIO_HOST_CALL*)(Handle handle);
using LockHandleProc = Ptr(VELLIO_HOST_CALL*)(Handle handle, Boolean moveHigh);
using UnlockHandleProc = void(VELLIO_HOST_CALL*)(Handle handle);

struct HandleProcs {
  NewHandleProc newProc;  // null when the host is out of memory
  DisposeHandleProc disposeProc;
  GetHandleSizeProc getSizeProc;  // bytes
  LockHandleProc lockProc;        // the handle's bytes, valid until unlockProc
  UnlockHandleProc unlockProc;
};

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
  OpenReadDescriptorProc openReadDescriptorProc;  // null token: nothing to read
  CloseReadDescriptorProc closeReadDescriptorProc;
  GetKeyProc getKeyProc;  // true while another key is available
  GetIntegerProc getIntegerProc;
  GetFloatProc getFloatProc;
  GetUnitFloatProc getUnitFloatProc;
  GetBooleanProc getBooleanProc;
  GetTextProc getTextProc;
};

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
  OpenWriteDescriptorProc openWriteDescriptorProc;  // null token: nothing can be written
  CloseWriteDescriptorProc closeWriteDescriptorProc;
  PutFloatProc putFloatProc;
  PutBooleanProc putBooleanProc;
  PutTextProc putTextProc;
};

// The scripting block of the host record: the event's parameters in and out.
struct PIDescriptorParameters {
  std::int16_t playInfo;    // plugInDialogDontDisplay, plugInDialogDisplay, plugInDialogSilent
  std::int16_t recordInfo;  // plugInDialogOptional, plugInDialogRequired, plugInDialogNone
  PIDescriptorHandle descriptor;  // in: the played parameters; out: the recorded ones
  WriteDescriptorProcs* writeDescriptorProcs;
  ReadDescriptorProcs* readDescriptorProcs;
};

// 32-bit coordinates, in use once the module sets PluginUsing32BitCoordinates.
struct BigDocumentStruct {
  std::int32_t PluginUsing32BitCoordinates;
  VRect filterRect32;
  VRect inRect32;
  VRect outRect32;
};

using ProgressProc = void(VELLIO_HOST_CALL*)(std::int32_t done, std::int32_t total);
// Makes the requested rectangles' pixels available in inData and outData; 0 on success.
using AdvanceStateProc = OSErr(VELLIO_HOST_CALL*)();

struct FilterRecord {
  ProgressProc progressProc;
  Handle parameters;    // the module's parameter handle; ensured by the parameters selector
  std::int16_t planes;  // planes of the image
  Rect filterRect;      // the area to filter
  std::int32_t bufferSpace;
  Rect inRect;  // requested input and output areas
  Rect outRect;
  std::int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
  void* inData;  // pixels of inRect and outRect after advanceState
  std::int32_t inRowBytes;
  void* outData;
  std::int32_t outRowBytes;
  HandleProcs* handleProcs;
  AdvanceStateProc advanceState;
  Fixed inputRate;
  std::int16_t inLayerPlanes, inTransparencyMask;
  std::int32_t inColumnBytes, inPlaneBytes, outColumnBytes, outPlaneBytes;
  PIDescriptorParameters* descriptorParameters;  // null when the host does not script the call
  std::int32_t depth;                            // bits per channel
  BigDocumentStruct* bigDocumentData;            // null when the host offers no 32-bit fields
};

// What the about selector hands in instead of the FilterRecord; this module reads none of it.
struct AboutRecord {
  void* platformData;
};

// The module's entry point: selector, the host record (an AboutRecord for filterSelectorAbout),
// the data slot the host keeps for the module between calls, and the result field.
using PluginEntryProc = void(VELLIO_HOST_CALL*)(std::int16_t selector, void* pluginParamBlock,
                                                std::intptr_t* data, std::int16_t* result);
