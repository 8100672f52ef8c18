#pragma once
// A JSON text with the whitespace between tokens removed, found by a plain scan: inside strings
// (an escaping backslash takes the next byte along) every byte stays, outside them space, tab,
// CR and LF go. Used as the expected output of writing back a parsed document.

#include <string>
#include <string_view>

inline std::string compactJson(std::string_view text) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '"') inString = true;
    out += c;
  }
  return out;
}
