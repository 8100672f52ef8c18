/*
 * Tests of the JSON reader and writer, mostly run through one parse helper that keeps the flag,
 * the tree and the stop position. Fixed tables cover accepted and refused texts, the tree's kinds
 * and raw tokens, the depth limit, string scanning, member lookup, string encoding and writing a
 * tree built in code. A seeded random generator then produces documents, and half of them get one
 * mutated byte. Every text the parser accepts must write back as its prefix up to the stop
 * position, compacted by compactJson.
 */
#include "setup/json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/json_compact.h"

namespace {

// The outcome of one parse. The position is kept even on failure, so a test can see where reading
// stopped.
struct Parsed {
  bool ok;
  JsonValue value;
  std::uint32_t pos;
};

// The depth argument lets the depth tests start the root deep, for example at 64, without building
// 64 levels of text.
Parsed parse(const std::string& text, std::int32_t depth = 0) {
  JsonParser parser{text};
  Parsed result{false, {}, 0};
  result.ok = parseJsonValue(parser, result.value, depth);
  result.pos = parser.pos;
  return result;
}

// Starts from an empty string because writeJson appends to what it is given.
std::string written(const JsonValue& value) {
  std::string out;
  writeJson(value, out);
  return out;
}

// The root is at depth 0, so with nestedArrays(65, "") the innermost empty array sits at depth 64,
// and with "1" inside, the 1 sits at depth 65.
std::string nestedArrays(int depth, const std::string& innermost) {
  return std::string(static_cast<std::size_t>(depth), '[') + innermost +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Each level adds {"a": and one closing brace, so nestedObjects(64, "{}") puts the innermost {} at
// depth 64.
std::string nestedObjects(int depth, const std::string& innermost) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  return text + innermost + std::string(static_cast<std::size_t>(depth), '}');
}

}  // namespace

TEST(Json, AcceptedTextsAreWrittenBackCompactly) {
  struct Case {
    const char* name;
    std::string text;
    std::string out;
    std::uint32_t pos;  // just behind the value, trailing whitespace not consumed
  };
  // The pos column counts bytes up to the end of the value. For " { } ", that is one blank, {, a
  // blank and }, giving 4, and the trailing blank stays unread. For "  -12.5e3  ", it is 2 + 7 =
  // 9.
  const Case cases[] = {
      {"empty object in blanks", " { } ", "{}", 4},
      {"empty array in blanks", " [ ] ", "[]", 4},
      {"all four blanks", "\t\r\n [\t1 ,\r\n2\n]\t", "[1,2]", 14},
      {"bare tokens kept unvalidated", R"({"x":01.50,"y":tru})", R"({"x":01.50,"y":tru})", 19},
      {"every scalar run", "[+5,-,.,NaN,1e5,-1.5E+10,1.2.3,yes,null]",
       "[+5,-,.,NaN,1e5,-1.5E+10,1.2.3,yes,null]", 40},
      {"bare root", "  -12.5e3  ", "-12.5e3", 9},
      {"string root", R"( "a b" )", R"("a b")", 6},
      {"whitespace inside strings stays", "{ \"a b\" : \" c\td \" }", "{\"a b\":\" c\td \"}", 19},
      {"raw line feed, escaped quote, backslash-q", "[\"l\nf \\\" \\q\"]", "[\"l\nf \\\" \\q\"]",
       13},
      {"raw NUL and high bytes inside a string", std::string("[\"\0\xC3\xA9\xFF\"]", 8),
       std::string("[\"\0\xC3\xA9\xFF\"]", 8), 8},
      {"malformed escapes pass", R"(["\u12", "\x"])", R"(["\u12","\x"])", 14},
      {"duplicate keys both kept", R"({"k":1,"k":2})", R"({"k":1,"k":2})", 13},
      {"form feed after the value is not consumed", "{}\f", "{}", 2},
      {"NUL after the value ends it", std::string("{}\0x", 4), "{}", 2},
      {"a run stops at the first other byte", "12}", "12", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = parse(c.text);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(written(p.value), c.out);
    EXPECT_EQ(p.pos, c.pos);
  }
}

TEST(Json, MalformedTextsFail) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text fails at some step. In "[1_2]", the run "1" stops at _, and the array then needs ,
  // or ] but finds _.
  const Case cases[] = {
      {"empty", ""},
      {"blanks only", " \t\r\n "},
      {"form feed is no blank", "\f{}"},
      {"NUL is no blank", std::string("\0{}", 3)},
      {"trailing comma in object", R"({"a":1,})"},
      {"trailing comma in array", "[1,]"},
      {"unquoted key", "{a:1}"},
      {"missing colon", R"({"a" 1})"},
      {"missing comma", "[1 2]"},
      {"missing value", R"({"a":})"},
      {"leading comma", "[,1]"},
      {"unclosed object", R"({"a":1)"},
      {"unclosed array", "[1"},
      {"unclosed after blanks", "[1 "},
      {"string whose only closing quote is escaped", R"("abc\")"},
      {"string ending in an escaping backslash", "\"abc\\"},
      {"closing bracket", "]"},
      {"colon", ":"},
      {"byte outside the scalar characters", "[1_2]"},
      {"non-ASCII is no scalar character", "[\xC3\xA9]"},
      {"key that is not a string", "{1:2}"},
      {"wrong closing bracket", "[1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse(c.text).ok);
  }
}

TEST(Json, TreeHoldsKindsRawTokensAndOrder) {
  // Keys keep their quotes, members and items stay in text order, and containers leave raw empty.
  const Parsed p = parse(R"({"b":[1,"s",{}],"a":null})");
  ASSERT_TRUE(p.ok);
  const JsonValue& root = p.value;
  EXPECT_EQ(root.kind, kObject);
  EXPECT_TRUE(root.raw.empty());
  ASSERT_EQ(root.members.size(), 2u);
  EXPECT_EQ(root.members[0].key, "\"b\"");
  EXPECT_EQ(root.members[1].key, "\"a\"");
  const JsonValue& list = root.members[0].value;
  EXPECT_EQ(list.kind, kArray);
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].kind, kRaw);
  EXPECT_EQ(list.items[0].raw, "1");
  EXPECT_EQ(list.items[1].kind, kString);
  EXPECT_EQ(list.items[1].raw, "\"s\"");
  EXPECT_EQ(list.items[2].kind, kObject);
  EXPECT_TRUE(list.items[2].members.empty());
  EXPECT_EQ(root.members[1].value.kind, kRaw);
  EXPECT_EQ(root.members[1].value.raw, "null");
}

TEST(Json, DepthCountsContainersUpTo64) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t depth;  // of the root
    bool ok;
  };
  // "[]" at 64 passes because an empty container closes before any element is parsed, while "[1]"
  // at 64 parses its 1 at depth 65, which is past kJsonMaxDepth.
  const Case cases[] = {
      {"innermost empty array at depth 64", nestedArrays(65, ""), 0, true},
      {"a value at depth 65", nestedArrays(65, "1"), 0, false},
      {"an empty array at depth 65", nestedArrays(66, ""), 0, false},
      {"objects count alike", nestedObjects(64, "{}"), 0, true},
      {"objects one deeper", nestedObjects(64, R"({"b":1})"), 0, false},
      {"scalar at the deepest depth", "7", 64, true},
      {"scalar past it", "7", 65, false},
      {"empty container at the deepest depth", "[]", 64, true},
      {"one element past it", "[1]", 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text, c.depth).ok, c.ok);
  }
  // Too deep fails before anything is read.
  EXPECT_EQ(parse("  7", 65).pos, 0u);
}

TEST(Json, ScanStringTakesOneTokenFromExactlyThere) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t start;
    bool ok;
    std::string token;
    std::uint32_t pos;
  };
  const Case cases[] = {
      {"plain", R"("ab"x)", 0, true, R"("ab")", 4},
      {"from the middle", R"(x "a\"b" y)", 2, true, R"("a\"b")", 8},
      {"escaped backslash then the end", R"("a\\")", 0, true, R"("a\\")", 5},
      {"no whitespace is skipped", R"( "a")", 0, false, "", 0},
      {"not a quote", "ab", 0, false, "", 0},
      {"at the end", R"("a")", 3, false, "", 3},
      {"unclosed", R"("ab)", 0, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser starts at the case's start position, not at 0, to show that scanning begins
    // exactly there.
    JsonParser parser{c.text, c.start};
    // Because the token starts non-empty, a success has to replace it and not append, or the
    // comparison fails.
    std::string token = "unchanged";
    EXPECT_EQ(scanJsonString(parser, token), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(parser.pos, c.pos);
  }
}

TEST(Json, FindMemberMatchesTheRawKeyOfTheFirstMember) {
  Parsed p = parse(R"({"Name":0,"name":1,"name":2,"n\u0061me":3,"":4})");
  ASSERT_TRUE(p.ok);
  struct Case {
    const char* name;
    const char* raw;  // null: not found
  };
  // Lookup compares lengths first. "nam" gives 3 + 2 = 5 against 6 for "name", and "" matches the
  // 2-byte key "" since 0 + 2 = 2 and both bytes are quotes.
  const Case cases[] = {
      {"name", "1"},        // the first of the duplicates
      {"Name", "0"},        // case-sensitive
      {"nAme", nullptr},    //
      {"n\\u0061me", "3"},  // escapes match only as written
      {"", "4"},           {"nam", nullptr}, {"names", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonValue* found = findJsonMember(p.value, c.name);
    if (!c.raw) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->raw, c.raw);
  }
  // The pointer leads into the object, so a change through it is a change of the document.
  findJsonMember(p.value, "name")->raw = "9";
  EXPECT_EQ(written(p.value), R"({"Name":0,"name":9,"name":2,"n\u0061me":3,"":4})");

  // An array root has no members, so even an object inside it is not searched.
  Parsed array = parse(R"([{"name":1}])");
  EXPECT_EQ(findJsonMember(array.value, "name"), nullptr);
}

TEST(Json, EncodeStringEscapesQuoteBackslashAndControlBytesOnly) {
  struct Case {
    const char* name;
    std::wstring text;
    std::string token;
  };
  const Case cases[] = {
      {"empty", L"", R"("")"},
      {"quote, backslash, tab, e-acute", L"\"\\\t\u00e9", "\"\\\"\\\\\\u0009\xC3\xA9\""},
      {"line feed", L"\n", R"("\u000a")"},
      {"lowest and highest control bytes", std::wstring(L"\0\x1f", 2), R"("\u0000\u001f")"},
      {"blank, slash and DEL stay", L" /\x7f", "\" /\x7f\""},
      {"outside the BMP as plain UTF-8", L"\U0001F600", "\"\xF0\x9F\x98\x80\""},
      {"unpaired surrogate", std::wstring(1, static_cast<wchar_t>(0xDC00)), "\"\xEF\xBF\xBD\""},
      {"path with backslashes", L"a\\b", R"("a\\b")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string token = encodeJsonString(c.text);
    EXPECT_EQ(token, c.token);
    // It reads back as one string token equal to itself.
    JsonParser parser{token};
    std::string scanned;
    EXPECT_TRUE(scanJsonString(parser, scanned));
    EXPECT_EQ(scanned, token);
  }
}

TEST(Json, WriteTreeMadeInCode) {
  // The brace order is kind, raw, items, members. Keys are given with their quotes because they
  // are stored as raw tokens.
  JsonValue root{kObject, {}, {}, {}};
  JsonValue list{kArray, {}, {}, {}};
  list.items.push_back(JsonValue{kRaw, "true", {}, {}});
  list.items.push_back(JsonValue{kArray, {}, {}, {}});
  list.items.push_back(JsonValue{kString, encodeJsonString(L"x y"), {}, {}});
  root.members.push_back({"\"list\"", list});
  root.members.push_back({"\"empty\"", JsonValue{kObject, {}, {}, {}}});
  EXPECT_EQ(written(root), R"({"list":[true,[],"x y"],"empty":{}})");

  std::string out = "kept:";
  writeJson(JsonValue{kRaw, "1", {}, {}}, out);
  EXPECT_EQ(out, "kept:1");  // appends
}

namespace {

// A random document in the model's grammar, with random blanks between tokens and the odd
// escape, raw control byte or unvalidated bare token inside.
struct DocumentMaker {
  // It is seeded by the caller, so each run generates the same documents.
  std::mt19937 random;

  // A value from 0 to n - 1, so n must be positive.
  int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

  std::string blanks() {
    static const char kBlanks[] = " \t\r\n";
    std::string s;
    // In three calls out of four this yields nothing, and otherwise 0 to 3 blanks.
    for (int n = pick(4) == 0 ? pick(4) : 0; n > 0; --n) s += kBlanks[pick(4)];
    return s;
  }

  std::string string() {
    // The pieces include escaped quotes and backslashes, raw tab and line feed, and structural
    // bytes, so the scanner must treat them all as string content.
    static const std::string kPieces[] = {"a",  " ",        "\\\"", "\\\\", "\\n", "\\u00e9", "\t",
                                          "\n", "\xC3\xA9", "\\q",  "{",    "]",   ",",       ":"};
    std::string s = "\"";
    for (int n = pick(5); n > 0; --n) s += kPieces[pick(static_cast<int>(std::size(kPieces)))];
    return s + "\"";
  }

  std::string value(int depth) {
    static const std::string kBare[] = {"0", "-1.5e+3", "true", "false", "null", "01", "tru", "."};
    // From depth 6 on, only kinds 0 and 1 (bare token, string) are picked, which keeps nesting far
    // below the depth limit. Otherwise kinds 2 and 3 give arrays and objects of 0 to 3 elements.
    const int kind = depth >= 6 ? pick(2) : pick(4);
    if (kind == 0) return kBare[pick(static_cast<int>(std::size(kBare)))];
    if (kind == 1) return string();
    const bool object = kind == 3;
    std::string s = object ? "{" : "[";
    const int n = pick(4);
    for (int i = 0; i < n; ++i) {
      // Blanks go before each comma and around each colon, so whitespace shows up at every place
      // the grammar allows it.
      if (i > 0) s += blanks() + ",";
      s += blanks();
      if (object) s += string() + blanks() + ":" + blanks();
      s += value(depth + 1);
    }
    return s + blanks() + (object ? "}" : "]");
  }
};

}  // namespace

// Whatever text the parser accepts, writing it back gives that text without the whitespace
// between tokens. Random documents check it, and so do random mutations of them, which the
// parser may accept or refuse.
TEST(Json, WriteBackIsTheTextWithoutBlanksBetweenTokens) {
  DocumentMaker maker{std::mt19937(7)};
  // The explicit length keeps the embedded NUL, which, like the other bytes, either shapes the
  // structure or ends a scalar run.
  const std::string kBytes = std::string("{}[]\",:\\ \n\0x1.-", 16);
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = maker.blanks() + maker.value(0);
    // The parse is expected to stop here, before the trailing blanks added next.
    const std::size_t valueEnd = text.size();
    text += maker.blanks();
    // Odd rounds overwrite one random byte, which may land on the same byte and leave the text as
    // it was.
    const bool mutate = round % 2 == 1;
    if (mutate)
      text[static_cast<std::size_t>(maker.pick(static_cast<int>(text.size())))] =
          kBytes[static_cast<std::size_t>(maker.pick(static_cast<int>(kBytes.size())))];
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << text);
    const Parsed p = parse(text);
    // Only unmutated documents are sure to parse, and they must stop exactly at the end of the
    // value.
    if (!mutate) {
      ASSERT_TRUE(p.ok);
      EXPECT_EQ(p.pos, valueEnd);
    }
    if (!p.ok) continue;
    ++accepted;
    // Only the prefix up to the stop position is compared, because trailing blanks or bytes after
    // a mutation are never consumed.
    EXPECT_EQ(written(p.value), compactJson(std::string_view(text).substr(0, p.pos)));
  }
  // All 1000 unmutated rounds are accepted, so this bound also needs more than 200 of the 1000
  // mutated ones to be accepted.
  EXPECT_GT(accepted, 1200);  // the mutations left plenty of accepted texts
}

TEST(Json, IndentedFileComesBackOnOneLine) {
  // CRLF line ends and indentation disappear, while the double blank inside "A  b" and the bare
  // token 1.50E+2 come back as written.
  const std::string file =
      "{\r\n"
      "    \"plugins\": [\r\n"
      "        {\r\n"
      "            \"name\": \"A  b\",\r\n"
      "            \"n\": 1.50E+2\r\n"
      "        }\r\n"
      "    ]\r\n"
      "}\r\n";
  const Parsed p = parse(file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(written(p.value), R"({"plugins":[{"name":"A  b","n":1.50E+2}]})");
}
