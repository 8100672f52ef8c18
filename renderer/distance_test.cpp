#include "renderer/distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixed_threads.h"

namespace {

struct Field {
  std::vector<float> distance, normalX, normalY;
};

Field signedDistance(const ImageF& coverage) {
  Field f;
  computeSignedDistance(coverage, f.distance, f.normalX, f.normalY);
  return f;
}

ImageF filled(int w, int h, float value) {
  ImageF image(w, h);
  for (float& v : image.values) v = value;
  return image;
}

void set(ImageF& image, int x, int y, float value) {
  image.values[static_cast<std::size_t>(y) * image.width + x] = value;
}

// The segments of cell (j, i), in stored order.
std::vector<Segment> cellSegments(const SegmentGrid& grid, int j, int i) {
  std::vector<Segment> found;
  for (int k = grid.rowFirst[i]; k < grid.rowFirst[i + 1]; ++k) {
    if (grid.segmentColumn[k] == j) found.push_back(grid.segments[k]);
  }
  return found;
}

constexpr float kDiagonal = 0.3535534f;  // sqrt(0.125): a pixel centre to a cut corner
constexpr float kUnit = 0.7071068f;      // 1 / sqrt(2)

}  // namespace

TEST(SignedDistance, OutlinesOfSmallFixtures) {
  struct Probe {
    int x, y;
    float distance, normalX, normalY;
  };
  struct Case {
    std::string name;
    ImageF coverage;
    std::vector<Probe> probes;
  };
  ImageF lone(5, 5);
  set(lone, 2, 2, 1.0f);
  ImageF ramp(3, 3);
  for (int y = 0; y < 3; ++y) {
    set(ramp, 1, y, 0.5f);
    set(ramp, 2, y, 1.0f);
  }
  ImageF loneHalf(5, 5);
  set(loneHalf, 2, 2, 0.5f);
  ImageF edge(6, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) set(edge, x, y, 1.0f);
  }
  ImageF saddle(6, 6);
  set(saddle, 2, 2, 1.0f);
  set(saddle, 3, 3, 1.0f);
  ImageF band(3, 9);  // rows 1 to 7 covered across the whole (narrow) width
  for (int y = 1; y < 8; ++y) {
    for (int x = 0; x < 3; ++x) set(band, x, y, 1.0f);
  }
  // Every row 1, 1, 1, 1, 0.5, 0, 0: the outline is the left border (x = 0) and the centre of
  // column 4 (x = 4.5). Pixel (2, 4) is 2 from the seeds of both columns 0 and 4; the row
  // transform's tie goes to the smaller column, whose block lies 2.5 away, while the outline on
  // the right is 2 away but outside that block.
  ImageF beyondBlock(7, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 4; ++x) set(beyondBlock, x, y, 1.0f);
    set(beyondBlock, 4, y, 0.5f);
  }
  const Case cases[] = {
      {"all covered: the image border is the outline",
       filled(5, 5, 1.0f),
       {{0, 2, 0.5f, 1, 0},
        {2, 4, 0.5f, 0, -1},
        {0, 0, kDiagonal, kUnit, kUnit},
        {4, 4, kDiagonal, -kUnit, -kUnit},
        {2, 2, 2.5f, 1, 0}}},
      {"lone pixel: a diamond, the first equally near segment wins",
       lone,
       {{2, 2, kDiagonal, kUnit, kUnit},
        {1, 2, -0.5f, 1, 0},
        {2, 3, -0.5f, 0, -1},
        {1, 1, -1.0606602f, kUnit, kUnit},
        {4, 4, -2.4748738f, -kUnit, -kUnit}}},
      {"0.5 lies on the outline: distance 0, normal from the gradient",
       ramp,
       {{1, 1, 0.0f, 1, 0}, {2, 1, 0.5f, -1, 0}, {0, 1, -1.0f, 1, 0}}},
      {"lone 0.5 among zeros: no gradient, no normal", loneHalf, {{2, 2, 0.0f, 0, 0}}},
      {"vertical edge on a pixel border",
       edge,
       {{2, 1, 0.5f, -1, 0}, {3, 1, -0.5f, -1, 0}, {5, 2, -2.5f, -1, 0}}},
      {"diagonal saddle keeps two islands",
       saddle,
       {{2, 2, kDiagonal, kUnit, kUnit},
        {3, 3, kDiagonal, kUnit, kUnit},
        {3, 2, -0.5f, -1, 0},
        {2, 3, -0.5f, 0, -1}}},
      {"shape cut by the image border: the cut edges are outline",
       band,
       {{1, 4, 1.5f, 1, 0}, {1, 1, 0.5f, 0, 1}, {1, 0, -0.5f, 0, 1}}},
      {"the search sees only the block of the seed the transforms pick",
       beyondBlock,
       {{2, 4, 2.5f, 1, 0}, {3, 4, 1.0f, -1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Field f = signedDistance(c.coverage);
    ASSERT_EQ(f.distance.size(), c.coverage.values.size());
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(testing::Message() << "pixel (" << p.x << ", " << p.y << ")");
      const std::size_t i = static_cast<std::size_t>(p.y) * c.coverage.width + p.x;
      EXPECT_NEAR(f.distance[i], p.distance, 1e-6f);
      EXPECT_NEAR(f.normalX[i], p.normalX, 1e-6f);
      EXPECT_NEAR(f.normalY[i], p.normalY, 1e-6f);
    }
  }
}

TEST(SignedDistance, WithoutOutlineEveryPixelIsInfinitelyFar) {
  struct Case {
    float value;
    float expected;
  };
  for (const Case c : {Case{0.0f, -kFarDistance}, Case{0.49f, -kFarDistance}}) {
    SCOPED_TRACE(c.value);
    Field f;
    f.normalX.assign(20, 5.0f);  // stale values of a previous call must go
    computeSignedDistance(filled(4, 3, c.value), f.distance, f.normalX, f.normalY);
    ASSERT_EQ(f.distance.size(), 12u);
    ASSERT_EQ(f.normalX.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(f.distance[i], c.expected);
      EXPECT_EQ(f.normalX[i], 0.0f);
      EXPECT_EQ(f.normalY[i], 0.0f);
    }
  }
  EXPECT_EQ(kFarDistance, 1e20f);
}

TEST(SignedDistance, EmptyImagesGiveEmptyOutputs) {
  for (const auto& size : {std::pair{0, 5}, std::pair{7, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
    Field f;
    f.distance.assign(4, 1.0f);
    f.normalX.assign(4, 1.0f);
    f.normalY.assign(4, 1.0f);
    computeSignedDistance(ImageF(size.first, size.second), f.distance, f.normalX, f.normalY);
    EXPECT_TRUE(f.distance.empty());
    EXPECT_TRUE(f.normalX.empty());
    EXPECT_TRUE(f.normalY.empty());
  }
}

// The inner cell of a 2 x 2 image has the four pixel centres as corners: (0.5, 0.5) to
// (1.5, 1.5). With inside corners at 1 and outside ones at 0 every crossing is a side's middle.
TEST(MarchSquares, EveryCaseGivesItsSegments) {
  constexpr float kL[2] = {0.5f, 1.0f}, kT[2] = {1.0f, 0.5f};
  constexpr float kR[2] = {1.5f, 1.0f}, kB[2] = {1.0f, 1.5f};
  auto seg = [](const float* a, const float* b) { return Segment{a[0], a[1], b[0], b[1]}; };
  struct Case {
    int code;  // 1 TL, 2 TR, 4 BR, 8 BL
    std::vector<Segment> segments;
  };
  const Case cases[] = {
      {0, {}},
      {1, {seg(kL, kT)}},
      {2, {seg(kT, kR)}},
      {3, {seg(kL, kR)}},
      {4, {seg(kR, kB)}},
      {5, {seg(kL, kT), seg(kR, kB)}},
      {6, {seg(kT, kB)}},
      {7, {seg(kL, kB)}},
      {8, {seg(kL, kB)}},
      {9, {seg(kT, kB)}},
      {10, {seg(kT, kR), seg(kL, kB)}},
      {11, {seg(kR, kB)}},
      {12, {seg(kL, kR)}},
      {13, {seg(kT, kR)}},
      {14, {seg(kL, kT)}},
      {15, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << c.code);
    ImageF image(2, 2);
    image.values = {c.code & 1 ? 1.0f : 0.0f, c.code & 2 ? 1.0f : 0.0f, c.code & 8 ? 1.0f : 0.0f,
                    c.code & 4 ? 1.0f : 0.0f};
    SegmentGrid grid;
    marchSquares(image, grid);
    ASSERT_EQ(grid.cols, 3);
    ASSERT_EQ(grid.rows, 3);
    const std::vector<Segment> got = cellSegments(grid, 1, 1);
    ASSERT_EQ(got.size(), c.segments.size());
    for (std::size_t k = 0; k < c.segments.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].x0, c.segments[k].x0);
      EXPECT_EQ(got[k].y0, c.segments[k].y0);
      EXPECT_EQ(got[k].x1, c.segments[k].x1);
      EXPECT_EQ(got[k].y1, c.segments[k].y1);
    }
  }
}

TEST(MarchSquares, StoresCrossedCellsInOrderAndInterpolates) {
  // One pixel of 0.8 at (1, 0) in a 3 x 2 image: the four cells around its centre are crossed
  // 0.375 of the way from the centre to the neighbouring centres ((0.8 - 0.5) / 0.8).
  ImageF image(3, 2);
  set(image, 1, 0, 0.8f);
  SegmentGrid grid;
  marchSquares(image, grid);
  ASSERT_EQ(grid.segments.size(), 4u);
  EXPECT_EQ(grid.rowFirst, (std::vector<std::int32_t>{0, 2, 4, 4}));
  EXPECT_EQ(grid.segmentColumn, (std::vector<std::int32_t>{1, 2, 1, 2}));
  // Cell (1, 1) has the pixel as its TR corner (case 2): from the top side to the right side.
  const Segment s = grid.segments[2];
  EXPECT_FLOAT_EQ(s.x0, 1.125f);
  EXPECT_FLOAT_EQ(s.y0, 0.5f);
  EXPECT_FLOAT_EQ(s.x1, 1.5f);
  EXPECT_FLOAT_EQ(s.y1, 0.875f);
}

// Bands of cell rows are traced on separate threads and joined into one grid: every thread count
// must give the one-thread grid to the bit. The mask has crossings in every band (soft and binary
// noise), a stretch of rows without any, and rows crossed everywhere; the large noise field has
// enough segments that the bands are also copied into the grid in parallel.
TEST(MarchSquares, EveryThreadCountGivesTheOneThreadGrid) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  ImageF banded(150, 300);
  for (int y = 0; y < banded.height; ++y) {
    for (int x = 0; x < banded.width; ++x) {
      float v = 0.0f;
      if (y < 100) v = unit(random) < 0.5f ? 1.0f : 0.0f;
      if (y >= 200) v = unit(random);
      if (y % 50 == 25 && y > 200) v = (x % 2 == 0) ? 1.0f : 0.0f;
      set(banded, x, y, v);
    }
  }
  ImageF noise(1100, 1100);
  for (float& v : noise.values) v = unit(random) < 0.5f ? 1.0f : 0.0f;

  for (const ImageF* coverage : {&banded, &noise}) {
    SCOPED_TRACE(testing::Message() << coverage->width << " x " << coverage->height);
    setHardwareThreadsForTest(1);
    SegmentGrid reference;
    marchSquares(*coverage, reference);
    ASSERT_GT(reference.segments.size(), 0u);
    for (const unsigned threads : {2u, 3u, 7u, 16u}) {
      SCOPED_TRACE(threads);
      setHardwareThreadsForTest(threads);
      SegmentGrid grid;
      grid.segments.resize(3);  // a grid with old contents is refilled whole
      marchSquares(*coverage, grid);
      EXPECT_EQ(grid.cols, reference.cols);
      EXPECT_EQ(grid.rows, reference.rows);
      EXPECT_EQ(grid.rowFirst, reference.rowFirst);
      EXPECT_EQ(grid.segmentColumn, reference.segmentColumn);
      ASSERT_EQ(grid.segments.size(), reference.segments.size());
      EXPECT_EQ(0, std::memcmp(grid.segments.data(), reference.segments.data(),
                               reference.segments.size() * sizeof(Segment)));
    }
  }
  // The fixture's empty rows: no segment in cell rows 101 to 199.
  setHardwareThreadsForTest(1);
  SegmentGrid grid;
  marchSquares(banded, grid);
  EXPECT_EQ(grid.rowFirst[101], grid.rowFirst[200]);
  setHardwareThreadsForTest(0);
}

TEST(Edt1D, LowerEnvelopeWithTies) {
  const float far = kFarDistance;
  struct Case {
    std::string name;
    std::vector<float> f;
    std::vector<float> d;
    std::vector<std::int32_t> argMin;
  };
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"no parabola", {far, far, 2e20f}, {far, far, far}, {-1, -1, -1}},
      {"one seed", {far, 0, far, far}, {1, 0, 1, 4}, {1, 1, 1, 1}},
      {"a sample on a boundary takes the smaller index", {0, far, 0}, {0, 1, 0}, {0, 0, 2}},
      {"a parabola meeting the last boundary replaces the older", {0, 1, 0}, {0, 1, 0}, {0, 0, 2}},
      {"raised samples", {4, far, far, 0.5f, far}, {4, 4.5f, 1.5f, 0.5f, 1.5f}, {0, 3, 3, 3, 3}},
      {"a parabola far below all others restarts the envelope",
       {0, -1e30f, far},
       {-1e30f, -1e30f, -1e30f},
       {1, 1, 1}},
  };
  std::vector<std::int32_t> parabolas;
  std::vector<float> boundaries;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.f.size());
    std::vector<float> d(c.f.size(), -7.0f);
    std::vector<std::int32_t> arg(c.f.size(), -7);
    edt1D(c.f.data(), n, d.data(), arg.data(), parabolas, boundaries);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(arg, c.argMin);
    EXPECT_EQ(parabolas.size(), c.f.size());
    EXPECT_EQ(boundaries.size(), c.f.size() + 1);
  }
}

TEST(Edt1D, MatchesBruteForceMinimum) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(0.0f, 50.0f);
  std::vector<std::int32_t> parabolas;
  std::vector<float> boundaries;
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + trial % 37;
    std::vector<float> f(static_cast<std::size_t>(n));
    for (float& v : f) v = random() % 3 == 0 ? kFarDistance : value(random);
    std::vector<float> d(f.size());
    std::vector<std::int32_t> arg(f.size());
    edt1D(f.data(), n, d.data(), arg.data(), parabolas, boundaries);
    for (int q = 0; q < n; ++q) {
      float best = kFarDistance;
      for (int p = 0; p < n; ++p) {
        if (f[p] < kFarDistance) {
          const float gap = static_cast<float>(q - p);
          best = std::min(best, gap * gap + f[p]);
        }
      }
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", q " << q);
      EXPECT_NEAR(d[q], best, 1e-4f);
      if (best < kFarDistance) {
        ASSERT_GE(arg[q], 0);
        const float gap = static_cast<float>(q - arg[q]);
        EXPECT_EQ(d[q], gap * gap + f[arg[q]]);
      } else {
        EXPECT_EQ(arg[q], -1);
      }
    }
  }
}

// seedRuns must give edt1D's arg-min for a line of seeds, bit for bit: the same ties, and past
// 4096 the same float rounding of the squared indices (which there can drop a seed's parabola from
// the envelope altogether).
TEST(Edt1D, SeedRunsGiveTheArgMinOfTheLine) {
  struct Case {
    std::string name;
    int n;
    std::vector<std::int32_t> seeds;
  };
  std::vector<Case> cases = {
      {"no seed", 5, {}},
      {"one seed", 1, {0}},
      {"seeds at both ends", 7, {0, 6}},
      {"a sample halfway takes the upper seed", 9, {2, 6}},
      {"neighbouring seeds", 12, {3, 4, 5, 9}},
      {"rows whose squares round", 6000, {5000, 5001, 5002, 5003, 5004, 5010, 5999}},
  };
  std::mt19937 random(31);
  for (const int n : {64, 4096, 4097, 30000}) {
    for (const int density : {2, 40, 900}) {
      Case c{"random, " + std::to_string(n) + " / " + std::to_string(density), n, {}};
      for (int q = 0; q < n; ++q) {
        if (static_cast<int>(random() % static_cast<unsigned>(density)) == 0) c.seeds.push_back(q);
      }
      cases.push_back(c);
    }
  }
  std::vector<std::int32_t> parabolas;
  std::vector<float> boundaries;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> f(static_cast<std::size_t>(c.n), kFarDistance);
    for (const std::int32_t q : c.seeds) f[static_cast<std::size_t>(q)] = 0.0f;
    std::vector<std::int32_t> expected(f.size());
    edt1D(f.data(), c.n, nullptr, expected.data(), parabolas, boundaries);

    std::vector<SeedRun> runs = {{-5, -5}};  // runs are appended
    seedRuns(c.seeds.data(), static_cast<int>(c.seeds.size()), c.n, runs);
    ASSERT_GE(runs.size(), 2u);
    std::vector<std::int32_t> got;
    for (std::size_t r = 1; r < runs.size(); ++r) {
      ASSERT_GT(runs[r].end, static_cast<std::int32_t>(got.size())) << "an empty run";
      got.resize(static_cast<std::size_t>(runs[r].end), runs[r].seed);
    }
    EXPECT_EQ(got, expected);
  }
}

namespace {

double segmentDistance(const Segment& s, double px, double py) {
  const double ex = s.x1 - s.x0, ey = s.y1 - s.y0, l2 = ex * ex + ey * ey;
  const double t = l2 > 0 ? std::clamp(((px - s.x0) * ex + (py - s.y0) * ey) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (s.x0 + t * ex), py - (s.y0 + t * ey));
}

ImageF randomMask(std::mt19937& random, int trial) {
  const int w = 1 + static_cast<int>(random() % 64);
  const int h = 1 + static_cast<int>(random() % 64);
  ImageF coverage(w, h);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float density = unit(random);
  switch (trial % 3) {
    case 0:  // binary noise: many small islands and saddles
      for (float& v : coverage.values) v = unit(random) < density ? 1.0f : 0.0f;
      break;
    case 1:  // soft noise: crossings anywhere along the cell sides
      for (float& v : coverage.values) v = unit(random);
      break;
    default:  // anti-aliased discs, often cut by the border: smooth outlines, large empty areas
      for (int k = 0; k < 3; ++k) {
        const float cx = unit(random) * static_cast<float>(w);
        const float cy = unit(random) * static_cast<float>(h);
        const float radius = unit(random) * 25.0f;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const float r =
                std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
            float& v = coverage.values[static_cast<std::size_t>(y) * w + x];
            v = std::max(v, std::clamp(radius - r + 0.5f, 0.0f, 1.0f));
          }
        }
      }
  }
  return coverage;
}

}  // namespace

// Independent oracle, by brute force on random masks. For every pixel: the seeds at the smallest
// centre distance (searched over the whole image), and for each of them the nearest segment of
// its 4 x 4 cell block. The field must equal one of those minima (the transforms' tie rule picks
// which one), so a missed seed, a wrong transform or a wrong block shows. The search is bounded by
// design: compared with the nearest segment of the whole outline it is never nearer and at most
// 1.71 pixels farther (the true nearest point's cell has a seed corner within 0.71 of it, and every
// seed has a segment of its own cells within 1).
TEST(SignedDistance, MatchesBruteForceSearchFromTheNearestSeeds) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 90; ++trial) {
    const ImageF coverage = randomMask(random, trial);
    const int w = coverage.width, h = coverage.height;
    SegmentGrid grid;
    marchSquares(coverage, grid);
    const Field f = signedDistance(coverage);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << w << " x " << h << ", "
                                    << grid.segments.size() << " segments");
    std::vector<std::vector<Segment>> cells(static_cast<std::size_t>(grid.cols) * grid.rows);
    for (int i = 0; i < grid.rows; ++i) {
      for (int j = 0; j < grid.cols; ++j) cells[i * grid.cols + j] = cellSegments(grid, j, i);
    }
    auto cell = [&](int j, int i) -> const std::vector<Segment>& {
      return cells[static_cast<std::size_t>(i) * grid.cols + j];
    };
    std::vector<std::pair<int, int>> seeds;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!cell(x, y).empty() || !cell(x + 1, y).empty() || !cell(x, y + 1).empty() ||
            !cell(x + 1, y + 1).empty()) {
          seeds.emplace_back(x, y);
        }
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        const bool inside = coverage.values[i] >= 0.5f;
        SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
        if (grid.segments.empty()) {
          ASSERT_EQ(f.distance[i], inside ? kFarDistance : -kFarDistance);
          continue;
        }
        ASSERT_EQ(f.distance[i] >= 0.0f, inside);
        const double px = x + 0.5, py = y + 0.5;
        double nearest = std::numeric_limits<double>::max();
        for (const Segment& s : grid.segments)
          nearest = std::min(nearest, segmentDistance(s, px, py));
        long long seedDistance = std::numeric_limits<long long>::max();
        for (const auto& [sx, sy] : seeds) {
          const long long dx = sx - x, dy = sy - y;
          seedDistance = std::min(seedDistance, dx * dx + dy * dy);
        }
        const double got = std::fabs(f.distance[i]);
        bool matchesATiedSeed = false;
        for (const auto& [sx, sy] : seeds) {
          const long long dx = sx - x, dy = sy - y;
          if (dx * dx + dy * dy != seedDistance) continue;
          double blockNearest = std::numeric_limits<double>::max();
          for (int r = std::max(sy - 1, 0); r <= std::min(sy + 2, grid.rows - 1); ++r) {
            for (int c = std::max(sx - 1, 0); c <= std::min(sx + 2, grid.cols - 1); ++c) {
              for (const Segment& s : cell(c, r)) {
                blockNearest = std::min(blockNearest, segmentDistance(s, px, py));
              }
            }
          }
          matchesATiedSeed |= std::fabs(got - blockNearest) <= 1e-5 * std::max(1.0, got);
        }
        ASSERT_TRUE(matchesATiedSeed) << "distance " << got << ", nearest segment " << nearest;
        ASSERT_GE(got, nearest - 1e-5 * std::max(1.0, got));
        ASSERT_LE(got, nearest + 1.7072);
        const float length = std::hypot(f.normalX[i], f.normalY[i]);
        ASSERT_TRUE(length == 0.0f || std::fabs(length - 1.0f) < 1e-6f);
        if (got >= 0.25) {
          ASSERT_NE(length, 0.0f);  // away from the outline the nearest point gives a direction
        }
      }
    }
  }
}

TEST(SignedDistance, ThreadCountNeverChangesAValue) {
  // Large enough that every pass is split (64 lines and more in both directions).
  ImageF coverage(157, 131);
  std::mt19937 random(11);
  for (int y = 0; y < coverage.height; ++y) {
    for (int x = 0; x < coverage.width; ++x) {
      const float r = std::hypot(static_cast<float>(x) - 70.0f, static_cast<float>(y) - 60.0f);
      const float jitter = static_cast<float>(random() % 5) * 0.3f;
      set(coverage, x, y, std::clamp(50.0f - r + jitter, 0.0f, 1.0f));
    }
  }
  setHardwareThreadsForTest(1);
  const Field reference = signedDistance(coverage);
  for (const unsigned threads : {2u, 3u, 7u, 16u}) {
    SCOPED_TRACE(threads);
    setHardwareThreadsForTest(threads);
    const Field f = signedDistance(coverage);
    EXPECT_EQ(0, std::memcmp(f.distance.data(), reference.distance.data(),
                             reference.distance.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(f.normalX.data(), reference.normalX.data(),
                             reference.normalX.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(f.normalY.data(), reference.normalY.data(),
                             reference.normalY.size() * sizeof(float)));
  }
  setHardwareThreadsForTest(0);
}

// Noise crosses most cells, so the column transform has enough seeds to be split across threads
// too (a smooth outline's is done on one), and every pixel's search meets many segments.
TEST(SignedDistance, ThreadCountNeverChangesANoisyField) {
  ImageF coverage(300, 280);
  std::mt19937 random(12);
  for (float& v : coverage.values)
    v = random() % 2 == 0 ? 1.0f : static_cast<float>(random() % 7) / 8.0f;
  SegmentGrid grid;
  marchSquares(coverage, grid);
  ASSERT_GT(grid.segments.size(), 40000u);
  setHardwareThreadsForTest(1);
  const Field reference = signedDistance(coverage);
  for (const unsigned threads : {2u, 5u, 16u}) {
    SCOPED_TRACE(threads);
    setHardwareThreadsForTest(threads);
    const Field f = signedDistance(coverage);
    const std::size_t bytes = reference.distance.size() * sizeof(float);
    EXPECT_EQ(0, std::memcmp(f.distance.data(), reference.distance.data(), bytes));
    EXPECT_EQ(0, std::memcmp(f.normalX.data(), reference.normalX.data(), bytes));
    EXPECT_EQ(0, std::memcmp(f.normalY.data(), reference.normalY.data(), bytes));
  }
  setHardwareThreadsForTest(0);
}

TEST(SignedDistance, InstructionSetsGiveIdenticalBits) {
  if (!isaSupported(VectorIsa::kAvx2)) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937 random(77);
  for (int trial = 0; trial < 12; ++trial) {
    const ImageF coverage = randomMask(random, trial);
    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << ": " << coverage.width << " x " << coverage.height);
    Field base, wide;
    computeSignedDistance(coverage, base.distance, base.normalX, base.normalY,
                          VectorIsa::kBaseline);
    computeSignedDistance(coverage, wide.distance, wide.normalX, wide.normalY, VectorIsa::kAvx2);
    ASSERT_EQ(base.distance.size(), wide.distance.size());
    const std::size_t bytes = base.distance.size() * sizeof(float);
    EXPECT_EQ(0, std::memcmp(base.distance.data(), wide.distance.data(), bytes));
    EXPECT_EQ(0, std::memcmp(base.normalX.data(), wide.normalX.data(), bytes));
    EXPECT_EQ(0, std::memcmp(base.normalY.data(), wide.normalY.data(), bytes));
  }
}

namespace {

// Coverage fixtures made with nothing but exactly rounded float operations, so that every
// platform builds the same bits.
float unitFloat(std::mt19937& random) {
  return static_cast<float>(random() >> 8) * (1.0f / 16777216.0f);
}

float ramp(float inside) {
  return std::clamp(inside + 0.5f, 0.0f, 1.0f);
}

ImageF pinnedFixture(int kind, int w, int h) {
  ImageF coverage(w, h);
  std::mt19937 random(static_cast<unsigned>(kind * 7919 + w * 31 + h));
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      float v = 0.0f;
      switch (kind) {
        case 0: {  // a rounded rectangle as the pane draws it
          const float radius = 0.125f * fw;
          const float cx = std::clamp(px, 0.1f * fw + radius, 0.9f * fw - radius);
          const float cy = std::clamp(py, 0.1f * fh + radius, 0.9f * fh - radius);
          v = ramp(radius - std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)));
          break;
        }
        case 1: {  // a slanted band: seeds step along rows and columns at once
          v = ramp(0.1f * fw - std::fabs((px - 0.5f * fw) * 0.38f + (py - 0.5f * fh) * 0.92f));
          break;
        }
        case 2:  // soft noise
          v = unitFloat(random);
          break;
        default: {  // two overlapping discs with a jittered rim, cut by the border
          const float ax = px - 0.3f * fw, ay = py - 0.4f * fh;
          const float bx = px - 0.8f * fw, by = py - 0.9f * fh;
          const float a = 0.35f * fh - std::sqrt(ax * ax + ay * ay);
          const float b = 0.3f * fh - std::sqrt(bx * bx + by * by);
          v = ramp(std::max(a, b) + 0.6f * unitFloat(random));
        }
      }
      set(coverage, x, y, v);
    }
  }
  return coverage;
}

std::uint64_t fieldHash(const Field& f) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::vector<float>* v : {&f.distance, &f.normalX, &f.normalY}) {
    for (const float value : *v) {
      std::uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      for (int k = 0; k < 4; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211ull;
    }
  }
  return hash;
}

}  // namespace

// The search's tie rules (first strictly nearest segment in block order) decide bits that the
// brute-force comparison above allows to vary; these fields pin them, so a faster search that
// changes a single distance or normal shows.
TEST(SignedDistance, FieldsKeepTheirExactBits) {
  struct Case {
    int kind, w, h;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {0, 333, 271, 0x57757150471331dbull}, {0, 97, 130, 0x2acbb5566bcbd259ull},
      {1, 211, 149, 0xcbfe8deda4e1e94dull}, {2, 45, 77, 0x545db093a8cf4720ull},
      {3, 190, 123, 0x0494ecfedb8a7a6bull}, {3, 7, 300, 0x44fb8b62401b51cfull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.w << " x " << c.h);
    const ImageF coverage = pinnedFixture(c.kind, c.w, c.h);
    for (const VectorIsa isa : {VectorIsa::kBaseline, VectorIsa::kAvx2}) {
      if (!isaSupported(isa)) continue;
      Field f;
      computeSignedDistance(coverage, f.distance, f.normalX, f.normalY, isa);
      EXPECT_EQ(fieldHash(f), c.hash) << std::hex << "hash 0x" << fieldHash(f);
    }
  }
}
