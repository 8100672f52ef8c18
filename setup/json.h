#pragma once
// A JSON reader and writer that keeps every scalar token as the exact bytes it was read from, so
// a document that is read and written again comes out token for token as it was; only the
// whitespace between tokens is lost. Nothing is decoded or converted: keys are compared and values
// matched as raw text.
//
// Texts are narrow byte strings, UTF-8 by convention and never checked. Whitespace is exactly
// space, tab, CR and LF (not NUL, not form feed). Scalar characters are A-Z, a-z, 0-9, '-', '+'
// and '.'; any run of them is a bare token, unvalidated (01, 1.2.3, tru and NaN all pass).
// Strings keep both quotes and every escape as written; raw control bytes inside pass too.
//
// Depth counts containers: the root is at 0, the items and member values of a container at d are
// at d + 1, and a value deeper than kJsonMaxDepth fails the whole parse, which bounds the
// recursion whatever a file holds.

#include <cstdint>
#include <string>
#include <vector>

enum JsonKind : std::int32_t {
  kRaw = 0,     // bare token: raw holds the run of scalar characters
  kString = 1,  // raw holds the token from quote to quote, escapes as written
  kArray = 2,   // items in text order
  kObject = 3,  // members in text order, duplicate keys each in its place
};

struct JsonMember;

struct JsonValue {
  JsonKind kind = kRaw;
  std::string raw;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;
};

struct JsonMember {
  std::string key;  // the raw string token, quotes included: "plugins" is 9 bytes
  JsonValue value;
};

// The state of one parse; text must outlive the parser and stay unchanged meanwhile.
struct JsonParser {
  const std::string& text;
  std::uint32_t pos = 0;  // next byte to read
};

inline constexpr std::int32_t kJsonMaxDepth = 64;

// Parses one value at parser.pos (leading whitespace allowed) into value, which must be freshly
// made, and leaves pos just behind it; whitespace after the value is not consumed. On false the
// value and pos hold whatever was reached and the caller discards both.
bool parseJsonValue(JsonParser& parser, JsonValue& value, std::int32_t depth);

// Reads one string token that begins exactly at pos into token (quotes included) and leaves pos
// behind the closing quote. Fails on a missing opening quote or an unclosed string.
bool scanJsonString(JsonParser& parser, std::string& token);

// The value of the first member whose key is the quoted name, compared as raw bytes (so case and
// escapes matter), or null. Only members are looked at, so arrays and scalars never match. The
// pointer lives until the object's members change.
JsonValue* findJsonMember(JsonValue& object, const char* name);
const JsonValue* findJsonMember(const JsonValue& object, const char* name);

// The complete string token for text, in UTF-8: quote and backslash escaped with a backslash,
// bytes below 0x20 as \u00XX in lower-case hex, every other byte (DEL and non-ASCII included)
// as it is.
std::string encodeJsonString(const std::wstring& text);

// Appends the compact text of value: stored tokens, no whitespace, no line break at the end.
void writeJson(const JsonValue& value, std::string& out);
