#include "renderer/coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "renderer/outline.h"

namespace {

ImageF draw(const std::string& outline, double originX, double originY, int width, int height) {
  ImageF image(width, height);
  rasterizeShapes(parseOutline(outline), originX, originY, image);
  return image;
}

std::string show(const std::vector<float>& values) {
  std::ostringstream out;
  for (float v : values) out << v << " ";
  return out.str();
}

// The fill rule written out plainly, as the slow reference: every edge of every ring is tested
// on every sub-scanline of every row. Crossings without a position (NaN) are dropped.
void referenceShape(const std::vector<Ring>& rings, double originX, double originY,
                    ImageF& target) {
  const int width = target.width;
  std::vector<Crossing> crossings;
  for (int i = 0; i < target.height; ++i) {
    float* row = target.values.data() + static_cast<std::size_t>(i) * width;
    for (int k = 0; k < 16; ++k) {
      const double sy = (originY + i) + (k + 0.5) * 0.0625;
      crossings.clear();
      for (const Ring& ring : rings) {
        for (std::size_t l = 0; l < ring.size(); ++l) {
          const PointD a = ring[l];
          const PointD b = ring[(l + 1) % ring.size()];
          if ((a.y <= sy) == (b.y <= sy)) continue;
          const double x = ((b.x - a.x) * ((sy - a.y) / (b.y - a.y)) + a.x) - originX;
          if (std::isnan(x)) continue;
          crossings.push_back(Crossing{x, b.y > a.y ? 1 : -1});
        }
      }
      std::sort(crossings.begin(), crossings.end(),
                [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
      int winding = 0;
      for (std::size_t l = 1; l < crossings.size(); ++l) {
        winding += crossings[l - 1].winding;
        if (winding == 0) continue;
        const double a = std::max(crossings[l - 1].x, 0.0);
        const double b = std::min(crossings[l].x, static_cast<double>(width));
        if (!(a < b)) continue;
        for (int m = static_cast<int>(a); m <= std::min(width - 1, static_cast<int>(b)); ++m) {
          const double c = std::min(m + 1.0, b) - std::max(static_cast<double>(m), a);
          if (c > 0) row[m] += static_cast<float>(c * 0.0625);
        }
      }
    }
    for (int m = 0; m < width; ++m) row[m] = std::min(row[m], 1.0f);
  }
}

double signedArea(const Ring& ring) {
  double sum = 0;
  for (std::size_t l = 0; l < ring.size(); ++l) {
    const PointD& a = ring[l];
    const PointD& b = ring[(l + 1) % ring.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

// Sutherland-Hodgman against one half-plane: keeps the side where inside(p) holds.
template <class Inside, class Cut>
Ring clipHalfPlane(const Ring& ring, Inside inside, Cut cut) {
  Ring out;
  for (std::size_t l = 0; l < ring.size(); ++l) {
    const PointD& a = ring[l];
    const PointD& b = ring[(l + 1) % ring.size()];
    if (inside(a)) out.push_back(a);
    if (inside(a) != inside(b)) out.push_back(cut(a, b));
  }
  return out;
}

// Exact area of a simple polygon inside the box [x0, x1] x [y0, y1].
double clippedArea(Ring ring, double x0, double y0, double x1, double y1) {
  auto atX = [](double x) {
    return [x](const PointD& a, const PointD& b) {
      return PointD{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    };
  };
  auto atY = [](double y) {
    return [y](const PointD& a, const PointD& b) {
      return PointD{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    };
  };
  ring = clipHalfPlane(
      ring, [x0](const PointD& p) { return p.x >= x0; }, atX(x0));
  ring = clipHalfPlane(
      ring, [x1](const PointD& p) { return p.x <= x1; }, atX(x1));
  ring = clipHalfPlane(
      ring, [y0](const PointD& p) { return p.y >= y0; }, atY(y0));
  ring = clipHalfPlane(
      ring, [y1](const PointD& p) { return p.y <= y1; }, atY(y1));
  return std::fabs(signedArea(ring));
}

// A simple polygon around (cx, cy): vertices in angle order, each angular step below pi (so
// every edge keeps the centre on the same side and no two edges cross), radii random.
Ring randomStar(std::mt19937& rng, double cx, double cy, double radius) {
  std::uniform_int_distribution<int> count(3, 12);
  std::uniform_real_distribution<double> start(0, 2 * kPi), jitter(0, 0.45), share(0.3, 1.0);
  const int n = count(rng);
  const double first = start(rng);
  Ring ring;
  for (int j = 0; j < n; ++j) {
    const double a = first + (j + jitter(rng)) * 2 * kPi / n;
    const double r = radius * share(rng);
    ring.push_back(PointD{cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  if (rng() % 2) std::reverse(ring.begin(), ring.end());
  return ring;
}

Ring reversed(Ring ring) {
  std::reverse(ring.begin(), ring.end());
  return ring;
}

}  // namespace

TEST(Coverage, SingleShapesGiveExactCoverage) {
  struct Case {
    const char* name;
    std::string outline;
    double originX, originY;
    int width, height;
    std::vector<float> expected;
  };
  const std::vector<float> rectangle = {0, 0, 0, 0, 0,  //
                                        0, 1, 1, 1, 0,  //
                                        0, 1, 1, 1, 0,  //
                                        0, 0, 0, 0, 0};
  const Case cases[] = {
      {"integer rectangle", "M 1 1 L 4 1 L 4 3 L 1 3", 0, 0, 5, 4, rectangle},
      {"traced anticlockwise", "M 1 1 L 1 3 L 4 3 L 4 1", 0, 0, 5, 4, rectangle},
      {"document origin", "M 11 21 L 14 21 L 14 23 L 11 23", 10, 20, 5, 4, rectangle},
      {"negative origin", "M -4 -3 L -1 -3 L -1 -1 L -4 -1", -5, -4, 5, 4, rectangle},
      {"left edge a quarter into a pixel",
       "M 1.25 0 L 3 0 L 3 2 L 1.25 2",
       0,
       0,
       4,
       2,
       {0, 0.75f, 1, 0, 0, 0.75f, 1, 0}},
      {"right edge a quarter into a pixel",
       "M 1 0 L 2.25 0 L 2.25 1 L 1 1",
       0,
       0,
       4,
       1,
       {0, 1, 0.25f, 0}},
      {"both edges in one pixel", "M 1.25 0 L 1.5 0 L 1.5 1 L 1.25 1", 0, 0, 3, 1, {0, 0.25f, 0}},
      {"fractional origin", "M 1 0 L 3 0 L 3 1 L 1 1", 0.5, 0, 3, 1, {0.5f, 1, 0.5f}},
      {"horizontal edge half way down a row",
       "M 0 0 L 3 0 L 3 1.5 L 0 1.5",
       0,
       0,
       3,
       2,
       {1, 1, 1, 0.5f, 0.5f, 0.5f}},
      {"triangle", "M 0 0 L 2 0 L 0 2", 0, 0, 2, 2, {1, 0.5f, 0.5f, 0}},
      {"past the left edge", "M -2.5 0 L 1.5 0 L 1.5 1 L -2.5 1", 0, 0, 3, 1, {1, 0.5f, 0}},
      {"past the right edge", "M 1.5 0 L 7 0 L 7 1 L 1.5 1", 0, 0, 3, 1, {0, 0.5f, 1}},
      {"above and below the image",
       "M 0 -5 L 3 -5 L 3 -1 L 0 -1 M 0 4 L 3 4 L 3 9 L 0 9",
       0,
       0,
       3,
       2,
       {0, 0, 0, 0, 0, 0}},
      {"a quarter row reaching down",
       "M 0 -5 L 2 -5 L 2 0.25 L 0 0.25",
       0,
       0,
       2,
       2,
       {0.25f, 0.25f, 0, 0}},
      {"hole of the opposite winding",
       "M 0 0 L 4 0 L 4 4 L 0 4 M 1 1 L 1 3 L 3 3 L 3 1",
       0,
       0,
       4,
       4,
       {1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1}},
      {"inner ring of the same winding", "M 0 0 L 4 0 L 4 4 L 0 4 M 1 1 L 3 1 L 3 3 L 1 3", 0, 0, 4,
       4, std::vector<float>(16, 1.0f)},
      {"overlap of the same winding",
       "M 0 0 L 2 0 L 2 1 L 0 1 M 1 0 L 3 0 L 3 1 L 1 1",
       0,
       0,
       3,
       1,
       {1, 1, 1}},
      {"ring wound twice", "M 0 0 L 2 0 L 2 1 L 0 1 L 0 0 L 2 0 L 2 1 L 0 1", 0, 0, 2, 1, {1, 1}},
      {"lone subtract shape fills", "O sub M 1 0 L 2 0 L 2 1 L 1 1", 0, 0, 3, 1, {0, 1, 0}},
      {"empty outline", "", 0, 0, 2, 2, {0, 0, 0, 0}},
      // The left ring has a vertex on the first sub-scanline of row 1, in the middle of its left
      // side. Counted twice or not at all, the winding between the rings would be off by one
      // and pixel 2 of that row would fill.
      {"vertex on a sub-scanline",
       "M 0.5 0 L 2 0 L 2 3 L 0.5 3 L 0.5 1.03125 M 3 0 L 5 0 L 5 3 L 3 3",
       0,
       0,
       6,
       3,
       {0.5f, 1, 0, 1, 1, 0, 0.5f, 1, 0, 1, 1, 0, 0.5f, 1, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageF image = draw(c.outline, c.originX, c.originY, c.width, c.height);
    EXPECT_EQ(show(image.values), show(c.expected));
    EXPECT_EQ(image.values, c.expected);
  }
}

TEST(Coverage, ShapesCombineInOrder) {
  // In a 4 x 1 image: a covers 1, 1, 0.5, 0 and b covers 0, 0.25, 1, 1.
  const std::string a = "M 0 0 L 2.5 0 L 2.5 1 L 0 1";
  const std::string b = "M 1.75 0 L 4 0 L 4 1 L 1.75 1";
  struct Case {
    std::string outline;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {a + " O foo " + b, {1, 1, 1, 1}},
      {a + " O sub " + b, {1, 0.75f, 0, 0}},
      {a + " O int " + b, {0, 0.25f, 0.5f, 0}},
      {a + " O xor " + b, {1, 0.75f, 0.5f, 1}},
      // Partly covered under a subtracted shape: min(1 - new, old).
      {a + " O sub M 2.25 0 L 4 0 L 4 1 L 2.25 1", {1, 1, 0.25f, 0}},
      // The first shape is copied whatever its operation.
      {"O sub " + a + " O foo " + b, {1, 1, 1, 1}},
      {"O int " + a + " O xor " + b, {1, 0.75f, 0.5f, 1}},
      // Each later shape starts from a cleared temporary image.
      {a + " O sub " + b + " O xor " + a, {0, 0.25f, 0.5f, 0}},
      {a + " O int M 2 0 L 2 1 L 2 0.5", {0, 0, 0, 0}},  // degenerate ring covers nothing
      {a + " O xor " + a, {0, 0, 0, 0}},
      {"R 0.3 0.2 3.1 0.7 0.2 O xor R 0.3 0.2 3.1 0.7 0.2", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outline);
    EXPECT_EQ(draw(c.outline, 0, 0, 4, 1).values, c.expected);
  }
}

TEST(Coverage, ExtremeCoordinatesStayWellDefined) {
  struct Case {
    std::string outline;
    double originX, originY;
    float everywhere;
  };
  const Case cases[] = {
      {"R -1e300 -1e300 2e300 2e300 1e299", 0, 0, 1},
      {"R 1e300 1e300 10 10 1", 0, 0, 0},
      {"M -1e308 -1e308 L 1e308 -1e308 L 1e308 1e308 L -1e308 1e308", 0, 0, 1},
      {"M -1e308 -1e308 L 1e308 -1e308 L 1e308 1e308 L -1e308 1e308", 1e308, -1e308, 0},
      {"M 0 0 L 1e-300 0 L 1e-300 3 L 0 3", 0, 0, 0},
      {"R 1e300 1e300 1e290 1e290 0", 1e300, 1e300, 1},
      {"E 0 0 1e300 1e300", 5, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outline);
    const ImageF image = draw(c.outline, c.originX, c.originY, 4, 3);
    EXPECT_EQ(image.values, std::vector<float>(12, c.everywhere));
  }
}

TEST(Coverage, DegenerateInputsDrawNothing) {
  const Ring square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  struct Case {
    const char* name;
    std::vector<Ring> rings;
  };
  const Case cases[] = {
      {"no ring", {}},
      {"empty ring", {Ring{}}},
      {"one point", {{{1, 1}}}},
      {"two points", {{{0, 0}, {2, 2}}}},
      {"collinear points", {{{1, 0}, {1, 1}, {1, 2}}}},
      {"square reaching zero area", {{{0, 0}, {2, 0}, {2, 0}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageF image(3, 2);
    rasterizeShape(c.rings, 0, 0, image);
    EXPECT_EQ(image.values, std::vector<float>(6, 0.0f));
  }

  // Images without pixels stay without pixels.
  for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
    ImageF image(w, h);
    rasterizeShapes({Shape{kUnion, {square}}, Shape{kXor, {square}}}, 0, 0, image);
    rasterizeShape({square}, 0, 0, image);
    EXPECT_TRUE(image.values.empty());
  }

  // A row range beyond the image is cut to the image.
  ImageF image(3, 2);
  rasterizeShapeRows({square}, 0, 0, image, -5, 100);
  EXPECT_EQ(image.values, (std::vector<float>{1, 1, 0, 1, 1, 0}));
}

TEST(Coverage, ReversedRingsGiveTheSameCoverage) {
  const char* outlines[] = {
      "M 1 1 L 4 1 L 4 3 L 1 3", "M 0 0 L 2 0 L 0 2", "M 1.25 0.5 L 3.5 2 L 1 3.75",
      "R 0.5 0.25 4 3.5 1.25",   "E 2.5 2 2.25 1.75",
  };
  for (const char* outline : outlines) {
    SCOPED_TRACE(outline);
    std::vector<Shape> shapes = parseOutline(outline);
    ASSERT_EQ(shapes.size(), 1u);
    ImageF forward(6, 5);
    rasterizeShapes(shapes, 0, 0, forward);
    for (Ring& ring : shapes[0].rings) ring = reversed(ring);
    ImageF backward(6, 5);
    rasterizeShapes(shapes, 0, 0, backward);
    EXPECT_EQ(forward.values, backward.values);
  }
}

TEST(Coverage, MatchesThePlainRuleOnRandomRings) {
  // Edges that cannot reach a row are skipped by the rasteriser; the result must be the same
  // as testing every edge on every sub-scanline, however the rows are split into bodies.
  std::mt19937 rng(1103);
  const double extremes[] = {1e308,    -1e308,    1e300, -1e300, 1e-300,
                             INFINITY, -INFINITY, NAN,   0.0,    -0.0};
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const int width = 1 + static_cast<int>(rng() % 40);
    const int height = 1 + static_cast<int>(rng() % 90);
    std::uniform_real_distribution<double> shift(-4, 4);
    const double originX = trial % 3 == 0 ? std::round(shift(rng) * 32) / 32 : shift(rng);
    const double originY = trial % 3 == 0 ? std::round(shift(rng) * 32) / 32 : shift(rng);
    std::uniform_real_distribution<double> xs(originX - 8, originX + width + 8);
    std::uniform_real_distribution<double> ys(originY - 8, originY + height + 8);

    std::vector<Ring> rings(1 + rng() % 4);
    for (Ring& ring : rings) {
      ring.resize(rng() % 10);
      for (PointD& p : ring) {
        p = PointD{xs(rng), ys(rng)};
        const unsigned kind = rng() % 16;
        // On the 1/32 grid vertices fall on sub-scanlines and crossings coincide.
        if (kind < 5) p = PointD{std::round(p.x * 32) / 32, std::round(p.y * 32) / 32};
        if (kind == 5) p.x = extremes[rng() % std::size(extremes)];
        if (kind == 6) p.y = extremes[rng() % std::size(extremes)];
      }
    }

    ImageF expected(width, height);
    referenceShape(rings, originX, originY, expected);

    ImageF whole(width, height);
    rasterizeShape(rings, originX, originY, whole);
    EXPECT_EQ(whole.values, expected.values);

    ImageF pieces(width, height);
    const int piece = 1 + static_cast<int>(rng() % 9);
    for (int first = 0; first < height; first += piece) {
      rasterizeShapeRows(rings, originX, originY, pieces, first, first + piece);
    }
    EXPECT_EQ(pieces.values, expected.values) << "pieces of " << piece << " rows";
    if (HasFailure()) return;
  }
}

TEST(Coverage, RowSplitsNeverChangeAPixel) {
  // 64 overlapping ellipses of both windings, over enough rows for parallel bodies.
  std::string outline;
  for (int i = 0; i < 64; ++i) {
    const int cx = 10 + (i % 8) * 14, cy = 8 + (i / 8) * 15;
    outline += "E " + std::to_string(cx) + ".3 " + std::to_string(cy) + ".7 " +
               std::to_string(6 + i % 5) + ".25 " + std::to_string(5 + i % 7) + ".5 ";
    if (i % 3 == 0)
      outline += "M " + std::to_string(cx) + " " + std::to_string(cy) + " L " + std::to_string(cx) +
                 " " + std::to_string(cy + 9) + " L " + std::to_string(cx + 9) + " " +
                 std::to_string(cy + 4) + " ";
  }
  const std::vector<Shape> shapes = parseOutline(outline);
  ASSERT_EQ(shapes.size(), 1u);
  const std::vector<Ring>& rings = shapes[0].rings;

  ImageF whole(127, 131);
  rasterizeShapeRows(rings, -0.5, 0.25, whole, 0, whole.height);
  ImageF parallel(127, 131);
  rasterizeShape(rings, -0.5, 0.25, parallel);
  EXPECT_EQ(parallel.values, whole.values);
  for (int piece : {1, 2, 3, 7, 16, 64}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece << " rows");
    ImageF pieces(127, 131);
    for (int first = 0; first < pieces.height; first += piece) {
      rasterizeShapeRows(rings, -0.5, 0.25, pieces, first, first + piece);
    }
    EXPECT_EQ(pieces.values, whole.values);
  }
}

TEST(Coverage, CrossingsWithoutAPositionAreDropped) {
  // Between these two points both differences overflow to infinity, so every crossing of the
  // edges is inf * 0 = NaN. Dropped, they leave the square beside them exactly as it is alone.
  const Ring square = {{1, 0}, {3, 0}, {3, 2}, {1, 2}};
  const Ring overflowing = {{-1e308, -1e308}, {1e308, 1e308}, {-1e308, -1e308}, {1e308, 1e308}};
  const Ring nanPoint = {{0.5, 0.5}, {NAN, 1.5}, {2.5, 1.75}};
  ImageF alone(4, 3);
  rasterizeShape({square}, 0, 0, alone);

  for (const auto& rings : {std::vector<Ring>{overflowing, square},
                            std::vector<Ring>{square, overflowing, overflowing}}) {
    ImageF image(4, 3);
    rasterizeShape(rings, 0, 0, image);
    EXPECT_EQ(image.values, alone.values);
  }

  // A point that is not a number: the result is the same every time and for every row split.
  ImageF first(4, 3);
  rasterizeShape({square, nanPoint}, 0, 0, first);
  for (int piece = 1; piece <= 3; ++piece) {
    ImageF again(4, 3);
    for (int row = 0; row < 3; row += piece) {
      rasterizeShapeRows({square, nanPoint}, 0, 0, again, row, row + piece);
    }
    EXPECT_EQ(again.values, first.values);
  }
  for (float v : first.values) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(Coverage, AgreesWithTheExactAreaOfRandomPolygons) {
  // Each sub-scanline measures exact lengths, so the only error is sampling y at band centres:
  // nothing where the covered width is linear in y, at most h^2 / 8 times the change of slope
  // where a vertex bends it (h = 1/16), and within a pixel at most 1/16.
  std::mt19937 rng(2024);
  const int width = 24, height = 20;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    std::uniform_real_distribution<double> shift(-3, 3);
    const double originX = shift(rng), originY = shift(rng);
    std::uniform_real_distribution<double> radius(0.5, 9);
    const double r = radius(rng);
    std::uniform_real_distribution<double> cx(originX + r + 0.1, originX + width - r - 0.1);
    std::uniform_real_distribution<double> cy(originY + r + 0.1, originY + height - r - 0.1);
    const Ring ring = randomStar(rng, cx(rng), cy(rng), r);

    ImageF image(width, height);
    rasterizeShape({ring}, originX, originY, image);

    double sum = 0;
    for (float v : image.values) sum += v;
    const double h = 1.0 / 16;
    double bound = 1e-3;  // float rounding of the per-pixel sums
    for (std::size_t l = 0; l < ring.size(); ++l) {
      const PointD& prev = ring[(l + ring.size() - 1) % ring.size()];
      const PointD& at = ring[l];
      const PointD& next = ring[(l + 1) % ring.size()];
      const double slopeIn = std::fabs((at.x - prev.x) / (at.y - prev.y));
      const double slopeOut = std::fabs((next.x - at.x) / (next.y - at.y));
      bound += h * h / 8 * (slopeIn + slopeOut);
    }
    EXPECT_NEAR(sum, std::fabs(signedArea(ring)), bound);

    for (int i = 0; i < height; ++i) {
      for (int m = 0; m < width; ++m) {
        const double x0 = originX + m, y0 = originY + i;
        const double exact = clippedArea(ring, x0, y0, x0 + 1, y0 + 1);
        EXPECT_NEAR(image.values[static_cast<std::size_t>(i) * width + m], exact, 1.0 / 16 + 1e-6)
            << "pixel " << m << ", " << i;
      }
    }
    if (HasFailure()) return;
  }
}

namespace {

// Every shape drawn by the plain rule into a full-size image of its own, then folded into the
// whole target by the combine table, pixel by pixel.
ImageF referenceShapes(const std::vector<Shape>& shapes, double originX, double originY, int width,
                       int height) {
  ImageF target(width, height);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    ImageF fresh(width, height);
    referenceShape(shapes[i].rings, originX, originY, fresh);
    for (std::size_t j = 0; j < target.values.size(); ++j) {
      const float n = fresh.values[j], old = target.values[j];
      float& out = target.values[j];
      switch (i == 0 ? kUnion : shapes[i].op) {
        case kSubtract:
          out = std::min(1.0f - n, old);
          break;
        case kIntersect:
          out = std::min(n, old);
          break;
        case kXor:
          out = std::fabs(old - n);
          break;
        default:
          out = std::max(n, old);
          break;
      }
    }
  }
  return target;
}

}  // namespace

TEST(Coverage, ShapesApartCombineWithoutMeeting) {
  // In a 9 x 2 image: a covers columns 0 to 2 of both rows, b columns 6 to 8 of row 1 only.
  const std::string a = "M 0 0 L 3 0 L 3 2 L 0 2";
  const std::string b = "M 6 1 L 9 1 L 9 2 L 6 2";
  const std::string away = "M 20 20 L 23 20 L 23 22";  // wholly below and right of the image
  const std::vector<float> aAlone = {1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  const std::vector<float> bAlone = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  const std::vector<float> both = {1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
  struct Case {
    std::string outline;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {a + " O add " + b, both},
      {a + " O xor " + b, both},
      {a + " O sub " + b, aAlone},
      {a + " O int " + b, std::vector<float>(18, 0.0f)},
      {a + " O int " + away, std::vector<float>(18, 0.0f)},
      {a + " O add " + b + " O int " + a, aAlone},
      {a + " O add " + b + " O int " + b, bAlone},
      {away + " O add " + b + " O xor " + a, both},
      {away + " O int " + a + " O add " + b + " O int " + b, bAlone},
      {a + " O sub " + a + " O add " + b + " O sub " + away, bAlone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outline);
    EXPECT_EQ(show(draw(c.outline, 0, 0, 9, 2).values), show(c.expected));
  }
}

TEST(Coverage, ShapesMatchThePlainFullImageCombine) {
  // Each shape is drawn only where its rings can reach; every pixel must still be what drawing
  // it over the whole image and combining all of it gives, however the rows are split. Shapes
  // lie inside, across and wholly outside the image, some far from the origin (so crossings are
  // rounded at large magnitudes), some degenerate, some with points that are not numbers or not
  // finite.
  std::mt19937 rng(1104);
  const double extremes[] = {1e308, -1e308, 1e300, -1e300, INFINITY, -INFINITY, NAN};
  const ShapeOp ops[] = {kUnion, kSubtract, kIntersect, kXor, static_cast<ShapeOp>(7)};
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const int width = 1 + static_cast<int>(rng() % 40);
    const int height = 1 + static_cast<int>(rng() % 90);
    std::uniform_real_distribution<double> shift(-4, 4);
    const double base = trial % 5 == 0 ? (trial % 10 == 0 ? -1e12 : 1e17) : 0.0;
    const double originX = base + shift(rng), originY = base + shift(rng);

    std::vector<Shape> shapes(1 + rng() % 5);
    for (Shape& shape : shapes) {
      shape.op = ops[rng() % std::size(ops)];
      // A centre in or around the image (sometimes well outside it) and a spread of 0.5 to 10.
      std::uniform_real_distribution<double> cx(originX - 15, originX + width + 15);
      std::uniform_real_distribution<double> cy(originY - 15, originY + height + 15);
      std::uniform_real_distribution<double> spread(0.5, 10);
      const double x0 = cx(rng), y0 = cy(rng), r = spread(rng);
      std::uniform_real_distribution<double> offset(-r, r);
      shape.rings.resize(1 + rng() % 3);
      for (Ring& ring : shape.rings) {
        ring.resize(rng() % 8);
        for (PointD& p : ring) {
          p = PointD{x0 + offset(rng), y0 + offset(rng)};
          const auto kind = rng() % 40;
          if (kind < 8) p = PointD{std::round(p.x * 32) / 32, std::round(p.y * 32) / 32};
          if (kind == 8) p.x = extremes[rng() % std::size(extremes)];
          if (kind == 9) p.y = extremes[rng() % std::size(extremes)];
          if (kind == 10) p.y = y0;  // with others alike: horizontal edges
          // Far from the origin, an edge to the document's zero has a length that is rounded.
          if (kind == 11) p.x = 0;
        }
      }
    }

    const ImageF expected = referenceShapes(shapes, originX, originY, width, height);
    ImageF whole(width, height);
    rasterizeShapes(shapes, originX, originY, whole);
    EXPECT_EQ(whole.values, expected.values);

    ImageF pieces(width, height);
    const int piece = 1 + static_cast<int>(rng() % 9);
    for (int first = 0; first < height; first += piece) {
      rasterizeShapesRows(shapes, originX, originY, pieces, first, first + piece);
    }
    EXPECT_EQ(pieces.values, expected.values) << "pieces of " << piece << " rows";
    if (HasFailure()) return;
  }
}
