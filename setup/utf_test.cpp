/*
 * Table tests for wideToUtf8 and utf8ToWide, plus a seeded round trip of valid UTF-8 through wide
 * text. The tables are written as UTF-16 code units and raw bytes, so the same expectations hold
 * whether wchar_t is 16 or 32 bits. In the invalid cases shown, each unpaired surrogate or invalid
 * sequence turns into one U+FFFD, and the text around it is kept.
 */
#include "setup/utf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Wide text from UTF-16 code units, so one table serves both widths of wchar_t.
std::wstring units(std::initializer_list<unsigned> list) {
  std::wstring text;
  // Each unit becomes one element, so a surrogate stays an element of its own even with 32-bit
  // wchar_t; the converters then read a valid pair as one code point.
  for (unsigned u : list) text += static_cast<wchar_t>(u);
  return text;
}

std::string bytes(std::initializer_list<unsigned> list) {
  std::string text;
  // Values above 0x7F become negative where char is signed; only the bit pattern matters to the
  // converters.
  for (unsigned b : list) text += static_cast<char>(b);
  return text;
}

}  // namespace

TEST(Utf, WideToUtf8) {
  struct Case {
    const char* name;
    std::wstring wide;
    std::string utf8;
  };
  // Each unpaired surrogate turns into the three bytes EF BF BD of U+FFFD, and so does each half
  // of a reversed pair. A letter after a lone high surrogate is still converted on its own.
  const Case cases[] = {
      {"empty", L"", ""},
      {"ASCII", L"abc", "abc"},
      {"NUL inside is converted, not an end", units({'a', 0, 'b'}), bytes({'a', 0, 'b'})},
      {"two bytes", units({0xE9}), bytes({0xC3, 0xA9})},
      {"three bytes", units({0x20AC}), bytes({0xE2, 0x82, 0xAC})},
      {"last of the BMP", units({0xFFFF}), bytes({0xEF, 0xBF, 0xBF})},
      {"surrogate pair", units({0xD83D, 0xDE00}), bytes({0xF0, 0x9F, 0x98, 0x80})},
      {"the platform's own literal", L"\U0001F600", bytes({0xF0, 0x9F, 0x98, 0x80})},
      {"last code point", units({0xDBFF, 0xDFFF}), bytes({0xF4, 0x8F, 0xBF, 0xBF})},
      {"lone high surrogate", units({0xD83D}), bytes({0xEF, 0xBF, 0xBD})},
      {"high surrogate before a letter", units({0xD83D, 'x'}), bytes({0xEF, 0xBF, 0xBD, 'x'})},
      {"lone low surrogate", units({'x', 0xDE00}), bytes({'x', 0xEF, 0xBF, 0xBD})},
      {"pair in the wrong order", units({0xDE00, 0xD83D}),
       bytes({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
  }
}

TEST(Utf, Utf8ToWide) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
  };
  // 0xC0 can only start an overlong form, so it counts as one invalid byte and the letters after
  // it are read normally. FF and FE start nothing and give one U+FFFD each.
  const Case cases[] = {
      {"empty", "", L""},
      {"ASCII", "abc", L"abc"},
      {"NUL inside is converted, not an end", bytes({'a', 0, 'b'}), units({'a', 0, 'b'})},
      {"two bytes", bytes({0xC3, 0xA9}), units({0xE9})},
      {"three bytes", bytes({0xE2, 0x82, 0xAC}), units({0x20AC})},
      {"four bytes", bytes({0xF0, 0x9F, 0x98, 0x80}), L"\U0001F600"},
      {"lone continuation byte", bytes({'a', 0x80, 'b'}), units({'a', 0xFFFD, 'b'})},
      {"bytes that start nothing", bytes({0xFF, 0xFE}), units({0xFFFD, 0xFFFD})},
      {"overlong form", bytes({0xC0, 'A', 'B'}), units({0xFFFD, 'A', 'B'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
  }
}

// Any valid UTF-8 text survives the trip through wide text byte for byte, whatever wchar_t's width.
TEST(Utf, ValidTextSurvivesTheRoundTrip) {
  // A fixed seed makes every run draw the same texts, so a failing round can be repeated.
  std::mt19937 random(20240531);
  // Code points near every length boundary and around the surrogate gap.
  const char32_t edges[] = {0x0,    0x7F,   0x80,    0x7FF,   0x800,   0xD7FF,
                            0xE000, 0xFFFD, 0x10000, 0x1F600, 0x10FFFF};
  for (int round = 0; round < 200; ++round) {
    std::string utf8;
    for (int i = 0; i < 12; ++i) {
      char32_t c = edges[random() % std::size(edges)];
      // Half of the picks are replaced by any code point below U+110000.
      if (random() % 2) c = static_cast<char32_t>(random() % 0x110000);
      // Surrogates cannot be encoded in valid UTF-8, so they are moved to U+E000, just past the
      // gap.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xE000;
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        // Encoded by hand rather than with wideToUtf8, so the expected bytes do not come from the
        // code under test.
        utf8 += bytes({0xC0 | (c >> 6), 0x80 | (c & 0x3F)});
      } else if (c < 0x10000) {
        utf8 += bytes({0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)});
      } else {
        utf8 += bytes({0xF0 | (c >> 18), 0x80 | ((c >> 12) & 0x3F), 0x80 | ((c >> 6) & 0x3F),
                       0x80 | (c & 0x3F)});
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    // Any code point that is lost, split or replaced on either leg changes the bytes and fails the
    // round.
    EXPECT_EQ(wideToUtf8(utf8ToWide(utf8)), utf8);
  }
}
