#include "setup/json.h"

#include <cstring>
#include <utility>

#include "setup/utf.h"

namespace {

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The classic locale's isalnum plus the three bytes numbers are made of; nothing from 0x80 up.
bool isScalarChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '+' || c == '.';
}

// Positions are 32-bit; a longer text (possible only in a 64-bit build) would wrap them.
bool positionsFit(const std::string& text) {
  return std::in_range<std::uint32_t>(text.size());
}

bool atEnd(const JsonParser& p) {
  return p.pos >= p.text.size();
}

void skipWhitespace(JsonParser& p) {
  while (!atEnd(p) && isWhitespace(p.text[p.pos])) ++p.pos;
}

// The body of an object or an array after its opening byte: elements separated by commas up to
// the closing byte, or the closing byte at once for an empty container.
template <class ParseElement>
bool parseElements(JsonParser& p, char close, ParseElement parseElement) {
  skipWhitespace(p);
  if (!atEnd(p) && p.text[p.pos] == close) {
    ++p.pos;
    return true;
  }
  for (;;) {
    if (!parseElement()) return false;
    skipWhitespace(p);
    if (atEnd(p)) return false;
    const char next = p.text[p.pos++];
    if (next == close) return true;
    if (next != ',') return false;
  }
}

bool parseObject(JsonParser& p, JsonValue& object, std::int32_t depth) {
  return parseElements(p, '}', [&] {
    skipWhitespace(p);
    JsonMember member;
    // Also where an unquoted key, a trailing comma and the end of the text fail.
    if (!scanJsonString(p, member.key)) return false;
    skipWhitespace(p);
    if (atEnd(p) || p.text[p.pos] != ':') return false;
    ++p.pos;
    if (!parseJsonValue(p, member.value, depth + 1)) return false;
    object.members.push_back(std::move(member));
    return true;
  });
}

bool parseArray(JsonParser& p, JsonValue& array, std::int32_t depth) {
  return parseElements(p, ']', [&] {
    JsonValue item;
    // A trailing comma fails here: "]" is no value.
    if (!parseJsonValue(p, item, depth + 1)) return false;
    array.items.push_back(std::move(item));
    return true;
  });
}

}  // namespace

bool parseJsonValue(JsonParser& parser, JsonValue& value, std::int32_t depth) {
  if (depth > kJsonMaxDepth) return false;  // bounds the recursion, before reading anything
  if (!positionsFit(parser.text)) return false;
  skipWhitespace(parser);
  if (atEnd(parser)) return false;  // an empty or all-blank text is no value
  switch (parser.text[parser.pos]) {
    case '{':
      value.kind = kObject;
      ++parser.pos;
      return parseObject(parser, value, depth);
    case '[':
      value.kind = kArray;
      ++parser.pos;
      return parseArray(parser, value, depth);
    case '"':
      value.kind = kString;
      return scanJsonString(parser, value.raw);
    default:
      break;
  }
  const std::uint32_t start = parser.pos;
  while (!atEnd(parser) && isScalarChar(parser.text[parser.pos])) ++parser.pos;
  if (parser.pos == start) return false;  // "}", "]", ",", ":", NUL and the like start nothing
  value.kind = kRaw;
  value.raw.assign(parser.text, start, parser.pos - start);
  return true;
}

bool scanJsonString(JsonParser& parser, std::string& token) {
  if (!positionsFit(parser.text)) return false;
  if (atEnd(parser) || parser.text[parser.pos] != '"') return false;
  const std::uint32_t start = parser.pos;
  std::uint32_t at = start + 1;
  const std::size_t size = parser.text.size();
  for (;;) {
    if (at >= size) return false;  // never closed, also when the last byte escapes nothing
    const char c = parser.text[at++];
    if (c == '"') break;
    if (c == '\\') {
      // The escaped byte is taken unseen, so \" does not end the token.
      if (at >= size) return false;
      ++at;
    }
  }
  token.assign(parser.text, start, at - start);
  parser.pos = at;
  return true;
}

const JsonValue* findJsonMember(const JsonValue& object, const char* name) {
  const std::size_t length = std::strlen(name);
  for (const JsonMember& member : object.members) {
    const std::string& key = member.key;
    if (key.size() == length + 2 && key.front() == '"' && key.back() == '"' &&
        key.compare(1, length, name) == 0) {
      return &member.value;
    }
  }
  return nullptr;
}

JsonValue* findJsonMember(JsonValue& object, const char* name) {
  return const_cast<JsonValue*>(findJsonMember(std::as_const(object), name));
}

std::string encodeJsonString(const std::wstring& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string utf8 = wideToUtf8(text);
  std::string token;
  token.reserve(utf8.size() + 2);
  token += '"';
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      token += '\\';
      token += c;
    } else if (b < 0x20) {
      token += "\\u00";
      token += kHex[b >> 4];
      token += kHex[b & 0xF];
    } else {
      token += c;
    }
  }
  token += '"';
  return token;
}

void writeJson(const JsonValue& value, std::string& out) {
  switch (value.kind) {
    case kRaw:
    case kString:
      out += value.raw;
      return;
    case kArray:
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        writeJson(value.items[i], out);
      }
      out += ']';
      return;
    case kObject:
      out += '{';
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ',';
        out += value.members[i].key;
        out += ':';
        writeJson(value.members[i].value, out);
      }
      out += '}';
      return;
  }
}
