/*
 * Checks the start job's region arithmetic against fixed expectations: the default outline text
 * under a foreign global locale, bounding boxes that skip non-number coordinates, margins from the
 * blur and reach parameters, work and opaque-output regions clipped to a 400 x 300 filter
 * rectangle, draft factors and coverage keys. Table-driven tests name each case with SCOPED_TRACE,
 * so a failure shows which row broke.
 */
#include "filter/work_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kIntMax = std::numeric_limits<int>::max();

// A decimal comma and digit grouping: what a host's global locale might hold.
struct CommaPunct : std::numpunct<char> {
  // If defaultOutlineText wrote through the global locale, 110.1 would come out as "110,1" and
  // 250000 as "250.000", so every expected string below would fail.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Restores the process's global locale however a test ends.
struct GlobalLocale {
  std::locale saved;
  // locale::global returns the locale it replaces, which the destructor puts back; copying is
  // deleted so that restore happens once.
  explicit GlobalLocale(const std::locale& l) : saved(std::locale::global(l)) {}
  GlobalLocale(const GlobalLocale&) = delete;
  GlobalLocale& operator=(const GlobalLocale&) = delete;
  ~GlobalLocale() { std::locale::global(saved); }
};

// One ring, so a shape's points are exactly the given list.
Shape ringOf(std::vector<PointD> points, ShapeOp op = kUnion) {
  return {op, {std::move(points)}};
}

}  // namespace

TEST(WorkRegion, DefaultOutlineTextIsWrittenInTheClassicLocale) {
  struct Case {
    VRect filter;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 800, 1000}, "R 100 80 800 640 160"},
      {{20, 10, 353, 1011}, "R 110.1 53.3 800.8 266.4 66.6"},
      // Six significant digits, exponent form from 10^6 on.
      {{0, 0, 2500000, 2500000}, "R 250000 250000 2e+06 2e+06 500000"},
      {{0, 1000000, 1, 1234567}, "R 1.02346e+06 0.1 187654 0.8 0.2"},
      {{-30, -20, 0, 0}, "R -18 -27 16 24 4"},
  };
  // VRect is top, left, bottom, right: the first case is 1000 wide and 800 high, giving 100, 80, w
  // 800, h 640 and radius 0.25 x 640 = 160.
  const GlobalLocale comma(std::locale(std::locale::classic(), new CommaPunct));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(defaultOutlineText(c.filter), c.text);
  }
}

TEST(WorkRegion, BoundsTakeEveryPointOfEveryShape) {
  // Each coordinate is skipped on its own: (NaN, 100) still sets maxY and (-4, NaN) still sets
  // minX, and a subtracting shape counts like a union.
  const std::vector<Shape> shapes = {
      ringOf({{10, 20}, {30, 5}, {kNaN, 100}}),
      ringOf({{-4, kNaN}, {12, 50}, {15, 25}}, kSubtract),
  };
  const Bounds b = outlineBounds(shapes);
  EXPECT_EQ(b.minX, -4);
  EXPECT_EQ(b.maxX, 30);
  EXPECT_EQ(b.minY, 5);
  EXPECT_EQ(b.maxY, 100);
  EXPECT_EQ(outlineSize(b), 17);  // half of the narrower side, 34

  // Only y values are numbers here, so x keeps its starting values and maxX - minX = -2e30 makes
  // the size 0.
  const Bounds none = outlineBounds({ringOf({{kNaN, kNaN}, {kNaN, 1}, {kNaN, 2}})});
  EXPECT_EQ(none.minX, 1e30);
  EXPECT_EQ(none.maxX, -1e30);
  EXPECT_EQ(outlineSize(none), 0);
  EXPECT_EQ(outlineSize({-kInf, -kInf, kInf, kInf}), std::numeric_limits<float>::max());
  EXPECT_EQ(outlineSize({kInf, 0, kInf, 10}), 0);  // inf - inf
}

TEST(WorkRegion, MarginCoversTheBlursOrTheReach) {
  struct Case {
    const char* what;
    float proportional;
    double frost, reach;
    int margin;
  };
  // Defaults: ceil(3 x 1.749) = 6, plus 6 is 12; a reach only wins when its truncation is above
  // that, as 13 is and 12 is not.
  const Case cases[] = {
      {"defaults: sigma 1.749", 1, 4, 0, 12},
      {"a large glass", 40, 4, 0, 203},
      {"reach 100", 1, 4, 100, 100},
      {"reach 12.9 truncates to 12", 1, 4, 12.9, 12},
      {"reach 13.9 truncates to 13", 1, 4, 13.9, 13},
      {"negative reach", 1, 4, -5, 12},
      {"no frost: only the pre-smoothing", 1, 0, 0, 8},
      {"not-a-number frost counts as 0", 1, kNaN, 0, 8},
      {"infinite frost counts as 0", 1, kInf, 0, 8},
      {"not-a-number factor counts as 0", std::nanf(""), 4, 0, 8},
      {"not-a-number reach counts as 0", 1, 4, kNaN, 12},
      {"infinite reach counts as 0", 1, 4, kInf, 12},
      {"a margin beyond 32 bits is held", 1, 1e300, 0, kIntMax},
      {"a reach beyond 32 bits is held", 1, 4, 1e12, kIntMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(workMargin(c.proportional, c.frost, c.reach), c.margin);
  }
}

TEST(WorkRegion, RegionsAreClippedToTheFilterRectangle) {
  struct Case {
    const char* what;
    Bounds bounds;
    std::int64_t left, top;
    int margin;
    FilterRegion work, opaqueOutput;
  };
  // A 400 x 300 filter rectangle.
  const Case cases[] = {
      {"inside", {100.5, 50, 299.5, 250}, 0, 0, 12, {88, 38, 312, 262}, {98, 48, 302, 252}},
      {"moved filter rectangle",
       {100, 50, 300, 250},
       20,
       10,
       12,
       {68, 28, 292, 252},
       {78, 38, 282, 242}},
      {"past the edges", {-50, -50, 500, 400}, 0, 0, 12, {0, 0, 400, 300}, {0, 0, 400, 300}},
      {"far right: empty", {5000, 10, 5010, 20}, 0, 0, 12, {400, 0, 400, 32}, {400, 8, 400, 22}},
      {"no point: empty", {}, 0, 0, 12, {400, 300, 0, 0}, {400, 300, 400, 300}},
      {"infinite box: everything",
       {-kInf, -kInf, kInf, kInf},
       0,
       0,
       12,
       {0, 0, 400, 300},
       {0, 0, 400, 300}},
      {"huge box and margin",
       {-1e300, -1e300, 1e300, 1e300},
       0,
       0,
       kIntMax,
       {0, 0, 400, 300},
       {0, 0, 400, 300}},
      {"far corner of the 32-bit plane",
       {2147483000, 2147483000, 2147483600, 2147483600},
       -2147483648ll,
       -2147483648ll,
       kIntMax,
       {400, 300, 400, 300},
       {400, 300, 400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "inside": floor(100.5) - 12 = 88 and ceil(299.5) + 12 = 312; the opaque region grows by 2
    // instead, 98 to 302. "no point": x0 clamps to 400 and x1 to 0, and the opaque region
    // collapses onto 400.
    const FilterRegion work = workRegion(c.bounds, c.left, c.top, 400, 300, c.margin);
    EXPECT_EQ(work.x0, c.work.x0);
    EXPECT_EQ(work.y0, c.work.y0);
    EXPECT_EQ(work.x1, c.work.x1);
    EXPECT_EQ(work.y1, c.work.y1);
    const FilterRegion out = opaqueOutputRegion(c.bounds, c.left, c.top, work);
    EXPECT_EQ(out.x0, c.opaqueOutput.x0);
    EXPECT_EQ(out.y0, c.opaqueOutput.y0);
    EXPECT_EQ(out.x1, c.opaqueOutput.x1);
    EXPECT_EQ(out.y1, c.opaqueOutput.y1);
    if (work.empty()) {
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(WorkRegion, DraftFactorKeepsTheDraftNearItsPixelBudget) {
  struct Case {
    bool draft;
    int width, height;
    int factor;
  };
  // 2000 x 2000 is 4e6 / 1.2e6 = 3.33, root 1.83, rounding to 2; 3000 x 4900 gives root 3.5,
  // rounding to 4.
  const Case cases[] = {
      {false, 8000, 8000, 1}, {true, 1000, 1000, 1},
      {true, 2000, 2000, 2},  {true, 1500, 1800, 2},  // sqrt(2.25) = 1.5 rounds away from zero
      {true, 3000, 4900, 4},  {true, 8000, 8000, 4},
      {true, 1, 1, 0},        {true, kIntMax, kIntMax, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(draftFactor(c.draft, c.width, c.height), c.factor);
  }
}

TEST(WorkRegion, CoverageKeyNamesTheOutlineAndTheRegion) {
  // The key prints document positions from 64-bit values, so 3000000000 appears whole, and an
  // embedded NUL in the outline is kept: 3 + 17 = 20 bytes.
  EXPECT_EQ(coverageKey("R 1 2 3 4 5", 10, -20, 30, 40), "R 1 2 3 4 5@10,-20 30x40");
  EXPECT_EQ(coverageKey("", 0, 0, 1, 1), "@0,0 1x1");
  EXPECT_EQ(coverageKey(std::string("a\0b", 3), 3000000000ll, 0, 5, 6),
            std::string("a\0b@3000000000,0 5x6", 20));
}
