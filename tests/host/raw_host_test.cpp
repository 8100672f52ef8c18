// The module against a host that trusts no declaration of the editor's records (raw_host.h): the
// records are byte blocks written at the offsets of the committed table. First the module's own
// declarations are held against that table field by field; then the module (the real Vellio.8bf
// in the Windows build) plays the README's sample scene through the raw host and through the
// declared-layout test host in the same program, and both must render the same pixels and record
// the same keys. The pixels must also be those of the native build, kept as hashes of bands of
// rows in a committed file, so the Windows module renders the scene exactly as the native one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "filter/host_api.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/raw_host.h"
#include "tests/host/sample_scene.h"
#include "tests/host/test_host.h"

namespace {

// The table that readRawLayout reads; VELLIO_TESTDATA_DIR comes from the build.
const std::string kTablePath = std::string(VELLIO_TESTDATA_DIR) + "/host-abi-offsets.csv";
// The native build's render of the sample scene, written by the native build with
// VELLIO_UPDATE_REFERENCE=1: a line for the backdrop and one per way of playing it, each a name
// and then a hash per band of rows.
const std::string kNativeRenderPath = std::string(VELLIO_TESTDATA_DIR) + "/sample-scene-native.txt";

// One field as offsetof and sizeof give it, keyed like the table so that entries can be looked up
// directly.
struct Declared {
  const char* name;  // "Record.field"
  std::size_t offset;
  std::size_t width;
};

// Stringizes the record and field into the table's "Record.field" key. The offset and width come
// from the module's own declarations in filter/host_api.h.
#define VELLIO_DECLARED(record, field)                                 \
  Declared {                                                           \
#record "." #field, offsetof(record, field), sizeof(record::field) \
  }
// Mirrors the table's size rows: the size goes in offset and width is 0.
#define VELLIO_DECLARED_SIZE(record)     \
  Declared {                             \
#record ".sizeof", sizeof(record), 0 \
  }

// Every field of the table as filter/host_api.h declares it.
const Declared kDeclared[] = {
    VELLIO_DECLARED(Point, v),
    VELLIO_DECLARED(Point, h),
    VELLIO_DECLARED(Rect, top),
    VELLIO_DECLARED(Rect, left),
    VELLIO_DECLARED(Rect, bottom),
    VELLIO_DECLARED(Rect, right),
    VELLIO_DECLARED(VPoint, v),
    VELLIO_DECLARED(VPoint, h),
    VELLIO_DECLARED(VRect, top),
    VELLIO_DECLARED(VRect, left),
    VELLIO_DECLARED(VRect, bottom),
    VELLIO_DECLARED(VRect, right),
    VELLIO_DECLARED(RGBColor, red),
    VELLIO_DECLARED(RGBColor, green),
    VELLIO_DECLARED(RGBColor, blue),
    VELLIO_DECLARED(FilterColor, bytes),
    VELLIO_DECLARED(PlugInMonitor, gamma),
    VELLIO_DECLARED(PlugInMonitor, redX),
    VELLIO_DECLARED(PlugInMonitor, redY),
    VELLIO_DECLARED(PlugInMonitor, greenX),
    VELLIO_DECLARED(PlugInMonitor, greenY),
    VELLIO_DECLARED(PlugInMonitor, blueX),
    VELLIO_DECLARED(PlugInMonitor, blueY),
    VELLIO_DECLARED(PlugInMonitor, whiteX),
    VELLIO_DECLARED(PlugInMonitor, whiteY),
    VELLIO_DECLARED(PlugInMonitor, ambient),
    VELLIO_DECLARED(PlatformData, hwnd),
    VELLIO_DECLARED(BufferProcs, bufferProcsVersion),
    VELLIO_DECLARED(BufferProcs, numBufferProcs),
    VELLIO_DECLARED(BufferProcs, allocateProc),
    VELLIO_DECLARED(BufferProcs, lockProc),
    VELLIO_DECLARED(BufferProcs, unlockProc),
    VELLIO_DECLARED(BufferProcs, freeProc),
    VELLIO_DECLARED(BufferProcs, spaceProc),
    VELLIO_DECLARED(HandleProcs, handleProcsVersion),
    VELLIO_DECLARED(HandleProcs, numHandleProcs),
    VELLIO_DECLARED(HandleProcs, newProc),
    VELLIO_DECLARED(HandleProcs, disposeProc),
    VELLIO_DECLARED(HandleProcs, getSizeProc),
    VELLIO_DECLARED(HandleProcs, setSizeProc),
    VELLIO_DECLARED(HandleProcs, lockProc),
    VELLIO_DECLARED(HandleProcs, unlockProc),
    VELLIO_DECLARED(HandleProcs, recoverSpaceProc),
    VELLIO_DECLARED(HandleProcs, disposeRegularHandleProc),
    VELLIO_DECLARED(ReadDescriptorProcs, readDescriptorProcsVersion),
    VELLIO_DECLARED(ReadDescriptorProcs, numReadDescriptorProcs),
    VELLIO_DECLARED(ReadDescriptorProcs, openReadDescriptorProc),
    VELLIO_DECLARED(ReadDescriptorProcs, closeReadDescriptorProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getKeyProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getIntegerProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getFloatProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getUnitFloatProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getBooleanProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getTextProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getAliasProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getEnumeratedProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getClassProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getSimpleReferenceProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getObjectProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getCountProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getStringProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getPinnedIntegerProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getPinnedFloatProc),
    VELLIO_DECLARED(ReadDescriptorProcs, getPinnedUnitFloatProc),
    VELLIO_DECLARED(WriteDescriptorProcs, writeDescriptorProcsVersion),
    VELLIO_DECLARED(WriteDescriptorProcs, numWriteDescriptorProcs),
    VELLIO_DECLARED(WriteDescriptorProcs, openWriteDescriptorProc),
    VELLIO_DECLARED(WriteDescriptorProcs, closeWriteDescriptorProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putIntegerProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putFloatProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putUnitFloatProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putBooleanProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putTextProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putAliasProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putEnumeratedProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putClassProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putSimpleReferenceProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putObjectProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putCountProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putStringProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putScopedClassProc),
    VELLIO_DECLARED(WriteDescriptorProcs, putScopedObjectProc),
    VELLIO_DECLARED(PIDescriptorParameters, descriptorParametersVersion),
    VELLIO_DECLARED(PIDescriptorParameters, playInfo),
    VELLIO_DECLARED(PIDescriptorParameters, recordInfo),
    VELLIO_DECLARED(PIDescriptorParameters, descriptor),
    VELLIO_DECLARED(PIDescriptorParameters, writeDescriptorProcs),
    VELLIO_DECLARED(PIDescriptorParameters, readDescriptorProcs),
    VELLIO_DECLARED(BigDocumentStruct, PluginUsing32BitCoordinates),
    VELLIO_DECLARED(BigDocumentStruct, imageSize32),
    VELLIO_DECLARED(BigDocumentStruct, filterRect32),
    VELLIO_DECLARED(BigDocumentStruct, inRect32),
    VELLIO_DECLARED(BigDocumentStruct, outRect32),
    VELLIO_DECLARED(BigDocumentStruct, maskRect32),
    VELLIO_DECLARED(BigDocumentStruct, floatCoord32),
    VELLIO_DECLARED(BigDocumentStruct, wholeSize32),
    VELLIO_DECLARED(AboutRecord, platformData),
    VELLIO_DECLARED(AboutRecord, sSPBasic),
    VELLIO_DECLARED(AboutRecord, plugInRef),
    VELLIO_DECLARED(AboutRecord, reserved),
    VELLIO_DECLARED(FilterRecord, serialNumber),
    VELLIO_DECLARED(FilterRecord, abortProc),
    VELLIO_DECLARED(FilterRecord, progressProc),
    VELLIO_DECLARED(FilterRecord, parameters),
    VELLIO_DECLARED(FilterRecord, imageSize),
    VELLIO_DECLARED(FilterRecord, planes),
    VELLIO_DECLARED(FilterRecord, filterRect),
    VELLIO_DECLARED(FilterRecord, background),
    VELLIO_DECLARED(FilterRecord, foreground),
    VELLIO_DECLARED(FilterRecord, maxSpace),
    VELLIO_DECLARED(FilterRecord, bufferSpace),
    VELLIO_DECLARED(FilterRecord, inRect),
    VELLIO_DECLARED(FilterRecord, inLoPlane),
    VELLIO_DECLARED(FilterRecord, inHiPlane),
    VELLIO_DECLARED(FilterRecord, outRect),
    VELLIO_DECLARED(FilterRecord, outLoPlane),
    VELLIO_DECLARED(FilterRecord, outHiPlane),
    VELLIO_DECLARED(FilterRecord, inData),
    VELLIO_DECLARED(FilterRecord, inRowBytes),
    VELLIO_DECLARED(FilterRecord, outData),
    VELLIO_DECLARED(FilterRecord, outRowBytes),
    VELLIO_DECLARED(FilterRecord, isFloating),
    VELLIO_DECLARED(FilterRecord, haveMask),
    VELLIO_DECLARED(FilterRecord, autoMask),
    VELLIO_DECLARED(FilterRecord, maskRect),
    VELLIO_DECLARED(FilterRecord, maskData),
    VELLIO_DECLARED(FilterRecord, maskRowBytes),
    VELLIO_DECLARED(FilterRecord, backColor),
    VELLIO_DECLARED(FilterRecord, foreColor),
    VELLIO_DECLARED(FilterRecord, hostSig),
    VELLIO_DECLARED(FilterRecord, hostProc),
    VELLIO_DECLARED(FilterRecord, imageMode),
    VELLIO_DECLARED(FilterRecord, imageHRes),
    VELLIO_DECLARED(FilterRecord, imageVRes),
    VELLIO_DECLARED(FilterRecord, floatCoord),
    VELLIO_DECLARED(FilterRecord, wholeSize),
    VELLIO_DECLARED(FilterRecord, monitor),
    VELLIO_DECLARED(FilterRecord, platformData),
    VELLIO_DECLARED(FilterRecord, bufferProcs),
    VELLIO_DECLARED(FilterRecord, resourceProcs),
    VELLIO_DECLARED(FilterRecord, processEvent),
    VELLIO_DECLARED(FilterRecord, displayPixels),
    VELLIO_DECLARED(FilterRecord, handleProcs),
    VELLIO_DECLARED(FilterRecord, supportsDummyChannels),
    VELLIO_DECLARED(FilterRecord, supportsAlternateLayouts),
    VELLIO_DECLARED(FilterRecord, wantLayout),
    VELLIO_DECLARED(FilterRecord, filterCase),
    VELLIO_DECLARED(FilterRecord, dummyPlaneValue),
    VELLIO_DECLARED(FilterRecord, premiereHook),
    VELLIO_DECLARED(FilterRecord, advanceState),
    VELLIO_DECLARED(FilterRecord, supportsAbsolute),
    VELLIO_DECLARED(FilterRecord, wantsAbsolute),
    VELLIO_DECLARED(FilterRecord, getPropertyObsolete),
    VELLIO_DECLARED(FilterRecord, cannotUndo),
    VELLIO_DECLARED(FilterRecord, supportsPadding),
    VELLIO_DECLARED(FilterRecord, inputPadding),
    VELLIO_DECLARED(FilterRecord, outputPadding),
    VELLIO_DECLARED(FilterRecord, maskPadding),
    VELLIO_DECLARED(FilterRecord, samplingSupport),
    VELLIO_DECLARED(FilterRecord, reservedByte),
    VELLIO_DECLARED(FilterRecord, inputRate),
    VELLIO_DECLARED(FilterRecord, maskRate),
    VELLIO_DECLARED(FilterRecord, colorServices),
    VELLIO_DECLARED(FilterRecord, inLayerPlanes),
    VELLIO_DECLARED(FilterRecord, inTransparencyMask),
    VELLIO_DECLARED(FilterRecord, inLayerMasks),
    VELLIO_DECLARED(FilterRecord, inInvertedLayerMasks),
    VELLIO_DECLARED(FilterRecord, inNonLayerPlanes),
    VELLIO_DECLARED(FilterRecord, outLayerPlanes),
    VELLIO_DECLARED(FilterRecord, outTransparencyMask),
    VELLIO_DECLARED(FilterRecord, outLayerMasks),
    VELLIO_DECLARED(FilterRecord, outInvertedLayerMasks),
    VELLIO_DECLARED(FilterRecord, outNonLayerPlanes),
    VELLIO_DECLARED(FilterRecord, absLayerPlanes),
    VELLIO_DECLARED(FilterRecord, absTransparencyMask),
    VELLIO_DECLARED(FilterRecord, absLayerMasks),
    VELLIO_DECLARED(FilterRecord, absInvertedLayerMasks),
    VELLIO_DECLARED(FilterRecord, absNonLayerPlanes),
    VELLIO_DECLARED(FilterRecord, inPreDummyPlanes),
    VELLIO_DECLARED(FilterRecord, inPostDummyPlanes),
    VELLIO_DECLARED(FilterRecord, outPreDummyPlanes),
    VELLIO_DECLARED(FilterRecord, outPostDummyPlanes),
    VELLIO_DECLARED(FilterRecord, inColumnBytes),
    VELLIO_DECLARED(FilterRecord, inPlaneBytes),
    VELLIO_DECLARED(FilterRecord, outColumnBytes),
    VELLIO_DECLARED(FilterRecord, outPlaneBytes),
    VELLIO_DECLARED(FilterRecord, imageServicesProcs),
    VELLIO_DECLARED(FilterRecord, propertyProcs),
    VELLIO_DECLARED(FilterRecord, inTileHeight),
    VELLIO_DECLARED(FilterRecord, inTileWidth),
    VELLIO_DECLARED(FilterRecord, inTileOrigin),
    VELLIO_DECLARED(FilterRecord, absTileHeight),
    VELLIO_DECLARED(FilterRecord, absTileWidth),
    VELLIO_DECLARED(FilterRecord, absTileOrigin),
    VELLIO_DECLARED(FilterRecord, outTileHeight),
    VELLIO_DECLARED(FilterRecord, outTileWidth),
    VELLIO_DECLARED(FilterRecord, outTileOrigin),
    VELLIO_DECLARED(FilterRecord, maskTileHeight),
    VELLIO_DECLARED(FilterRecord, maskTileWidth),
    VELLIO_DECLARED(FilterRecord, maskTileOrigin),
    VELLIO_DECLARED(FilterRecord, descriptorParameters),
    VELLIO_DECLARED(FilterRecord, errorString),
    VELLIO_DECLARED(FilterRecord, channelPortProcs),
    VELLIO_DECLARED(FilterRecord, documentInfo),
    VELLIO_DECLARED(FilterRecord, sSPBasic),
    VELLIO_DECLARED(FilterRecord, plugInRef),
    VELLIO_DECLARED(FilterRecord, depth),
    VELLIO_DECLARED(FilterRecord, iCCprofileData),
    VELLIO_DECLARED(FilterRecord, iCCprofileSize),
    VELLIO_DECLARED(FilterRecord, canUseICCProfiles),
    VELLIO_DECLARED(FilterRecord, hasImageScrap),
    VELLIO_DECLARED(FilterRecord, bigDocumentData),
    VELLIO_DECLARED(FilterRecord, input3DScene),
    VELLIO_DECLARED(FilterRecord, output3DScene),
    VELLIO_DECLARED(FilterRecord, createNewLayer),
    VELLIO_DECLARED(FilterRecord, iCCWorkingProfileData),
    VELLIO_DECLARED(FilterRecord, iCCWorkingProfileSize),
    VELLIO_DECLARED(FilterRecord, bufferSpace64),
    VELLIO_DECLARED(FilterRecord, maxSpace64),
};

// Sizes are kept apart because their rows have width 0. The host record's size is keyed
// "FilterRecord.end_of_known_fields", the same row RawHost sizes its record from.
const Declared kDeclaredSizes[] = {
    VELLIO_DECLARED_SIZE(Point),
    VELLIO_DECLARED_SIZE(Rect),
    VELLIO_DECLARED_SIZE(VPoint),
    VELLIO_DECLARED_SIZE(VRect),
    VELLIO_DECLARED_SIZE(RGBColor),
    VELLIO_DECLARED_SIZE(FilterColor),
    VELLIO_DECLARED_SIZE(PlugInMonitor),
    VELLIO_DECLARED_SIZE(PlatformData),
    VELLIO_DECLARED_SIZE(BufferProcs),
    VELLIO_DECLARED_SIZE(HandleProcs),
    VELLIO_DECLARED_SIZE(ReadDescriptorProcs),
    VELLIO_DECLARED_SIZE(WriteDescriptorProcs),
    VELLIO_DECLARED_SIZE(PIDescriptorParameters),
    VELLIO_DECLARED_SIZE(BigDocumentStruct),
    VELLIO_DECLARED_SIZE(AboutRecord),
    Declared{"FilterRecord.end_of_known_fields", sizeof(FilterRecord), 0},
};

struct RawHostTest : testing::Test {
  RawLayout layout;
  // Each test reads the table afresh; a failed read stops the test in SetUp and shows the reader's
  // error.
  void SetUp() override {
    std::string error;
    const std::optional<RawLayout> read = readRawLayout(kTablePath, error);
    ASSERT_TRUE(read.has_value()) << error;
    layout = *read;
  }
};

TEST_F(RawHostTest, TheDeclarationsPutEveryFieldWhereTheTableDoes) {
  std::size_t fieldRows = 0;
  // Counting only rows with a nonzero width leaves out the size rows, so a field that the table
  // lists and kDeclared lacks shows as a count mismatch.
  for (const auto& [name, field] : layout.fields) fieldRows += field.width != 0;
  EXPECT_EQ(fieldRows, std::size(kDeclared)) << "the table and the declarations list other fields";
  for (const Declared& d : kDeclared) {
    const auto found = layout.fields.find(d.name);
    // ASSERT stops at the first name the table lacks, because found is dereferenced just below.
    ASSERT_NE(found, layout.fields.end()) << d.name;
    EXPECT_EQ(d.offset, found->second.offset) << d.name;
    EXPECT_EQ(d.width, found->second.width) << d.name;
  }
  for (const Declared& d : kDeclaredSizes) {
    const auto found = layout.fields.find(d.name);
    ASSERT_NE(found, layout.fields.end()) << d.name;
    // Only offsets are compared for sizes, since both sides store the size there.
    EXPECT_EQ(d.offset, found->second.offset) << d.name;
  }
}

// An opaque 8-bit layer of the README's backdrop, for both hosts.
RawLayer sampleRawLayer() {
  // The layer matches the scene's size, with three planes of width times height samples, filled
  // row by row below.
  RawLayer layer{kSampleWidth, kSampleHeight, {}};
  for (auto& plane : layer.planes)
    plane.resize(static_cast<std::size_t>(kSampleWidth) * kSampleHeight);
  for (int y = 0; y < kSampleHeight; ++y) {
    for (int x = 0; x < kSampleWidth; ++x) {
      float rgb[3];
      sampleBackdropPixel(x, y, kSampleWidth, kSampleHeight, rgb);
      for (int p = 0; p < 3; ++p) {
        // Samples are clamped and then rounded half up: 0.5 gives 0.5 * 255 + 0.5 = 128.0, stored
        // as 128. Samples out of range become 0 or 255.
        const float v = std::clamp(rgb[p], 0.0f, 1.0f) * 255.0f + 0.5f;
        layer.planes[p][static_cast<std::size_t>(y) * kSampleWidth + x] =
            static_cast<std::uint8_t>(v);
      }
    }
  }
  return layer;
}

// Rows per band of the hashes: 25 bands for the 400 rows of the scene, so a difference is placed
// to within 16 rows while the file stays a few lines.
constexpr int kBandRows = 16;

// A 64-bit FNV-1a hash of each band of kBandRows rows, over every plane's samples of its rows.
std::vector<std::uint64_t> bandHashes(const RawLayer& layer) {
  std::vector<std::uint64_t> hashes;
  // A height that is not a multiple of kBandRows leaves a shorter last band; 400 rows give exactly
  // 25 bands.
  for (int top = 0; top < layer.height; top += kBandRows) {
    // The hash starts from the FNV-1a 64-bit offset basis. Each byte is xored in and then
    // multiplied by the 64-bit FNV prime, wrapping modulo 2^64.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (int y = top; y < std::min(top + kBandRows, layer.height); ++y) {
      // Within a row, all of plane 0's samples come before plane 1's, so swapping planes changes
      // the hash.
      for (const std::vector<std::uint8_t>& plane : layer.planes) {
        for (int x = 0; x < layer.width; ++x) {
          hash = (hash ^ plane[static_cast<std::size_t>(y) * layer.width + x]) * 0x100000001b3u;
        }
      }
    }
    hashes.push_back(hash);
  }
  return hashes;
}

// The committed hashes by name; empty where the file cannot be read.
std::map<std::string, std::vector<std::uint64_t>> readNativeRenders() {
  std::map<std::string, std::vector<std::uint64_t>> renders;
  std::ifstream file(kNativeRenderPath);
  std::string line;
  // A missing file leaves the map empty, and the test then reports the render as missing.
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string name;
    // The first word is the name; every word after it is read as a hex hash.
    fields >> name;
    std::uint64_t hash;
    while (fields >> std::hex >> hash) renders[name].push_back(hash);
  }
  return renders;
}

void writeNativeRenders(const std::map<std::string, std::vector<std::uint64_t>>& renders) {
  std::ofstream file(kNativeRenderPath);
  // Hex output and the fill character stay set on the stream, but setw lasts for one output only,
  // so it is set for each hash to keep 16 digits.
  file << std::hex << std::setfill('0');
  for (const auto& [name, hashes] : renders) {
    file << name;
    for (const std::uint64_t hash : hashes) file << ' ' << std::setw(16) << hash;
    file << '\n';
  }
  // good() after the writes catches a file that could not be opened or written.
  ASSERT_TRUE(file.good()) << kNativeRenderPath;
}

HostLayer asHostLayer(const RawLayer& raw) {
  // The declared host's layer is built through makeLayer with a sampler that reads the same plane
  // bytes, so both hosts start from identical pixels.
  return makeLayer(raw.width, raw.height, 8, false, [&](int p, int x, int y) {
    return unsigned{raw.planes[p][static_cast<std::size_t>(y) * raw.width + x]};
  });
}

// The README's keys, with one number as an integer and one as a unit float, so that every getter
// the module uses is reached through its slot.
std::vector<RawItem> readmeKeys() {
  // Items are in RawItem's member order: key, type, number, flag, text.
  return {{"Shap", "TEXT", 0, false, kSampleOutline},
          {"DrOn", "bool", 0, true},
          {"PnRf", "UntF", 50},
          {"Dspr", "long", 80},
          {"PnRg", "doub", 20},
          {"LcOp", "doub", 15},
          {"PnGn", "doub", 12}};
}

// Each raw item maps to the declared host's builder for its type, and any type other than TEXT,
// bool, UntF or long becomes a float item. The unit float gets "#Pxl", the unit getUnitFloat
// reports.
DescriptorItem asDescriptorItem(const RawItem& item) {
  if (item.type == "TEXT") return textItem(item.key, item.text);
  if (item.type == "bool") return booleanItem(item.key, item.flag);
  if (item.type == "UntF") return unitFloatItem(item.key, "#Pxl", item.number);
  if (item.type == "long") return integerItem(item.key, static_cast<std::int32_t>(item.number));
  return floatItem(item.key, item.number);
}

// The raw host's write table offers only float, boolean and text puts, so any declared item that
// is neither text nor boolean is compared as "doub".
RawItem asRawItem(const DescriptorItem& item) {
  if (item.type == typeChar) return {keyName(item.key), "TEXT", 0, false, item.text};
  if (item.type == typeBoolean) return {keyName(item.key), "bool", 0, item.flag};
  return {keyName(item.key), "doub", item.number};
}

TEST_F(RawHostTest,
       TheSampleSceneRendersAsOnTheDeclaredLayoutAndNativelyWithAndWithoutADescriptor) {
  const PluginEntryProc entry = pluginEntry();
  ASSERT_NE(entry, nullptr) << pluginLoadError();
  const RawLayer layer = sampleRawLayer();
  const std::vector<RawItem> keys = readmeKeys();
  const char* updateSetting = std::getenv("VELLIO_UPDATE_REFERENCE");
  // Update mode starts only when the variable begins with '1'.
  const bool update = updateSetting != nullptr && *updateSetting == '1';
  std::map<std::string, std::vector<std::uint64_t>> nativeRenders = readNativeRenders();
  // The backdrop is drawn by this program's own sines and cosines: first that it is the native one.
  if (update) nativeRenders["backdrop"] = bandHashes(layer);
  // ASSERT ends the test here, because the render checks below depend on the backdrop matching.
  // operator[] inserts an empty list for a missing name, which then compares unequal.
  ASSERT_TRUE(nativeRenders["backdrop"] == bandHashes(layer))
      << "the sample backdrop differs from the native build's, or " << kNativeRenderPath
      << " is missing; write it natively with VELLIO_UPDATE_REFERENCE=1";
  // Plays twice, first with no descriptor and then with the keys; the pointer serves both as the
  // switch and as the argument to both hosts.
  for (const std::vector<RawItem>* played :
       {static_cast<const std::vector<RawItem>*>(nullptr), &keys}) {
    SCOPED_TRACE(played ? "with the README's keys" : "without a descriptor");
    // A fresh host for each play, made inside the loop so that it is the current one. Its copy of
    // the layer is the canvas that receives the module's output.
    RawHost raw(layout);
    raw.layer = layer;
    // One convention on x86-64: the declared entry type and the raw one are the same call.
    EXPECT_EQ(playRaw(raw, reinterpret_cast<RawEntry>(entry), played), 0);
    // gtest evaluates the streamed message only on failure, so front() runs only when faults is
    // not empty.
    EXPECT_TRUE(raw.faults.empty()) << raw.faults.front();
    // The module asks for pixels once and reports progress once in each play.
    EXPECT_EQ(raw.advanceCalls, 1);
    EXPECT_EQ(raw.progressCalls, 1);
    // The module has switched to 32-bit coordinates, stored something in parameters, and left
    // bufferSpace at 0.
    EXPECT_EQ(rawField(raw, raw.bigDocument, "BigDocumentStruct.PluginUsing32BitCoordinates"), 1u);
    EXPECT_NE(rawField(raw, raw.record, "FilterRecord.parameters"), 0u);
    EXPECT_EQ(rawField(raw, raw.record, "FilterRecord.bufferSpace"), 0u);
    if (played) {
      // The played descriptor is the first handle the host made, because playRaw adds it before
      // any call.
      EXPECT_TRUE(raw.handles.front().disposed)
          << "the played descriptor is the module's once read";
    }
    // Every lock taken during the play has been released.
    EXPECT_EQ(std::count_if(raw.handles.begin(), raw.handles.end(),
                            [](const RawHandle& h) { return h.locks != 0; }),
              0);

    // The declared-layout host plays the same layer and keys through the module's own record
    // types.
    TestHost declared;
    declared.entry = entry;
    setLayer(declared, asHostLayer(layer));
    std::vector<DescriptorItem> items;
    if (played) {
      for (const RawItem& item : *played) items.push_back(asDescriptorItem(item));
    }
    ASSERT_EQ(playFilter(declared, played ? &items : nullptr), noErr);
    EXPECT_TRUE(declared.faults.empty()) << declared.faults.front();

    // Counts the differing samples over all planes and keeps the largest difference, so a failure
    // shows how far apart the hosts are.
    int worst = 0, differing = 0;
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
          const int a = raw.layer.planes[p][static_cast<std::size_t>(y) * layer.width + x];
          const int b = static_cast<int>(declared.layer.get(p, x, y));
          worst = std::max(worst, std::abs(a - b));
          differing += a != b;
        }
      }
    }
    EXPECT_EQ(differing, 0) << "by up to " << worst << " levels";
    // Plane 0 must have changed somewhere; the matching check above would also pass if neither
    // host drew anything.
    EXPECT_NE(raw.layer.planes[0], layer.planes[0]) << "the pane left the layer as it was";

    // Against the native build's render, band by band.
    const std::vector<std::uint64_t> hashes = bandHashes(raw.layer);
    // operator[] creates an empty list for a missing name, which the size check below then
    // reports.
    std::vector<std::uint64_t>& native = nativeRenders[played ? "readme-keys" : "no-descriptor"];
    // In update mode the new hashes become the reference, so the comparison passes by itself and
    // only the written file carries the result.
    if (update) native = hashes;
    ASSERT_EQ(native.size(), hashes.size())
        << kNativeRenderPath << " holds no render of this scene; write it natively with "
        << "VELLIO_UPDATE_REFERENCE=1";
    // Example: a mismatch in band 3 reports rows 48 to 63.
    for (std::size_t band = 0; band < hashes.size(); ++band) {
      EXPECT_EQ(hashes[band], native[band])
          << "rows " << band * kBandRows << " to " << (band + 1) * kBandRows - 1
          << " differ from the native render";
    }

    // The declared host's recorded descriptor, converted so that both sides compare as RawItems in
    // order.
    std::vector<RawItem> recorded;
    for (const DescriptorItem& item :
         descriptorItems(declared, declared.descriptorParameters.descriptor)) {
      recorded.push_back(asRawItem(item));
    }
    // The count is checked on its own so that a change in the number of keys shows plainly.
    EXPECT_EQ(raw.recorded.size(), 33u);
    EXPECT_TRUE(raw.recorded == recorded) << "the recorded keys differ between the hosts";
  }
  // Written after both plays, so one run stores the backdrop and both renders together.
  if (update) writeNativeRenders(nativeRenders);
}

TEST_F(RawHostTest, TheAboutCallTouchesNothingOfItsRecord) {
  const PluginEntryProc entry = pluginEntry();
  ASSERT_NE(entry, nullptr) << pluginLoadError();
  // Exactly the record's size, so that a read beyond it shows under the address sanitizer.
  std::vector<std::uint8_t> about(layout.fields.at("AboutRecord.sizeof").offset, 0xA5);
  const std::vector<std::uint8_t> before = about;
  std::intptr_t slot = 0x1234;
  std::int16_t result = 77;
  // Selector 0 is called with a block filled with 0xA5, a slot of 0x1234 and a result of 77 as
  // sentinels. All three must be unchanged after the call.
  reinterpret_cast<RawEntry>(entry)(0, about.data(), &slot, &result);
  EXPECT_EQ(slot, 0x1234);
  EXPECT_EQ(result, 77);
  // Byte-for-byte comparison with the copy taken before the call.
  EXPECT_TRUE(about == before);
}

}  // namespace
