#pragma once
// Text conversions between the setup tool's wide strings and UTF-8, used for the log and for
// JSON. Both are length-counted (a NUL inside the text converts like any other character) and
// never fail: an unpaired surrogate and every invalid UTF-8 sequence become U+FFFD, and a text
// the system refuses to convert (longer than an int can count) gives an empty result.
//
// wchar_t is a UTF-16 code unit on Windows. The native build (tests only) has 32-bit wchar_t:
// there a wide string holds one code point per element, as the platform's own wide strings do,
// and a valid surrogate pair is also read as one code point, so tables written as UTF-16 code
// units convert the same on both; utf8ToWide gives one element per code point there.

#include <string>

std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);
