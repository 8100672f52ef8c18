// Stand-in for the system's UTF-8 conversions in the native build, which only the tests use. It
// follows what Windows does with flags 0: unpaired surrogates and invalid sequences become U+FFFD,
// one per maximal invalid subpart (a truncated but so far valid sequence counts once; a byte that
// cannot start or continue anything counts alone).
#include "setup/utf.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void appendUtf8(std::string& out, char32_t c) {
  auto byte = [&out](char32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

// What a lead byte promises: how many continuation bytes follow, the range the first of them must
// lie in (which rules out overlong forms, surrogates and code points above U+10FFFF) and the
// payload bits of the lead byte itself. count 0: the byte cannot start a sequence.
struct Lead {
  int count;
  unsigned char low, high;
  char32_t bits;
};

Lead classify(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, b & 0x1Fu};
  if (b == 0xE0) return {2, 0xA0, 0xBF, 0};
  if (b == 0xED) return {2, 0x80, 0x9F, 0xD};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF, b & 0x0Fu};
  if (b == 0xF0) return {3, 0x90, 0xBF, 0};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF, b & 0x07u};
  if (b == 0xF4) return {3, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

}  // namespace

std::string wideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Negative wchar_t values wrap far above U+10FFFF and are replaced below.
    char32_t c = static_cast<char32_t>(text[i]);
    if (isHighSurrogate(c) && i + 1 < text.size()) {
      const char32_t low = static_cast<char32_t>(text[i + 1]);
      if (isLowSurrogate(low)) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    appendUtf8(out, c);
  }
  return out;
}

std::wstring utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    const Lead lead = classify(b);
    std::size_t j = i + 1;
    char32_t c = lead.bits;
    int taken = 0;
    for (; taken < lead.count && j < n; ++taken, ++j) {
      const auto next = static_cast<unsigned char>(text[j]);
      const unsigned char low = taken == 0 ? lead.low : 0x80;
      const unsigned char high = taken == 0 ? lead.high : 0xBF;
      if (next < low || next > high) break;
      c = (c << 6) | (next & 0x3Fu);
    }
    out += static_cast<wchar_t>(lead.count > 0 && taken == lead.count ? c : kReplacement);
    i = j;
  }
  return out;
}
