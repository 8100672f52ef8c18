// The built Vellio.8bf as the Windows loader and the host see it: one export, four resources in
// US English, each byte for byte as its format prescribes. The expected bytes are built here
// from the registration's, the terminology's and the version block's own tables, never read
// from the resource script.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filter/host_api.h"
#include "tests/host/module_file.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/test_host.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Language passed to every resource lookup and expected of every listed resource; the version
// block's translation writes the same language as 0x0409.
constexpr std::uint16_t kUsEnglish = 1033;

// Little-endian writers for the binary resources.
struct Writer {
  // Everything written so far; the writers only append, and versionNode patches its first two
  // bytes afterwards.
  Bytes bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  // Takes 32 bits but writes only the low 16, low byte first, so u16(0x1234) appends 34 12.
  void u16(std::uint32_t v) {
    u8(static_cast<std::uint8_t>(v & 0xFF));
    u8(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  // Low half first, so u32(0x12345678) appends 78 56 34 12.
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // A four-character code as a little-endian 32-bit integer: its characters land back to front.
  void code(const std::string& text) { u32(keyCode(text)); }
  void chars(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
  void cString(const std::string& text) {
    chars(text);
    u8(0);
  }
  // One length byte, then the characters with no terminator; only the low byte of the size is
  // written, so a text must stay under 256 characters. "Vellio" takes 7 bytes.
  void pascal(const std::string& text) {
    u8(static_cast<std::uint8_t>(text.size()));
    chars(text);
  }
  // Appends zero bytes until the size reaches `size`; does nothing when it is already there or
  // past it.
  void padTo(std::size_t size) {
    while (bytes.size() < size) u8(0);
  }
  // Rounds the size up to the next multiple of four: 5 becomes 8, 8 stays 8.
  void align4() { padTo((bytes.size() + 3) & ~std::size_t{3}); }
};

// Reports both sizes and the first index where the bytes differ; when one is a prefix of the
// other, that index is the shorter size.
std::string hexDiff(const Bytes& actual, const Bytes& expected) {
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(i);
}

// --- The registration (PiPL) ---------------------------------------------------------------

struct Property {
  // Four-character property key, written with code() like the vendor code before it.
  const char* key;
  std::uint32_t length;  // as the table gives it: the data and its zero padding
  Bytes data;
};

// Runs a capture-less lambda on a fresh Writer, so each table entry can build its data in place.
Bytes bytesOf(void (*fill)(Writer&)) {
  Writer w;
  fill(w);
  return w.bytes;
}

// Flat image and editable transparency, with and without a selection: straight data in and out,
// write outside the selection (0x08), work with blank data (0x02).
constexpr std::uint8_t kFilterCase[] = {0x01, 0x01, 0x0A, 0x00};
// All four bytes zero, for the cases the filter declines; the JSON copy gives these InCantFilter
// and OutCantFilter.
constexpr std::uint8_t kCannotFilter[] = {0x00, 0x00, 0x00, 0x00};

// Ends the hstm property as a C string and appears as ScopeString in the JSON copy; both must hold
// the same text.
const std::string kScope = "5e1f0a37-9b2d-4e6c-a8f4-0c3d7b9e2a61";
const std::string kEnable = "in (PSHOP_ImageMode, RGBMode, RGB48Mode)";

// Properties in the order the resource holds them; each length is the data rounded up to four:
// name is "Vellio..." (9 characters) plus its length byte, 10 bytes padded to 12, and enbl is the
// 40-character condition plus a terminator, 41 padded to 44.
std::vector<Property> piplProperties() {
  return {
      {"kind", 4, bytesOf([](Writer& w) { w.code("8BFM"); })},
      {"name", 12, bytesOf([](Writer& w) { w.pascal("Vellio..."); })},
      {"catg", 8, bytesOf([](Writer& w) { w.pascal("Vellio"); })},
      {"vers", 4, bytesOf([](Writer& w) { w.u32(4u << 16 | 0u); })},
      {"cmpt", 12, bytesOf([](Writer& w) {
         w.u32(1u << 16 | 0u << 8 | 0u);  // 1.0.0
         w.cString("Vellio");
       })},
      {"8664", 12, bytesOf([](Writer& w) { w.cString("PluginMain"); })},
      {"mode", 4, Bytes{0x10, 0x00, 0x00, 0x00}},
      {"hstm", 56, bytesOf([](Writer& w) {
         // A zero word, the class and event codes, the terminology's id 16000 in 16 bits and the
         // scope string with its terminator: 4 + 4 + 4 + 2 + 37 = 51 bytes, padded to 56.
         w.u32(0);
         w.code("dfpn");
         w.code("dfpn");
         w.u16(16000);
         w.cString(kScope);
       })},
      {"enbl", 44, bytesOf([](Writer& w) { w.cString(kEnable); })},
      {"ms32", 8, bytesOf([](Writer& w) {
         // The same two values the JSON copy lists as PlugInMaxSize.
         w.u32(2000000);
         w.u32(2000000);
       })},
      {"flly", 4, Bytes{0x80, 0x00, 0x00, 0x00}},
      {"fici", 28, bytesOf([](Writer& w) {
         // Flat image without and with a selection, floating selection, editable transparency
         // without and with, protected transparency without and with.
         for (const std::uint8_t* c : {kFilterCase, kFilterCase, kCannotFilter, kFilterCase,
                                       kFilterCase, kCannotFilter, kCannotFilter}) {
           // Each case's four bytes are copied as they stand; seven cases make the property's 28.
           w.bytes.insert(w.bytes.end(), c, c + 4);
         }
       })},
      {"nabo", 4, bytesOf([](Writer& w) { w.u32(1); })},
      {"posd", 4, bytesOf([](Writer& w) { w.u32(1); })},
      {"pmsa", 4, bytesOf([](Writer& w) { w.u32(1); })},
  };
}

// A 16-bit 1, a 32-bit 0 and the property count (15), then for each property the vendor code, its
// key, a zero word, its length and its data padded to that length, so each property takes 16 bytes
// plus its length.
Bytes expectedPipl() {
  const std::vector<Property> properties = piplProperties();
  Writer w;
  w.u16(1);
  w.u32(0);
  w.u32(static_cast<std::uint32_t>(properties.size()));
  for (const Property& p : properties) {
    // The table's lengths hold the data: a datum longer than its length is this table's fault.
    EXPECT_LE(p.data.size(), p.length) << p.key;
    // Every length must be a multiple of four; a failure here points at the table rather than at
    // the module.
    EXPECT_EQ(p.length % 4, 0u) << p.key;
    w.code("8BIM");
    w.code(p.key);
    w.u32(0);
    w.u32(p.length);
    const std::size_t start = w.bytes.size();
    w.bytes.insert(w.bytes.end(), p.data.begin(), p.data.end());
    // Pads from where this datum began, so a datum shorter than its length is zero-filled, and one
    // longer (flagged above) is left as it is.
    w.padTo(start + p.length);
  }
  return w.bytes;
}

// --- The terminology --------------------------------------------------------------------

struct Parameter {
  const char* key;
  const char* name;
  // Four-character type code written with code(): doub, TEXT or bool in this table.
  const char* type;
  const char* description;
};

// In terminology order: the shadow keys come before the rim glow, reflection, grain and global
// light, unlike the record.
const Parameter kParameters[] = {
    {"LgtA", "light angle", "doub", "degrees, 0 = top"},
    {"LgtI", "light intensity", "doub", "0-100"},
    {"Rfrc", "refraction", "doub", "0-100"},
    {"Dpth", "depth", "doub", "pixels"},
    {"Dspr", "dispersion", "doub", "0-100"},
    {"Frst", "frost", "doub", "pixels"},
    {"FlRd", "fill red", "doub", "0-255"},
    {"FlGr", "fill green", "doub", "0-255"},
    {"FlBl", "fill blue", "doub", "0-255"},
    {"FlOp", "fill opacity", "doub", "0-100"},
    {"Shap", "shape", "TEXT", "glass outline, document pixels"},
    {"Opaq", "opaque", "bool",
     "process the shape area only and keep it opaque (shape given by a vector mask)"},
    {"PnPr", "proportional", "bool", "depth, frost and light scale with the size of the glass"},
    {"PnRc", "reach", "doub", "backdrop margin around the shape, pixels"},
    {"PnDf", "draft", "bool", "quick preview while a slider is dragged"},
    {"LcRd", "lightRed", "doub", "light colour red 0..255"},
    {"LcGr", "lightGreen", "doub", "light colour green 0..255"},
    {"LcBl", "lightBlue", "doub", "light colour blue 0..255"},
    {"LcOp", "lightTint", "doub", "light colour amount 0..100"},
    {"Sply", "splay", "doub", "splay 0..100"},
    {"DrOn", "shadowOn", "bool", "drop shadow on"},
    {"DrRd", "shadowRed", "doub", "shadow colour red 0..255"},
    {"DrGr", "shadowGreen", "doub", "shadow colour green 0..255"},
    {"DrBl", "shadowBlue", "doub", "shadow colour blue 0..255"},
    {"DrOp", "shadowOpacity", "doub", "shadow opacity 0..100"},
    {"DrAn", "shadowAngle", "doub", "light angle for the shadow, degrees, 0 = top"},
    {"DrDs", "shadowDistance", "doub", "shadow distance, pixels"},
    {"DrSz", "shadowSize", "doub", "shadow size (blur), pixels"},
    {"DrSp", "shadowSpread", "doub", "shadow spread 0..100"},
    {"PnRg", "rimGlow", "doub", "rim glow 0..100 (soft light inside the edge)"},
    {"PnRf", "reflection", "doub", "edge reflects the surroundings 0..100"},
    {"PnGn", "grain", "doub", "grain 0..100"},
    {"PnGl", "globalLight", "bool", "light angle shared with other glasses (panel)"},
    {"PnEd", "editRequest", "bool", "the user asked to edit this glass (opens the Vellio panel)"},
};

// Together 0xB000, the bits that stand for DirectParamOptional, Enumerated and ChangesState being
// true in the JSON copy, with ListOfItems left false.
constexpr std::uint16_t kOptional = 0x8000, kEnumerated = 0x2000, kChangesState = 0x1000;

// One suite holding one event whose parameters follow kParameters in order; every text is a Pascal
// string and every code goes through code(), in the same byte order as the registration's codes.
Bytes expectedTerminology() {
  Writer w;
  w.u16(1);
  w.u8(1);  // version 1.0
  w.u8(0);
  w.u16(0);  // language
  w.u16(0);  // script
  w.u16(1);  // suites
  w.pascal("DriftPane");
  w.pascal("Vellio");
  w.code("dfpn");
  w.u16(1);  // level
  w.u16(1);  // version
  w.u16(1);  // events
  w.pascal("drift pane");
  w.pascal("Vellio drift pane");
  w.code("dfpn");
  w.code("dfpn");
  // Reply type null, then an empty text and a zero 16-bit word before the direct parameter's type.
  w.code("null");
  w.pascal("");
  w.u16(0);
  w.code("#ImR");
  w.pascal("");
  w.u16(kOptional | kEnumerated | kChangesState);
  // 34 parameters, each its name, key, type, description and a zero 16-bit word.
  w.u16(std::size(kParameters));
  for (const Parameter& p : kParameters) {
    w.pascal(p.name);
    w.code(p.key);
    w.code(p.type);
    w.pascal(p.description);
    w.u16(0);
  }
  w.u16(0);  // classes
  w.u16(0);  // comparison operators
  w.u16(0);  // enumerations
  return w.bytes;
}

// --- The JSON copy of the registration -------------------------------------------------------

// An ordered JSON value; printed two blanks per level, each member and item on a line of its own,
// empty arrays as [].
struct Json {
  // The kind chooses which field holds the value: scalar for text, numbers and booleans (already
  // in printed form), items for arrays and objects.
  enum Kind { kText, kNumber, kBool, kArray, kObject } kind = kText;
  std::string scalar;
  std::vector<std::string> names;  // an object's member names, beside their values
  std::vector<Json> items;
};

Json text(const std::string& value) {
  return {Json::kText, value, {}, {}};
}
Json number(long long value) {
  return {Json::kNumber, std::to_string(value), {}, {}};
}
Json boolean(bool value) {
  return {Json::kBool, value ? "true" : "false", {}, {}};
}
Json array(std::vector<Json> items) {
  return {Json::kArray, {}, {}, std::move(items)};
}
// Splits the pairs into names and items at matching indexes and keeps their order, since the
// printed text is compared byte for byte.
Json object(std::vector<std::pair<std::string, Json>> members) {
  Json made{Json::kObject, {}, {}, {}};
  for (auto& [name, value] : members) {
    made.names.push_back(name);
    made.items.push_back(std::move(value));
  }
  return made;
}

// Appends value to out, indenting its members by 2*(depth+1) blanks and its closing bracket by
// 2*depth; {"a": [1]} at depth 0 prints as "{", then two blanks and "a": [, four blanks and 1, two
// blanks and "]", then "}". No newline follows the last bracket.
void print(const Json& value, int depth, std::string& out) {
  // Puts a backslash before quotes and backslashes; every other character is copied as it is.
  auto quoted = [](const std::string& s) {
    std::string q = "\"";
    for (const char c : s) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  };
  switch (value.kind) {
    case Json::kText:
      out += quoted(value.scalar);
      return;
    case Json::kNumber:
    case Json::kBool:
      out += value.scalar;
      return;
    case Json::kArray:
    case Json::kObject:
      break;
  }
  const bool isObject = value.kind == Json::kObject;
  // An empty array or object stays on one line, which is how Enumerations prints as [].
  if (value.items.empty()) {
    out += isObject ? "{}" : "[]";
    return;
  }
  out += isObject ? "{\n" : "[\n";
  for (std::size_t i = 0; i < value.items.size(); ++i) {
    out += std::string(2 * (depth + 1), ' ');
    if (isObject) out += quoted(value.names[i]) + ": ";
    print(value.items[i], depth + 1, out);
    // A comma follows every item but the last.
    out += i + 1 < value.items.size() ? ",\n" : "\n";
  }
  out += std::string(2 * depth, ' ') + (isObject ? "}" : "]");
}

// One FilterCaseInfo entry, the JSON side of kFilterCase (true, six members) and kCannotFilter
// (false, two members).
Json filterCase(bool filters) {
  if (!filters) {
    return object(
        {{"InputHandling", text("InCantFilter")}, {"OutputHandling", text("OutCantFilter")}});
  }
  return object({{"InputHandling", text("InStraightData")},
                 {"OutputHandling", text("OutStraightData")},
                 {"WriteOutsideSelection", boolean(true)},
                 {"FiltersLayerMasks", boolean(false)},
                 {"WorksWithBlankData", boolean(true)},
                 {"DontCopySourceToDestination", boolean(false)}});
}

// Builds the JSON copy of the registration and the terminology with the names, values and order
// the resource holds; the whole text is compared byte for byte, so member order, indentation and
// the final newline all count.
std::string expectedJson() {
  std::vector<std::pair<std::string, Json>> modes;
  for (const char* mode : {"Bitmap", "GrayScale", "IndexedColor", "RGBColor", "CMYKColor",
                           "HSLColor", "HSBColor", "Multichannel", "Duotone", "LABColor"}) {
    // Only RGBColor is marked true; every other mode is listed as false.
    modes.emplace_back(mode, boolean(std::string(mode) == "RGBColor"));
  }
  std::vector<Json> parameters;
  // One entry per kParameters row, in the order the terminology writes them.
  for (const Parameter& p : kParameters) {
    parameters.push_back(object({{"ParamName", text(p.name)},
                                 {"ParamKeyword", text(p.key)},
                                 {"ParamType", text(p.type)},
                                 {"ParamDescription", text(p.description)}}));
  }
  const Json event = object({
      {"EventName", text("drift pane")},
      {"EventDescription", text("Vellio drift pane")},
      {"ClassID", text("dfpn")},
      {"EventType", text("dfpn")},
      {"ReplyType", text("null")},
      {"DirectParamType", text("#ImR")},
      {"DirectParamFlagBits", object({{"DirectParamOptional", boolean(true)},
                                      {"ListOfItems", boolean(false)},
                                      {"Enumerated", boolean(true)},
                                      {"ChangesState", boolean(true)}})},
      {"Parameters", array(parameters)},
  });
  const Json suite = object({
      {"SuitName", text("DriftPane")},
      {"SuitID", text("dfpn")},
      {"SuitLevel", number(1)},
      {"SuitVersion", number(1)},
      {"SuitDescription", text("Vellio")},
      {"Events", array({event})},
      {"Enumerations", array({})},
  });
  const Json pipl = object({
      {"Kind", text("Filter")},
      {"Name", text("Vellio...")},
      {"Category", text("Vellio")},
      {"Version", number(4)},
      {"SubVersion", number(0)},
      {"ComponentVersionShortNum", number(1)},
      {"ComponentVersionMinorRevNum", number(0)},
      {"ComponentVersionDotRevNum", number(0)},
      {"ComponentName", text("Vellio")},
      {"CodeMacARM64", text("PluginMain")},
      {"CodeMacIntel64", text("PluginMain")},
      {"CodeEntryPointWin64", text("PluginMain")},
      {"NoAboutBox", boolean(true)},
      {"SupportedModes", object(modes)},
      {"EnableInfo", text(kEnable)},
      {"PlugInMaxSize", array({number(2000000), number(2000000)})},
      {"MonitorScalingAware", boolean(true)},
      {"FilterLayerSupport", boolean(true)},
      {"PositionDependent", boolean(true)},
      {"FilterCaseInfo",
       array({filterCase(true), filterCase(true), filterCase(false), filterCase(true),
              filterCase(true), filterCase(false), filterCase(false)})},
      {"HasTerminology",
       object(
           {{"ClassID", text("dfpn")}, {"EventID", text("dfpn")}, {"ScopeString", text(kScope)}})},
      {"Terminology", object({{"MajorVersion", number(1)},
                              {"MinorVersion", number(0)},
                              {"Language", number(0)},
                              {"ScriptCode", number(0)},
                              {"Suites", array({suite})}})},
  });
  std::string out;
  // The registration sits in a one-item PiPLs array of a top-level object; a newline after the
  // closing brace ends the text.
  print(object({{"PiPLs", array({pipl})}}), 0, out);
  return out + "\n";
}

// --- The version block ----------------------------------------------------------------------

const std::pair<std::string, std::string> kVersionStrings[] = {
    {"CompanyName", "Vellio"},          {"FileDescription", "Vellio filter for Adobe Photoshop"},
    {"FileVersion", "0.8.0"},           {"InternalName", "Vellio"},
    {"OriginalFilename", "Vellio.8bf"}, {"ProductName", "Vellio"},
    {"ProductVersion", "0.8.0"},
};

// Also compared with what GetFileVersionInfoW reports in VersionInfoReadsZeroEightZero, so the
// written block and the parsed one use the same values.
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kVosNtWindows32 = 0x00040004;
constexpr std::uint32_t kVftDll = 2;

// One node of a version block: its length, the value's length (in characters for text, in bytes
// for binary), its type (1 text, 0 binary) and its UTF-16 key, then the value and the children,
// each starting on a 4-byte boundary. A node's length ends with its last byte of content, so
// the padding in front of a following sibling belongs to no node's length.
Bytes versionNode(const std::string& key, bool isText, const Bytes& value,
                  std::uint16_t valueLength, const std::vector<Bytes>& children) {
  Writer w;
  // Stands in for the node's length until all content is in place.
  w.u16(0);
  w.u16(valueLength);
  w.u16(isText ? 1 : 0);
  for (const char c : key) w.u16(static_cast<unsigned char>(c));
  w.u16(0);
  // The header is 6 bytes plus the key and its terminator in UTF-16; for Translation that is 6 +
  // 12 * 2 = 30, aligned to 32, and the 4 value bytes make a node of 36.
  w.align4();
  w.bytes.insert(w.bytes.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    w.align4();
    w.bytes.insert(w.bytes.end(), child.begin(), child.end());
  }
  // Patched in little-endian order; only 16 bits fit, so a node must stay under 65536 bytes.
  w.bytes[0] = static_cast<std::uint8_t>(w.bytes.size() & 0xFF);
  w.bytes[1] = static_cast<std::uint8_t>(w.bytes.size() >> 8);
  return w.bytes;
}

// The root's value is the 52-byte fixed-info block of thirteen 32-bit words; its children are the
// string table for 040904b0 and the translation list.
Bytes expectedVersion() {
  Writer fixed;
  fixed.u32(kFixedInfoSignature);
  fixed.u32(0x00010000);   // structure version 1.0
  fixed.u32(0 << 16 | 8);  // file version 0.8.0.0
  fixed.u32(0 << 16 | 0);
  fixed.u32(0 << 16 | 8);  // product version 0.8.0.0
  fixed.u32(0 << 16 | 0);
  fixed.u32(0x3F);  // flags mask
  fixed.u32(0);     // flags
  fixed.u32(kVosNtWindows32);
  fixed.u32(kVftDll);
  fixed.u32(0);  // subtype
  fixed.u32(0);  // date
  fixed.u32(0);

  std::vector<Bytes> strings;
  for (const auto& [name, value] : kVersionStrings) {
    Writer utf16;
    // Each value in UTF-16 with a terminator; its value length counts characters with the
    // terminator, so "0.8.0" gives 6.
    for (const char c : value) utf16.u16(static_cast<unsigned char>(c));
    utf16.u16(0);
    strings.push_back(
        versionNode(name, true, utf16.bytes, static_cast<std::uint16_t>(value.size() + 1), {}));
  }
  Writer translation;
  translation.u16(0x0409);  // US English
  translation.u16(0x04B0);  // Unicode
  // Containers carry no value (length 0) and nest their children: the string table under
  // StringFileInfo, the translation under VarFileInfo.
  const Bytes stringTable = versionNode("040904b0", true, {}, 0, strings);
  const Bytes stringInfo = versionNode("StringFileInfo", true, {}, 0, {stringTable});
  // The one binary node: its value length is in bytes, one language and code page pair of 4 bytes.
  const Bytes var = versionNode("Translation", false, translation.bytes, 4, {});
  const Bytes varInfo = versionNode("VarFileInfo", true, {}, 0, {var});
  return versionNode("VS_VERSION_INFO", false, fixed.bytes,
                     static_cast<std::uint16_t>(fixed.bytes.size()), {stringInfo, varInfo});
}

// --- Tests ----------------------------------------------------------------------------------

struct ModuleFileTest : testing::Test {
  // Every test needs the module loaded; when it is not, the test stops here with the loader's
  // error message.
  void SetUp() override { ASSERT_NE(pluginEntry(), nullptr) << pluginLoadError(); }
};

}  // namespace

TEST_F(ModuleFileTest, ExportsPluginMainAloneAtOrdinalOne) {
  const ExportTable table = readExportTable();
  EXPECT_EQ(table.moduleName, "Vellio.8bf");
  EXPECT_EQ(table.ordinalBase, 1u);
  EXPECT_EQ(table.functionCount, 1u);
  ASSERT_EQ(table.names, std::vector<std::string>{"PluginMain"});
  ASSERT_EQ(table.nameOrdinals, std::vector<std::uint32_t>{1});
  // Asserted so that functions[0] below exists.
  ASSERT_EQ(table.functions.size(), 1u);
  // The loader resolves the name and the ordinal to the one function.
  EXPECT_EQ(exportByName("PluginMain"), table.functions[0]);
  EXPECT_EQ(exportByOrdinal(1), table.functions[0]);
  EXPECT_EQ(reinterpret_cast<const void*>(pluginEntry()), table.functions[0]);
  // No function has ordinal 2, so that lookup must fail.
  EXPECT_EQ(exportByOrdinal(2), nullptr);
}

TEST_F(ModuleFileTest, HoldsExactlyTheFourResourcesInUsEnglish) {
  // Types and names as refName writes them, numbers after "#" and texts as they are; type 16 with
  // name 1 is the version block read in the next test.
  std::vector<ResourceEntry> expected = {
      {"#16", "#1", kUsEnglish},
      {"AETE", "#16000", kUsEnglish},
      {"JSON", "JSON_PIPL", kUsEnglish},
      {"PIPL", "#16000", kUsEnglish},
  };
  std::vector<ResourceEntry> actual = listResources();
  auto byName = [](const ResourceEntry& a, const ResourceEntry& b) {
    return a.type != b.type ? a.type < b.type : a.name < b.name;
  };
  // Both lists sorted by type and then by name, so the loader's enumeration order does not matter.
  std::sort(actual.begin(), actual.end(), byName);
  std::sort(expected.begin(), expected.end(), byName);
  ASSERT_EQ(actual.size(), expected.size());
  // Fields compared one by one so that a failure names the field that differs.
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].type, expected[i].type);
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].language, expected[i].language);
  }
}

TEST_F(ModuleFileTest, ResourcesMatchTheirFormatsByteForByte) {
  struct Case {
    const char* what;
    ResourceRef type, name;
    Bytes expected;
  };
  const std::string json = expectedJson();
  // A text in a ResourceRef means lookup by name, an empty text lookup by number: PIPL and AETE
  // are named types with id 16000, and the version block is type 16 with id 1.
  const Case cases[] = {
      {"registration", {0, "PIPL"}, {16000, ""}, expectedPipl()},
      {"terminology", {0, "AETE"}, {16000, ""}, expectedTerminology()},
      {"JSON copy", {0, "JSON"}, {0, "JSON_PIPL"}, Bytes(json.begin(), json.end())},
      {"version block", {16, ""}, {1, ""}, expectedVersion()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Bytes> actual = readResource(c.type, c.name, kUsEnglish);
    ASSERT_TRUE(actual.has_value());
    // Compared as whole vectors, so a mismatch prints only the hexDiff summary and not every byte.
    EXPECT_TRUE(*actual == c.expected) << hexDiff(*actual, c.expected);
    if (std::string(c.what) == "JSON copy") {
      // For the JSON copy the texts are compared as well, so a failure shows the differing text.
      EXPECT_EQ(std::string(actual->begin(), actual->end()), json);
    }
  }
}

TEST_F(ModuleFileTest, VersionInfoReadsZeroEightZero) {
  std::vector<std::string> names;
  // Asks for every name in kVersionStrings in its order; readFileVersion leaves out names it
  // cannot find, so any missing string fails the last comparison.
  for (const auto& entry : kVersionStrings) names.push_back(entry.first);
  const std::optional<FileVersion> version = readFileVersion("040904b0", names);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->signature, kFixedInfoSignature);
  // High word 0 and low word 8 give 0.8, and the LS words of 0 give .0.0, as expectedVersion
  // writes them.
  EXPECT_EQ(version->fileVersionMS, 0x00000008u);
  EXPECT_EQ(version->fileVersionLS, 0u);
  EXPECT_EQ(version->productVersionMS, 0x00000008u);
  EXPECT_EQ(version->productVersionLS, 0u);
  EXPECT_EQ(version->flagsMask, 0x3Fu);
  EXPECT_EQ(version->flags, 0u);
  EXPECT_EQ(version->os, kVosNtWindows32);
  EXPECT_EQ(version->type, kVftDll);
  EXPECT_EQ(version->subtype, 0u);
  EXPECT_EQ(version->dateMS, 0u);
  EXPECT_EQ(version->dateLS, 0u);
  EXPECT_EQ(version->translation, (std::vector<std::uint16_t>{0x0409, 0x04B0}));
  EXPECT_EQ(version->strings, (std::vector<std::pair<std::string, std::string>>(
                                  std::begin(kVersionStrings), std::end(kVersionStrings))));
}
