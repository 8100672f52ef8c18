#include "renderer/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/failing_allocation.h"

namespace {

struct ShapeSummary {
  ShapeOp op;
  std::vector<std::size_t> ringSizes;
};

std::vector<ShapeSummary> summarize(const std::vector<Shape>& shapes) {
  std::vector<ShapeSummary> result;
  for (const Shape& shape : shapes) {
    ShapeSummary summary{shape.op, {}};
    for (const Ring& ring : shape.rings) summary.ringSizes.push_back(ring.size());
    result.push_back(summary);
  }
  return result;
}

std::string describe(const std::vector<ShapeSummary>& shapes) {
  std::ostringstream out;
  for (const ShapeSummary& shape : shapes) {
    out << "{op " << shape.op << ":";
    for (std::size_t size : shape.ringSizes) out << " " << size;
    out << "} ";
  }
  return out.str();
}

// A decimal-comma locale made in code, so the test needs no locale installed on the machine.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

struct GlobalLocale {
  std::locale previous;
  explicit GlobalLocale(const std::locale& next) : previous(std::locale::global(next)) {}
  ~GlobalLocale() { std::locale::global(previous); }
};

}  // namespace

TEST(Outline, CommandsMakeShapesAndRings) {
  struct Case {
    std::string text;
    std::vector<ShapeSummary> expected;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      // Nothing that makes a ring.
      {"", {}},
      {"  \n\t \r\n \v\f ", {}},
      {"M 0 0 L 10 0", {}},
      {"X 1 2 3", {}},
      {"m 0 0 l 10 0 l 10 10", {}},  // commands are upper case only
      {"MM 0 0 LL 10 0 LL 10 10", {}},
      // Polygons.
      {"M 0 0 L 10 0 L 10 10", {{kUnion, {3}}}},
      {"L 0 0 L 10 0 L 10 10", {{kUnion, {3}}}},  // points may start without M
      {"M 0 0 L 10 0 L 10 10 M 20 20 L 30 20 L 30 30", {{kUnion, {3, 3}}}},
      {"M 0 0 L 10 0 L 10 10 Z L 1 1 L 2 2", {{kUnion, {3}}}},  // two points after Z dropped
      {"M 0 0 L 1 0 L 1 1 L 0 1 M 5 5 L 6 6 M 7 7 L 8 8 L 9 7", {{kUnion, {4, 3}}}},
      {"M 0 0 7 L 10 0 junk L 10 10", {{kUnion, {3}}}},  // stray tokens skipped
      {"M 0 0" + nul + " L 10 0 " + nul + " L 10 10", {{kUnion, {3}}}},
      // Rounded rectangles and ellipses: 4 arcs of n + 1 points, one arc of n + 1.
      {"R 0 0 100 50 10", {{kUnion, {36}}}},
      {"R 0 0 100 50 80", {{kUnion, {84}}}},  // radius held to 25: n = 20
      {"R 0 0 100 50 -3", {{kUnion, {20}}}},
      {"E 50 50 10 20", {{kUnion, {64}}}},
      {"E 0 0 0 0", {{kUnion, {5}}}},
      // The last corner's sweep is one unit in the last place above a quarter turn; at this
      // radius that gives it 11 segments where the other corners have 10.
      {"R 0 0 100 100 12.732395447351641", {{kUnion, {45}}}},
      {"M 0 0 L 5 0 L 5 5 R 0 0 10 10 2 L 1 1", {{kUnion, {3, 20}}}},
      // Shapes and their operations.
      {"O sub R 0 0 10 10 2", {{kSubtract, {20}}}},
      {"O int R 0 0 10 10 2", {{kIntersect, {20}}}},
      {"O sub O xor R 0 0 10 10 2", {{kXor, {20}}}},
      {"O SUB R 0 0 10 10 2", {{kUnion, {20}}}},
      {"O subx R 0 0 10 10 2", {{kUnion, {20}}}},
      {"R 0 0 10 10 2 O xor E 5 5 3 3", {{kUnion, {20}}, {kXor, {11}}}},
      {"R 0 0 10 10 2 O xor", {{kUnion, {20}}}},  // the empty last shape is dropped
      {"R 0 0 10 10 2 O sub O int E 5 5 3 3 O xor", {{kUnion, {20}}, {kIntersect, {11}}}},
      {"M 0 0 L 1 0 L 1 1 O sub L 2 2 L 3 2 L 3 3", {{kUnion, {3}}, {kSubtract, {3}}}},
      // O takes the next token as its word even when it is a command letter.
      {"O M 0 0 L 10 0 L 10 10 L 0 10", {{kUnion, {3}}}},
      {"O R 0 0 10 10 2 E 5 5 3 3", {{kUnion, {11}}}},
      // Number failure: the command runs with zeros, then parsing stops.
      {"M 0 0 L 10 0 L 10 10 L 0", {{kUnion, {4}}}},
      {"M 0 0 L 10 0 L 10 abc L 5 5", {{kUnion, {3}}}},
      {"M 0 0 L 10 0 L 10 10 M 5", {{kUnion, {3}}}},
      {"M 0 0 L 10 0 L 10 10 L 1e400 7 L 3 3", {{kUnion, {4}}}},
      {"R 0 0 10 10 2 R 1 2 x 4 5 E 5 5 3 3", {{kUnion, {20, 20}}}},
      {"R 0 0 10 10 2 O sub E 5 5 3 E 5 5 3 3", {{kUnion, {20}}, {kSubtract, {11}}}},
      // Extreme numbers neither fail nor blow up the point count.
      {"R 0 0 1e300 1e300 1e300", {{kUnion, {20}}}},
      {"R 0 0 10 10 1e300", {{kUnion, {20}}}},
      {"R -1e300 -1e300 2e300 2e300 1e299", {{kUnion, {20}}}},
      {"E 0 0 1e300 1e-300", {{kUnion, {5}}}},
      {"R 1.7e308 1.7e308 1.7e308 1.7e308 1e307", {{kUnion, {20}}}},
      {"M 1e-300 0 L 0 1e-300 L -1e-300 -1e-300", {{kUnion, {3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    const std::vector<ShapeSummary> got = summarize(parseOutline(c.text));
    EXPECT_EQ(describe(got), describe(c.expected));
  }
}

TEST(Outline, PolygonPointsAreReadExactly) {
  struct Case {
    std::string text;
    Ring expected;
  };
  const Case cases[] = {
      {"M 0 0 L 10 0 L 10 10 L 0", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
      {"M 0 0 L 10 0 L 10 abc L 5 5", {{0, 0}, {10, 0}, {10, 0}}},
      {"M 0 0 L 10 0 L 10 10 L 1e400 7 L 3 3", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
      {std::string("M 0 0 L 10 0 L 10") + '\0' + " 10 L 5 5", {{0, 0}, {10, 0}, {10, 0}}},
      {"M 1.5 -2 L +3 4e1 L .5 1E-1", {{1.5, -2}, {3, 40}, {0.5, 0.1}}},
      {"M\t1e-300\n0\rL 0 1e300 L -2.5e-3 -0", {{1e-300, 0}, {0, 1e300}, {-2.5e-3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    const std::vector<Shape> shapes = parseOutline(c.text);
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(shapes[0].rings.size(), 1u);
    const Ring& ring = shapes[0].rings[0];
    ASSERT_EQ(ring.size(), c.expected.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
      EXPECT_EQ(ring[i].x, c.expected[i].x) << "point " << i;
      EXPECT_EQ(ring[i].y, c.expected[i].y) << "point " << i;
    }
  }
}

TEST(Outline, ArcPointsLieOnTheirCorners) {
  struct Case {
    std::string text;
    std::size_t index;
    PointD expected;
  };
  const double kTolerance = 1e-9;
  const Case cases[] = {
      // Rounded rectangle: arcs start at the top right and run clockwise.
      {"R 0 0 100 50 10", 0, {90, 0}},
      {"R 0 0 100 50 10", 8, {100, 10}},  // end of the first arc (n = 8)
      {"R 0 0 100 50 10", 9, {100, 40}},  // start of the second
      {"R 0 0 100 50 10", 17, {90, 50}},
      {"R 0 0 100 50 10", 18, {10, 50}},
      {"R 0 0 100 50 10", 26, {0, 40}},
      {"R 0 0 100 50 10", 27, {0, 10}},
      {"R 0 0 100 50 10", 35, {10, 0}},
      {"R 0 0 100 50 80", 0, {75, 0}},
      {"R 0 0 100 50 80", 20, {100, 25}},
      {"R 10 20 100 50 0", 0, {110, 20}},  // radius 0: five points on each corner
      {"R 10 20 100 50 0", 4, {110, 20}},
      {"R 10 20 100 50 0", 5, {110, 70}},
      {"R 10 20 100 50 0", 19, {10, 20}},
      // Ellipse: from angle 0, i.e. the rightmost point, clockwise on screen.
      {"E 50 50 10 20", 0, {60, 50}},
      {"E 50 50 10 20", 63, {60, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " point " << c.index);
    const std::vector<Shape> shapes = parseOutline(c.text);
    ASSERT_EQ(shapes.size(), 1u);
    const Ring& ring = shapes[0].rings.at(0);
    ASSERT_LT(c.index, ring.size());
    EXPECT_NEAR(ring[c.index].x, c.expected.x, kTolerance);
    EXPECT_NEAR(ring[c.index].y, c.expected.y, kTolerance);
  }
}

TEST(Outline, ArcsUseTheShortenedPi) {
  // Half way round a tall ellipse the angle is kPi; sin(kPi) is about 3.2e-15 where sin of
  // the full-precision pi is about 1.2e-16, so with a radius of 1000 the two differ by 3e-12.
  const std::vector<Shape> shapes = parseOutline("E 0 0 10 1000");
  ASSERT_EQ(shapes.size(), 1u);
  const Ring& ring = shapes[0].rings[0];
  ASSERT_EQ(ring.size(), 3143u);  // n = ceil(1000 * 2 * kPi * 0.5) = 3142
  EXPECT_NEAR(ring[1571].y, 3.2e-12, 0.6e-12);
  EXPECT_NEAR(ring[1571].x, -10, 1e-12);
}

TEST(Outline, ArcSegmentCountFollowsArcLength) {
  struct Case {
    double radius, sweep;
    std::int32_t segments;
  };
  const Case cases[] = {
      {10, kPi / 2, 8},     {20, 2 * kPi, 63}, {4, 2, 4},       {5, 2, 5},
      {0, kPi, 4},          {-5, kPi, 4},      {1e300, kPi, 4}, {2147483647, 2, 2147483647},
      {2147483648.0, 2, 4}, {INFINITY, 1, 4},  {NAN, 1, 4},     {1, NAN, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " sweep " << c.sweep);
    EXPECT_EQ(arcSegments(c.radius, c.sweep), c.segments);
  }
}

TEST(Outline, NumbersIgnoreTheGlobalLocale) {
  const GlobalLocale comma(std::locale(std::locale::classic(), new CommaDecimal));
  std::ostringstream check;  // the global locale is really in force for new streams
  check << 1234.5;
  ASSERT_EQ(check.str(), "1.234,5");

  const std::vector<Shape> shapes = parseOutline("R 0.5 0.5 10.5 10.5 2.5");
  ASSERT_EQ(shapes.size(), 1u);
  const Ring& ring = shapes[0].rings.at(0);
  ASSERT_EQ(ring.size(), 20u);
  EXPECT_NEAR(ring[0].x, 8.5, 1e-12);  // x + w - r
  EXPECT_NEAR(ring[0].y, 0.5, 1e-12);
  EXPECT_NEAR(ring[10].x, 3.0, 1e-12);  // bottom left corner, centre (x + r, y + h - r)
  EXPECT_NEAR(ring[10].y, 11.0, 1e-12);
}

TEST(Outline, LargeTextsParseCompletely) {
  // A long polyline: one ring of many points.
  std::string polyline = "M 0 0";
  const int points = 300000;
  for (int i = 1; i < points; ++i) {
    polyline += " L " + std::to_string(i % 1000) + " " + std::to_string(i / 1000);
  }
  std::vector<Shape> shapes = parseOutline(polyline);
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].rings.size(), 1u);
  EXPECT_EQ(shapes[0].rings[0].size(), static_cast<std::size_t>(points));
  EXPECT_EQ(shapes[0].rings[0].back().x, (points - 1) % 1000);

  // Very many rings and shapes.
  std::string rings;
  for (int i = 0; i < 50000; ++i)
    rings += i % 100 == 99 ? "O xor E 1 2 3 4 " : "M 0 0 L 1 0 L 1 1 ";
  shapes = parseOutline(rings);
  ASSERT_EQ(shapes.size(), 501u);
  EXPECT_EQ(shapes[0].rings.size(), 99u);
  EXPECT_EQ(shapes[1].op, kXor);
  EXPECT_EQ(shapes[1].rings.size(), 100u);  // the ellipse, then 99 triangles

  // A million tokens that are not commands.
  std::string junk;
  for (int i = 0; i < 1000000; ++i) junk += "x ";
  EXPECT_TRUE(parseOutline(junk).empty());
}

// The stream that reads the text catches what its reads throw; an allocation failure must still
// leave the parser, not end the text early as if a number were unreadable.
TEST(Outline, AllocationFailureLeavesTheParserAtEveryStep) {
  // Every kind of read: a long fraction and exponent, the word of O, numbers of every command.
  const std::string text =
      "M 0.12345678901234567890123456789 0 L 10 0 L 10 1.5e1 Z O xor R 0 0 100 50 10 "
      "O sub E 50 50 10 20 M 5 5 L 6 5 L 6 6";
  const std::vector<Shape> expected = parseOutline(text);
  ASSERT_EQ(describe(summarize(expected)), "{op 0: 3} {op 3: 36} {op 1: 64 3} ");

  int failures = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " failed");
    std::vector<Shape> shapes;
    bool threw = false;
    failAllocationAfter(k);
    try {
      shapes = parseOutline(text);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool reached = !allocationFailurePending();
    stopFailingAllocations();
    if (!reached) break;
    if (threw) {
      ++failures;
      continue;
    }
    // An allocation whose failure the parser absorbs must not have changed what it read.
    ASSERT_EQ(describe(summarize(shapes)), describe(summarize(expected)));
    EXPECT_EQ(shapes[0].rings[0][0].x, expected[0].rings[0][0].x);
    EXPECT_EQ(shapes.back().rings.back().back().y, 6);
  }
  EXPECT_GT(failures, 5);
}

// Numbers are read as the stream's formatted input of a double reads them in the classic locale:
// the same characters taken, the same failures and the same doubles to the bit.
TEST(Outline, NumbersReadAsTheStreamReadsThem) {
  const char* const numbers[] = {
      "0",
      "-0",
      "+7",
      "007.50",
      ".5",
      "5.",
      "-.25",
      "1e3",
      "1E-3",
      "2.5e+2",
      "1e",
      "1e+",
      "-",
      "+",
      ".",
      "+-1",
      "1.2.3",
      "0.1",
      "1e-310",
      "4.9e-324",
      "2e-324",
      "-1e-400",
      "1e400",
      "-1e309",
      "1.7976931348623157e308",
      "123456789012345678901234567890",
      "0.30000000000000004",
      "1e-0",
      "0x10",
      "inf",
      "nan",
      "10Z",
      "3e5e",
  };
  for (const char* number : numbers) {
    SCOPED_TRACE(number);
    std::istringstream stream(std::string(number) + " 0");
    stream.imbue(std::locale::classic());
    double expected = 0;
    const bool readable = static_cast<bool>(stream >> expected);

    // A number that fails ends parsing with itself and the rest of its command at 0.
    const std::vector<Shape> shapes =
        parseOutline("M 5 5 L 0 1 L " + std::string(number) + " 0 L 1 1 L 2 2");
    ASSERT_EQ(shapes.size(), 1u);
    const Ring& ring = shapes[0].rings.at(0);
    if (!readable) {
      ASSERT_EQ(ring.size(), 3u);
      EXPECT_EQ(ring[2].x, 0);
      EXPECT_EQ(ring[2].y, 0);
      continue;
    }
    std::string rest;
    stream.clear();
    stream >> rest;
    if (rest != "0") continue;  // glued characters: left to the runtime, not compared
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(std::signbit(ring[2].x), std::signbit(expected));
    EXPECT_EQ(ring[2].x, expected);
  }
}
