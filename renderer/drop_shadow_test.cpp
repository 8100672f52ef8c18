#include "renderer/drop_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scenes.h"

namespace {

RenderParams shadowParams(float size, float spread, float pixelScale = 1) {
  RenderParams p{};
  p.shadowOpacity = 0.35f;
  p.shadowSize = size;
  p.shadowSpread = spread;
  p.shadowOffsetX = 8;
  p.shadowOffsetY = 8;
  p.pixelScale = pixelScale;
  return p;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A cache whose distance block is settled, as the render driver hands it over.
RenderCache cacheWithKey(const std::string& key) {
  RenderCache cache;
  cache.maskKey = key;
  return cache;
}

float gridAt(const RenderCache& cache, int x, int y) {
  return cache.shadowGrid.pixels[(static_cast<std::size_t>(y) * cache.shadowGrid.width + x) * 4];
}

// The shadow alpha the grid approximates: the mask, zero beyond its edges, blurred at full
// resolution by a sampled Gaussian of the given sigma and read at each pixel minus the offset
// (which may lie beyond the image, where the blur still spreads).
std::vector<double> exactShadow(const ImageF& mask, double sigma, int offsetX, int offsetY) {
  const int w = mask.width, h = mask.height;
  const int r = static_cast<int>(std::ceil(4 * sigma));
  std::vector<double> kernel(static_cast<std::size_t>(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) {
    sum += kernel[static_cast<std::size_t>(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
  }
  for (double& k : kernel) k /= sum;
  auto maskAt = [&](int x, int y) {
    return x < 0 || y < 0 || x >= w || y >= h ? 0.0
                                              : mask.values[static_cast<std::size_t>(y) * w + x];
  };
  std::vector<double> across(static_cast<std::size_t>(w) * h), shadow(across.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i)
        s += kernel[static_cast<std::size_t>(i + r)] * maskAt(x - offsetX + i, y);
      across[static_cast<std::size_t>(y) * w + x] = s;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) {
        const int row = y - offsetY + i;
        if (row >= 0 && row < h)
          s += kernel[static_cast<std::size_t>(i + r)] *
               across[static_cast<std::size_t>(row) * w + x];
      }
      shadow[static_cast<std::size_t>(y) * w + x] = s;
    }
  }
  return shadow;
}

}  // namespace

TEST(DropShadow, GeometryFollowsSizeSpreadAndPixelScale) {
  struct Case {
    const char* what;
    float size, spread, pixelScale;
    float sigma, spreadPx;
    int factor, pad, gridWidth, gridHeight;  // on a 100 x 80 mask
  };
  const Case cases[] = {
      {"size 24", 24, 0, 1, 10.2f, 0, 3, 13, 60, 53},
      {"size 24, spread 0.5", 24, 0.5f, 1, 5.1f, 12, 1, 30, 160, 140},
      {"size 0: the mask itself", 0, 0, 1, 0, 0, 1, 2, 104, 84},
      {"spread 1: grown, unblurred", 24, 1, 1, 0, 24, 1, 26, 152, 132},
      {"draft at half size", 24, 0, 0.5f, 5.1f, 0, 1, 18, 136, 116},
      {"size 16: factor 2", 16, 0, 1, 6.8f, 0, 2, 13, 76, 66},
      {"negative size counts as 0", -5, 0, 1, 0, 0, 1, 2, 104, 84},
      {"spread above 1 counts as 1", 10, 3, 1, 0, 10, 1, 12, 124, 104},
      {"negative spread counts as 0", 24, -1, 1, 10.2f, 0, 3, 13, 60, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShadowGeometry g =
        shadowGeometry(shadowParams(c.size, c.spread, c.pixelScale), kDefaultRenderTuning, 100, 80);
    EXPECT_FLOAT_EQ(g.sigma, c.sigma);
    EXPECT_FLOAT_EQ(g.spreadPx, c.spreadPx);
    EXPECT_EQ(g.factor, c.factor);
    EXPECT_EQ(g.pad, c.pad);
    EXPECT_EQ(g.gridWidth, c.gridWidth);
    EXPECT_EQ(g.gridHeight, c.gridHeight);
  }
}

TEST(DropShadow, AbsurdSizesStayDefined) {
  // Shadow sizes reach the renderer from outside; an infinite or enormous one must give a grid
  // that is either made or fails to allocate, never an out-of-range conversion (the sanitizer
  // build checks float-to-int conversions).
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    float size, spread;
  };
  for (const Case& c : {Case{infinity, 0}, Case{infinity, 1}, Case{1e30f, 0}, Case{1e30f, 1},
                        Case{3e9f, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << c.size << " spread " << c.spread);
    const ShadowGeometry g =
        shadowGeometry(shadowParams(c.size, c.spread, 1), kDefaultRenderTuning, 100, 80);
    EXPECT_GE(g.factor, 1);
    EXPECT_GE(g.pad, 2);
    EXPECT_GT(g.gridWidth, 0);
    EXPECT_GT(g.gridHeight, 0);
    RenderParams params = shadowParams(c.size, c.spread, 1);
    params.shadowOpacity = 0.5f;
    RenderCache cache;
    cache.maskKey = "k|100x80";
    try {
      prepareShadowGrid(ImageF(100, 80), params, kDefaultRenderTuning, cache);
      EXPECT_EQ(cache.shadowGrid.width, g.gridWidth);
      EXPECT_EQ(cache.shadowGrid.height, g.gridHeight);
    } catch (const std::exception&) {
      EXPECT_TRUE(cache.shadowKey.empty());  // a grid that could not be made is never current
    }
  }
}

TEST(DropShadow, KeysOfTheWorkedExample) {
  const ImageF mask = roundedRectCoverage(100, 80, {20, 15, 80, 65, 10});
  RenderCache cache = cacheWithKey("outline|100x80");
  const std::string look =
      prepareShadowGrid(mask, shadowParams(24, 0), kDefaultRenderTuning, cache);
  EXPECT_EQ(cache.shadowKey, "outline|100x80|0.000000,10.200001");
  EXPECT_EQ(look, cache.shadowKey + "|0.35,0,0,0,8,8");
  EXPECT_EQ(cache.shadowFactor, 3);
  EXPECT_EQ(cache.shadowPad, 13);
  EXPECT_EQ(cache.shadowGrid.width, 60);
  EXPECT_EQ(cache.shadowGrid.height, 53);

  // On the draft path the offset shrinks with the pixel scale.
  RenderParams draft = shadowParams(24, 0, 0.5f);
  draft.shadowColor = {0.5f, 0.25f, 1};
  EXPECT_TRUE(endsWith(prepareShadowGrid(mask, draft, kDefaultRenderTuning, cache),
                       "|0.000000,5.100000|0.35,0.5,0.25,1,4,4"));
}

TEST(DropShadow, KeyNumbersPrintLikeClassicStreamsWhateverTheLocale) {
  // A global locale with a decimal comma and digit grouping, as a host might install.
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaPunct));

  const ImageF mask(40, 30);
  for (const float opacity : {0.35f, 1e-5f, 0.123456789f, 1234567.0f, 100000.0f, 2.5e-7f}) {
    RenderCache cache = cacheWithKey("k");
    RenderParams p = shadowParams(9, 0.25f);
    p.shadowOpacity = opacity;
    std::ostringstream expected;
    expected.imbue(std::locale::classic());
    expected << "|" << opacity << ",0,0,0,8,8";
    SCOPED_TRACE(expected.str());
    const std::string look = prepareShadowGrid(mask, p, kDefaultRenderTuning, cache);
    EXPECT_EQ(cache.shadowKey, "k|2.250000,2.868750");
    EXPECT_TRUE(endsWith(look, expected.str()));
  }
  std::locale::global(previous);
}

TEST(DropShadow, UnblurredGridsHoldTheMaskAndItsSpread) {
  // A hard 10 x 10 square.
  ImageF mask(40, 30);
  for (int y = 10; y < 20; ++y) {
    for (int x = 10; x < 20; ++x) mask.values[static_cast<std::size_t>(y) * 40 + x] = 1;
  }
  mask.values[static_cast<std::size_t>(12) * 40 + 15] = 0.25f;  // one soft pixel inside

  // Size 0: the mask itself inside a 2-cell border.
  RenderCache plain = cacheWithKey("k");
  prepareShadowGrid(mask, shadowParams(0, 0), kDefaultRenderTuning, plain);
  ASSERT_EQ(plain.shadowGrid.width, 44);
  ASSERT_EQ(plain.shadowGrid.height, 34);
  for (int y = 0; y < 34; ++y) {
    for (int x = 0; x < 44; ++x) {
      const bool inMask = x >= 2 && y >= 2 && x < 42 && y < 32;
      const float expected = inMask ? mask.values[static_cast<std::size_t>(y - 2) * 40 + x - 2] : 0;
      ASSERT_EQ(gridAt(plain, x, y), expected) << x << ", " << y;
    }
  }

  // Spread 1 with size 4.25: the square grows by 4.25 pixels with a linear edge one pixel wide,
  // so along its middle row the pixels 0.5, 1.5, ... pixels beyond the edge read 1, 1, 1, 1,
  // then 0.25, then 0.
  RenderCache grown = cacheWithKey("k");
  prepareShadowGrid(mask, shadowParams(4.25f, 1), kDefaultRenderTuning, grown);
  ASSERT_EQ(grown.shadowPad, 7);
  const int row = 15 + 7;
  const float expectedRight[] = {1, 1, 1, 1, 0.25f, 0, 0};
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(gridAt(grown, 20 + 7 + k, row), expectedRight[k], 1e-5f);
    EXPECT_NEAR(gridAt(grown, 9 + 7 - k, row), expectedRight[k], 1e-5f);
  }
}

TEST(DropShadow, ShadowMatchesAFullResolutionBlurOfTheMovedMask) {
  struct Case {
    const char* what;
    float size, pixelScale;
    int offsetX, offsetY;  // full-size pixels
  };
  const Case cases[] = {
      {"size 24: grid reduced by 3", 24, 1, 8, 8},
      {"size 16: reduced by 2, offset up and left", 16, 1, -6, -3},
      {"size 9: full resolution", 9, 1, 5, -7},
      {"size 40: reduced by 5", 40, 1, 0, 12},
      {"draft: size 24 at half scale", 24, 0.5f, 8, 8},
  };
  const ImageF mask = roundedRectCoverage(120, 90, {30, 20, 90, 70, 12});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderParams p = shadowParams(c.size, 0, c.pixelScale);
    p.shadowOpacity = 1;
    p.shadowOffsetX = static_cast<float>(c.offsetX);
    p.shadowOffsetY = static_cast<float>(c.offsetY);
    RenderCache cache = cacheWithKey("k");
    prepareShadowGrid(mask, p, kDefaultRenderTuning, cache);
    ImageRGBA backdrop(120, 90);
    for (float& v : backdrop.pixels) v = 1;
    applyShadow(backdrop, p, cache);

    const double sigma = c.size * c.pixelScale * 0.425;
    const std::vector<double> expected =
        exactShadow(mask, sigma, static_cast<int>(static_cast<float>(c.offsetX) * c.pixelScale),
                    static_cast<int>(static_cast<float>(c.offsetY) * c.pixelScale));
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      worst = std::max(worst, std::fabs((1 - backdrop.pixels[i * 4]) - expected[i]));
      ASSERT_EQ(backdrop.pixels[i * 4 + 3], 1.0f);  // alpha untouched
    }
    EXPECT_LT(worst, 0.015);
  }
}

TEST(DropShadow, ColourAndOpacityScaleTheDarkening) {
  // A mask covering everything, unblurred: full shadow on every pixel away from the offset edge.
  ImageF mask(30, 20);
  for (float& v : mask.values) v = 1;
  struct Case {
    const char* what;
    float opacity;
    Rgb colour;
    Rgb expected;  // on a backdrop of (0.8, 0.6, 0.4, 0.5)
  };
  const Case cases[] = {
      {"black at full opacity", 1, {0, 0, 0}, {0, 0, 0}},
      {"opacity above 1 counts as 1", 3, {0, 0, 0}, {0, 0, 0}},
      {"half opacity", 0.5f, {0, 0, 0}, {0.4f, 0.3f, 0.2f}},
      {"white leaves the backdrop", 1, {1, 1, 1}, {0.8f, 0.6f, 0.4f}},
      {"a colour multiplies", 1, {0.5f, 0.25f, 1}, {0.4f, 0.15f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderParams p = shadowParams(0, 0);
    p.shadowOpacity = c.opacity;
    p.shadowColor = c.colour;
    p.shadowOffsetX = 2;
    p.shadowOffsetY = 1;
    RenderCache cache = cacheWithKey("k");
    prepareShadowGrid(mask, p, kDefaultRenderTuning, cache);
    ImageRGBA backdrop(30, 20);
    for (std::size_t i = 0; i < backdrop.pixels.size(); i += 4) {
      backdrop.pixels[i] = 0.8f;
      backdrop.pixels[i + 1] = 0.6f;
      backdrop.pixels[i + 2] = 0.4f;
      backdrop.pixels[i + 3] = 0.5f;
    }
    applyShadow(backdrop, p, cache);
    const float* inside = backdrop.pixels.data() + (static_cast<std::size_t>(10) * 30 + 15) * 4;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(inside[k], c.expected[k], 1e-6f);
    EXPECT_EQ(inside[3], 0.5f);
    // The shadow moved right by 2 and down by 1: column 0 and row 0 are left unshadowed.
    EXPECT_EQ(backdrop.pixels[(static_cast<std::size_t>(10) * 30 + 0) * 4], 0.8f);
    EXPECT_EQ(backdrop.pixels[(static_cast<std::size_t>(0) * 30 + 15) * 4], 0.8f);
  }

  // An offset that takes the shadow far off the image leaves every pixel as it was.
  RenderParams far = shadowParams(9, 0);
  far.shadowOffsetX = 1e9f;
  RenderCache cache = cacheWithKey("k");
  prepareShadowGrid(mask, far, kDefaultRenderTuning, cache);
  ImageRGBA backdrop(30, 20);
  for (float& v : backdrop.pixels) v = 0.7f;
  applyShadow(backdrop, far, cache);
  for (const float v : backdrop.pixels) ASSERT_EQ(v, 0.7f);
}

TEST(DropShadow, GridIsReusedUntilItsKeyChanges) {
  const ImageF mask = roundedRectCoverage(100, 80, {20, 15, 80, 65, 10});
  RenderCache cache = cacheWithKey("outline|100x80");
  const RenderParams base = shadowParams(24, 0);
  const std::string baseLook = prepareShadowGrid(mask, base, kDefaultRenderTuning, cache);
  const std::string baseKey = cache.shadowKey;
  // A mark in the grid survives every call that reuses the grid and vanishes on a rebuild.
  constexpr float kMark = -123.0f;
  auto mark = [&] { cache.shadowGrid.pixels[0] = kMark; };
  auto reused = [&] { return cache.shadowGrid.pixels[0] == kMark; };

  struct Case {
    const char* what;
    RenderParams params;
    bool reused, sameLook;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change, bool reuse, bool sameLook) {
    RenderParams p = base;
    change(p);
    cases.push_back({what, p, reuse, sameLook});
  };
  with(
      "identical", [](RenderParams&) {}, true, true);
  with(
      "opacity", [](RenderParams& p) { p.shadowOpacity = 0.8f; }, true, false);
  with(
      "colour",
      [](RenderParams& p) {
        p.shadowColor = {0.2f, 0, 0};
      },
      true, false);
  with(
      "offset", [](RenderParams& p) { p.shadowOffsetY = -4; }, true, false);
  with(
      "size", [](RenderParams& p) { p.shadowSize = 20; }, false, false);
  with(
      "spread", [](RenderParams& p) { p.shadowSpread = 0.2f; }, false, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepareShadowGrid(mask, base, kDefaultRenderTuning, cache);
    mark();
    const std::string look = prepareShadowGrid(mask, c.params, kDefaultRenderTuning, cache);
    EXPECT_EQ(reused(), c.reused);
    EXPECT_EQ(look == baseLook, c.sameLook);
  }

  // Sizes 10 and the next float above give sigmas that differ in the seventh decimal only: one key.
  RenderParams ten = base, nextToTen = base;
  ten.shadowSize = 10;
  nextToTen.shadowSize = std::nextafter(10.0f, 11.0f);
  ASSERT_NE(shadowGeometry(ten, kDefaultRenderTuning, 100, 80).sigma,
            shadowGeometry(nextToTen, kDefaultRenderTuning, 100, 80).sigma);
  prepareShadowGrid(mask, ten, kDefaultRenderTuning, cache);
  mark();
  prepareShadowGrid(mask, nextToTen, kDefaultRenderTuning, cache);
  EXPECT_TRUE(reused());

  // Shadow off: no key and nothing touched; the grid stays for a later render.
  prepareShadowGrid(mask, base, kDefaultRenderTuning, cache);
  mark();
  RenderParams off = base;
  off.shadowOpacity = 0;
  EXPECT_EQ(prepareShadowGrid(mask, off, kDefaultRenderTuning, cache), "");
  EXPECT_TRUE(reused());
  EXPECT_EQ(cache.shadowKey, baseKey);

  // A new mask key (the driver's reset empties shadowKey) rebuilds.
  cache.maskKey = "other|100x80";
  prepareShadowGrid(mask, base, kDefaultRenderTuning, cache);
  EXPECT_FALSE(reused());
}

// A rebuild into a grid of the same size writes over the buffer it finds: whatever that buffer
// held, in any channel, the grid must come out as a fresh cache builds it.
TEST(DropShadow, ARebuildOverAKeptGridLeavesNothingOfIt) {
  const ImageF mask = roundedRectCoverage(100, 80, {20, 15, 80, 65, 10});
  for (const float spread : {0.0f, 0.3f}) {
    SCOPED_TRACE(spread);
    const RenderParams params = shadowParams(24, spread);
    RenderCache fresh = cacheWithKey("outline|100x80");
    prepareShadowGrid(mask, params, kDefaultRenderTuning, fresh);

    RenderCache kept = cacheWithKey("outline|100x80");
    prepareShadowGrid(mask, params, kDefaultRenderTuning, kept);
    for (float& v : kept.shadowGrid.pixels) v = 7.0f;
    kept.maskKey = "edited|100x80";  // a new outline of the same size rebuilds the grid
    prepareShadowGrid(mask, params, kDefaultRenderTuning, kept);
    EXPECT_EQ(kept.shadowGrid.width, fresh.shadowGrid.width);
    EXPECT_EQ(kept.shadowGrid.height, fresh.shadowGrid.height);
    EXPECT_TRUE(kept.shadowGrid.pixels == fresh.shadowGrid.pixels);
  }
}
