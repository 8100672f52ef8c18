#include "renderer/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "renderer/blur.h"
#include "renderer/parallel_rows.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/fixed_threads.h"
#include "tests/support/scenes.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

RenderParams paneParams() {
  RenderParams p = typicalPane();
  p.lightAngle = 315;
  p.lightIntensity = 1;
  p.refraction = 1;
  p.dispersion = 1;
  p.fillOpacity = 0.1f;
  p.splay = 0.5f;
  p.shadowOpacity = 0.5f;
  p.shadowOffsetX = 6;
  p.shadowOffsetY = 8;
  return p;
}

struct Scene {
  ImageRGBA source = checkerBackdrop(kWidth, kHeight, 8);
  ImageF mask = roundedRectCoverage(kWidth, kHeight, {10, 8, 54, 40, 9});
  RenderParams params = paneParams();
  std::string prefix = "pane";
};

ImageRGBA render(const Scene& s, RenderCache* cache) {
  ImageRGBA output;
  renderPane(s.source, s.mask, s.params, output, kDefaultRenderTuning, cache, s.prefix);
  return output;
}

bool sameBits(const ImageRGBA& a, const ImageRGBA& b) {
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

// Marks the first value of each block; a block that keeps its mark was reused by the next render,
// one that lost it was rebuilt. Nothing in the renderer counts rebuilds.
struct BlockMarks {
  static constexpr float kMark = -4096.0f;
  RenderCache& cache;

  void set() {
    cache.distance.at(0) = kMark;
    cache.smoothNormalX.at(0) = kMark;
    cache.backdrop.pixels.at(0) = kMark;
    cache.shadowGrid.pixels.at(0) = kMark;
    cache.reflectionSource.pixels.at(0) = kMark;
  }
  static bool rebuilt(const std::vector<float>& v) { return v.empty() || v[0] != kMark; }
  std::string rebuiltBlocks() const {
    std::string blocks;
    if (rebuilt(cache.distance)) blocks += "distance ";
    if (rebuilt(cache.smoothNormalX)) blocks += "normals ";
    if (rebuilt(cache.shadowGrid.pixels)) blocks += "shadow ";
    if (rebuilt(cache.backdrop.pixels)) blocks += "backdrop ";
    if (rebuilt(cache.reflectionSource.pixels)) blocks += "reflection ";
    return blocks;
  }
};

}  // namespace

TEST(RenderValues, WorkedValues) {
  struct Case {
    const char* what;
    float proportionalRef, pixelScale, maxDistance;
    float renderScale, depth, normalSigma, frostSigma, edgeZone, reflectionSigma;
  };
  const Case cases[] = {
      {"full size, proportional off", 0, 1, 30, 1, 20, 7, 1.64f, 4, 10},
      {"proportional on, glass 30 deep", 100, 1, 30, 0.3f, 6, 2.1f, 0.492f, 1.2f, 3},
      {"the same glass on the half-size draft", 100, 0.5f, 15, 0.15f, 3, 1.05f, 0.246f, 0.6f, 1.5f},
      {"proportional off on the draft", 0, 0.5f, 15, 0.5f, 10, 3.5f, 0.82f, 2, 5},
      {"empty glass, proportional on: the lower bound", 100, 1, 0, 0.2f, 4, 1.4f, 0.328f, 0.8f, 2},
      {"huge glass: the upper bound", 100, 1, 1e6f, 40, 800, 280, 65.6f, 160, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderParams p = paneParams();
    p.proportionalRef = c.proportionalRef;
    p.pixelScale = c.pixelScale;
    const RenderValues v = renderValues(p, kDefaultRenderTuning, c.maxDistance);
    EXPECT_FLOAT_EQ(v.renderScale, c.renderScale);
    EXPECT_FLOAT_EQ(v.scaledParams.depth, c.depth);
    EXPECT_FLOAT_EQ(v.normalSigma, c.normalSigma);
    EXPECT_FLOAT_EQ(v.frostSigma, c.frostSigma);
    EXPECT_FLOAT_EQ(v.edgeZoneWidth, c.edgeZone);
    EXPECT_FLOAT_EQ(v.bevelGateDistance, c.edgeZone + 0.5f);
    EXPECT_FLOAT_EQ(v.reflectionSigma, c.reflectionSigma);
    EXPECT_FLOAT_EQ(v.reflectionOffsetPx, c.reflectionSigma);  // both tuning lengths are 10
  }

  // Light from angle 0 points up; 90 to the right. Elevation 35 degrees.
  RenderParams p = paneParams();
  p.lightAngle = 0;
  RenderValues v = renderValues(p, kDefaultRenderTuning, 0);
  EXPECT_NEAR(v.lightDirX, 0, 1e-7f);
  EXPECT_FLOAT_EQ(v.lightDirY, -1);
  EXPECT_NEAR(v.cosElevation * v.lightDirY, -0.81915f, 1e-5f);
  EXPECT_NEAR(v.sinElevation, 0.57358f, 1e-5f);
  p.lightAngle = 90;
  v = renderValues(p, kDefaultRenderTuning, 0);
  EXPECT_FLOAT_EQ(v.lightDirX, 1);
  EXPECT_NEAR(v.lightDirY, 0, 1e-7f);

  // No frost, and a depth at which the normal sigma is not above 0.
  p.frost = -1;
  p.depth = -4;
  v = renderValues(p, kDefaultRenderTuning, 0);
  EXPECT_EQ(v.frostSigma, 0.0f);
  EXPECT_LE(v.normalSigma, 0.0f);
  p.reflection = 0;
  EXPECT_FALSE(renderValues(p, kDefaultRenderTuning, 0).reflectionOn);
  p.reflection = 0.5f;
  p.lightIntensity = 0;
  EXPECT_FALSE(renderValues(p, kDefaultRenderTuning, 0).reflectionOn);
}

TEST(RenderPane, CacheRebuildsExactlyTheBlocksWhoseInputsChanged) {
  struct Case {
    const char* what;
    void (*change)(Scene&);
    const char* rebuilt;
  };
  const Case cases[] = {
      {"nothing", [](Scene&) {}, ""},
      {"light angle", [](Scene& s) { s.params.lightAngle = 40; }, ""},
      {"every shading-only value",
       [](Scene& s) {
         s.params.lightIntensity = 0.7f;
         s.params.lightColor = {1, 0.8f, 0.6f};
         s.params.fillColor = {0, 0.5f, 1};
         s.params.fillOpacity = 0.4f;
         s.params.refraction = 2;
         s.params.dispersion = 0;
         s.params.splay = 1;
         s.params.rimGlow = 3;
         s.params.reflection = 0.9f;
       },
       ""},
      {"frost", [](Scene& s) { s.params.frost = 6; }, "backdrop "},
      {"depth", [](Scene& s) { s.params.depth = 12; }, "normals "},
      {"shadow opacity, colour and offset",
       [](Scene& s) {
         s.params.shadowOpacity = 0.8f;
         s.params.shadowColor = {0.2f, 0, 0.4f};
         s.params.shadowOffsetX = -3;
       },
       "backdrop "},
      {"shadow size", [](Scene& s) { s.params.shadowSize = 12; }, "shadow backdrop "},
      {"one source value", [](Scene& s) { s.source.pixels[77] += 0.01f; }, "backdrop reflection "},
      {"proportional scaling", [](Scene& s) { s.params.proportionalRef = 100; },
       "normals backdrop reflection "},
      {"mask pixels under the same key", [](Scene& s) { s.mask.values[500] = 0.5f; }, ""},
      {"key prefix", [](Scene& s) { s.prefix = "other pane"; },
       "distance normals shadow backdrop reflection "},
      {"empty key prefix", [](Scene& s) { s.prefix = ""; },
       "distance normals shadow backdrop reflection "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    RenderCache cache;
    render(scene, &cache);
    BlockMarks marks{cache};
    marks.set();
    c.change(scene);
    render(scene, &cache);
    EXPECT_EQ(marks.rebuiltBlocks(), c.rebuilt);
  }
}

TEST(RenderPane, EmptyKeyPrefixNeverReuses) {
  Scene scene;
  scene.prefix = "";
  RenderCache cache;
  render(scene, &cache);
  BlockMarks marks{cache};
  marks.set();
  render(scene, &cache);
  EXPECT_EQ(marks.rebuiltBlocks(), "distance normals shadow backdrop reflection ");
}

TEST(RenderPane, ReflectionSourceSurvivesBeingSwitchedOff) {
  for (const bool byIntensity : {false, true}) {
    SCOPED_TRACE(byIntensity ? "light intensity 0" : "reflection 0");
    Scene scene;
    RenderCache cache;
    render(scene, &cache);
    BlockMarks marks{cache};
    marks.set();
    Scene off = scene;
    (byIntensity ? off.params.lightIntensity : off.params.reflection) = 0;
    render(off, &cache);
    render(scene, &cache);
    EXPECT_EQ(marks.rebuiltBlocks(), "");
  }
}

TEST(RenderPane, CachedResultsEqualFreshOnesBitForBit) {
  // Every block a sequence of renders reuses or rebuilds must give what a render from scratch
  // gives, and rendering without a cache must give the same again.
  Scene scene;
  RenderCache cache;
  std::vector<void (*)(Scene&)> steps = {
      [](Scene&) {},
      [](Scene& s) { s.params.frost = 0; },
      [](Scene& s) { s.params.shadowOpacity = 0; },
      [](Scene& s) { s.params.lightAngle = 120; },
      [](Scene& s) { s.params.shadowOpacity = 0.3f; },
      [](Scene& s) { s.params.reflection = 0; },
      [](Scene& s) {
        s.params.reflection = 1;
        s.params.depth = 5;
      },
      [](Scene& s) { s.source.pixels[0] = 0.5f; },
      [](Scene& s) { s.params.proportionalRef = 100; },
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    steps[i](scene);
    const ImageRGBA cached = render(scene, &cache);
    RenderCache fresh;
    EXPECT_TRUE(sameBits(cached, render(scene, &fresh)));
    EXPECT_TRUE(sameBits(cached, render(scene, nullptr)));
  }
}

TEST(RenderPane, ThreadCountNeverChangesAPixel) {
  // 80 rows, 64 and more: every pass over the image's rows, the shading pass among them, is split
  // from 2 threads up.
  Scene scene;
  scene.source = checkerBackdrop(96, 80, 8);
  scene.mask = roundedRectCoverage(96, 80, {12, 10, 84, 70, 14});
  setHardwareThreadsForTest(1);
  const ImageRGBA expected = render(scene, nullptr);
  for (const unsigned threads : {2u, 3u, 7u, 16u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    setHardwareThreadsForTest(threads);
    RenderCache cache;
    EXPECT_TRUE(sameBits(render(scene, &cache), expected));
    EXPECT_TRUE(sameBits(render(scene, &cache), expected));  // warm
  }
  setHardwareThreadsForTest(0);
}

TEST(RenderPane, TheShadingPassIsSplitFromSixtyFourRowsAndHashesEveryRow) {
  // Heights at the threshold of 64 lines and up to 500 rows, whose rows make fewer than 64 blocks
  // of 8, which the shading pass once ran whole on the calling thread. A render on a kept cache
  // where only the light angle changed runs the shading pass alone, with the source hash taken
  // inside it, so every worker started during it is that pass's.
  for (const int height : {63, 64, 100, 257, 500}) {
    Scene lit;
    lit.source = checkerBackdrop(72, height, 8);
    lit.mask = roundedRectCoverage(72, height, {10, 12, 62, static_cast<float>(height - 12), 9});
    Scene relit = lit;
    relit.params.lightAngle = 30;
    // Changed in the last row, far from the pane: no output pixel shows it, only the hash.
    Scene edited = relit;
    edited.source.pixels[edited.source.pixels.size() - 2] = 0.5f;
    setHardwareThreadsForTest(1);
    const ImageRGBA expectedLit = render(lit, nullptr);
    const ImageRGBA expectedRelit = render(relit, nullptr);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << height << " rows, " << threads << " threads");
      setHardwareThreadsForTest(threads);
      RenderCache cache;
      EXPECT_TRUE(sameBits(render(lit, &cache), expectedLit));
      const unsigned long long startedBefore = startedThreadsForTest();
      EXPECT_TRUE(sameBits(render(relit, &cache), expectedRelit));
      EXPECT_EQ(startedThreadsForTest() - startedBefore,
                static_cast<unsigned long long>(planRows(height, threads).pieces));
      // The hash split with the pass still covers every row: the change is seen and the
      // blocks are rebuilt under the whole image's hash.
      const ImageRGBA changed = render(edited, &cache);
      EXPECT_EQ(cache.backdropHash, hashSource(edited.source));
      EXPECT_EQ(cache.reflectionHash, hashSource(edited.source));
      EXPECT_TRUE(sameBits(changed, render(edited, nullptr)));
    }
  }
  setHardwareThreadsForTest(0);
}

TEST(RenderPane, OutputIsResizedOrReusedAndAlwaysFullyWritten) {
  Scene scene;
  const ImageRGBA expected = render(scene, nullptr);

  ImageRGBA sameSize(kWidth, kHeight);
  for (float& v : sameSize.pixels) v = std::nanf("");
  const float* storage = sameSize.pixels.data();
  renderPane(scene.source, scene.mask, scene.params, sameSize, kDefaultRenderTuning, nullptr, "");
  EXPECT_EQ(sameSize.pixels.data(), storage);  // reused, not re-made
  EXPECT_TRUE(sameBits(sameSize, expected));

  // Rendering over the source itself gives the same pixels: nothing reads the source once the
  // output is written.
  ImageRGBA inPlace = scene.source;
  renderPane(inPlace, scene.mask, scene.params, inPlace, kDefaultRenderTuning, nullptr, "");
  EXPECT_TRUE(sameBits(inPlace, expected));

  ImageRGBA otherSize(5, 7);
  renderPane(scene.source, scene.mask, scene.params, otherSize, kDefaultRenderTuning, nullptr, "");
  EXPECT_TRUE(sameBits(otherSize, expected));

  // Outside the pane: transparent black; inside: alpha is the coverage.
  for (std::size_t i = 0; i < scene.mask.values.size(); ++i) {
    const float* p = expected.pixels.data() + i * 4;
    if (scene.mask.values[i] <= 0) {
      ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << i;
    } else {
      ASSERT_EQ(p[3], scene.mask.values[i]) << i;
    }
  }
}

TEST(RenderPane, EmptyCoverageAndEmptyImages) {
  // No glass at all: the centroid is the image centre and, with proportional scaling on, the
  // render scale is its lower bound, 0.2 at full size.
  Scene scene;
  scene.mask = ImageF(kWidth, kHeight);
  scene.params.proportionalRef = 100;
  RenderCache cache;
  const ImageRGBA output = render(scene, &cache);
  EXPECT_EQ(cache.maxDistance, 0.0f);
  EXPECT_EQ(cache.centroidX, kWidth * 0.5f);
  EXPECT_EQ(cache.centroidY, kHeight * 0.5f);
  EXPECT_FLOAT_EQ(cache.normalSigma, 0.2f + 0.3f * 20 * 0.2f);
  for (const float v : output.pixels) ASSERT_EQ(v, 0.0f);

  // shadeOutside shades every pixel anyway, with alpha 0.
  scene.params.shadeOutside = true;
  const ImageRGBA shaded = render(scene, &cache);
  EXPECT_GT(shaded.pixels[0], 0.0f);
  EXPECT_EQ(shaded.pixels[3], 0.0f);

  for (const auto& size : {std::pair{0, 0}, std::pair{0, 5}, std::pair{7, 0}}) {
    SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
    Scene empty;
    empty.source = ImageRGBA(size.first, size.second);
    empty.mask = ImageF(size.first, size.second);
    RenderCache emptyCache;
    const ImageRGBA out = render(empty, &emptyCache);
    EXPECT_EQ(out.width, size.first);
    EXPECT_EQ(out.height, size.second);
    EXPECT_TRUE(out.pixels.empty());
  }
}

TEST(RenderPane, ASourceWithoutPixelsStillAppliesItsKey) {
  // Mask A under key Z, then an empty source under key Z, then mask B under key Z: the empty
  // render's key differs in its size, so the cache is reset and B's distance field is built.
  Scene a;
  a.source = checkerBackdrop(80, 60, 8);
  a.mask = roundedRectCoverage(80, 60, {10, 8, 70, 52, 9});
  a.prefix = "Z";
  Scene b = a;
  b.mask = roundedRectCoverage(80, 60, {24, 14, 60, 40, 5});
  const ImageRGBA expected = render(b, nullptr);
  for (const auto& size : {std::pair{0, 0}, std::pair{0, 60}, std::pair{80, 0}}) {
    SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
    Scene empty = a;
    empty.source = ImageRGBA(size.first, size.second);
    empty.mask = ImageF(size.first, size.second);
    RenderCache cache;
    render(a, &cache);
    render(empty, &cache);
    EXPECT_EQ(cache.maskKey, "Z|" + std::to_string(size.first) + "x" + std::to_string(size.second));
    EXPECT_EQ(cache.maxDistance, 0.0f);
    EXPECT_TRUE(sameBits(render(b, &cache), expected));
  }
}

TEST(RenderPane, ANewKeyRebuildsIntoTheStorageItHas) {
  Scene first;
  Scene second;
  second.mask = roundedRectCoverage(kWidth, kHeight, {14, 6, 50, 44, 4});
  second.prefix = "edited pane";
  const ImageRGBA expected = render(second, nullptr);
  RenderCache cache;
  render(first, &cache);
  const float* distance = cache.distance.data();
  const float* smoothNormalX = cache.smoothNormalX.data();
  const float* backdrop = cache.backdrop.pixels.data();
  const float* reflection = cache.reflectionSource.pixels.data();
  EXPECT_TRUE(sameBits(render(second, &cache), expected));
  EXPECT_EQ(cache.distance.data(), distance);
  EXPECT_EQ(cache.smoothNormalX.data(), smoothNormalX);
  EXPECT_EQ(cache.backdrop.pixels.data(), backdrop);
  EXPECT_EQ(cache.reflectionSource.pixels.data(), reflection);
}

TEST(RenderPane, ANormalSigmaOfMinusOneIsNeverTakenAsBuilt) {
  // A reset keeps the smoothed normals' storage and marks them with -1; a glass whose normal
  // sigma is exactly -1 must still get its own normals after a new key, not the last mask's.
  Scene first;
  auto sigmaAt = [&](float depth) {
    RenderParams p = first.params;
    p.depth = depth;
    return renderValues(p, kDefaultRenderTuning, 0).normalSigma;
  };
  // 1 + 0.3 depth: search the floats on both sides of -20/3 for one that gives -1 exactly.
  float below = -20.0f / 3.0f;
  float above = below;
  for (int i = 0; i < 64 && sigmaAt(below) != -1.0f && sigmaAt(above) != -1.0f; ++i) {
    below = std::nextafter(below, -100.0f);
    above = std::nextafter(above, 100.0f);
  }
  first.params.depth = sigmaAt(below) == -1.0f ? below : above;
  ASSERT_EQ(renderValues(first.params, kDefaultRenderTuning, 0).normalSigma, -1.0f);
  Scene second = first;
  second.mask = roundedRectCoverage(kWidth, kHeight, {20, 4, 44, 30, 3});
  second.prefix = "other pane";
  RenderCache cache;
  render(first, &cache);
  EXPECT_TRUE(sameBits(render(second, &cache), render(second, nullptr)));
}

TEST(RenderPane, CentroidWeighsTheCoverage) {
  // A 10 x 10 square at columns 4..13, rows 6..15, and one pixel of weight 0.5 at (30, 20).
  Scene scene;
  scene.mask = ImageF(kWidth, kHeight);
  for (int y = 6; y < 16; ++y) {
    for (int x = 4; x < 14; ++x) scene.mask.values[static_cast<std::size_t>(y) * kWidth + x] = 1;
  }
  scene.mask.values[static_cast<std::size_t>(20) * kWidth + 30] = 0.5f;
  RenderCache cache;
  render(scene, &cache);
  EXPECT_FLOAT_EQ(cache.centroidX, static_cast<float>((100 * 9.0 + 0.5 * 30.5) / 100.5));
  EXPECT_FLOAT_EQ(cache.centroidY, static_cast<float>((100 * 11.0 + 0.5 * 20.5) / 100.5));
  // The square's edges lie on pixel borders 4 and 14; its middle pixel centres are 4.5 inside.
  EXPECT_FLOAT_EQ(cache.maxDistance, 4.5f);
}

// The centroid as one plain pass in row-major order: the sums the renderer must reproduce.
void plainCentroid(const ImageF& mask, float& cx, float& cy) {
  double s = 0, sx = 0, sy = 0;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      const double m = mask.values[static_cast<std::size_t>(y) * mask.width + x];
      if (m == 0) continue;
      s += m;
      sx += m * (x + 0.5);
      sy += m * (y + 0.5);
    }
  }
  cx = s > 0 ? static_cast<float>(sx / s) : static_cast<float>(mask.width) * 0.5f;
  cy = s > 0 ? static_cast<float>(sy / s) : static_cast<float>(mask.height) * 0.5f;
}

TEST(RenderPane, CentroidEqualsThePlainRowMajorSum) {
  // Long runs of full coverage are summed in closed form where that cannot round; fractional
  // weights before them (tiny, odd ones especially) make the sums' low bits busy so that the
  // pixel-by-pixel fallback is taken; wide rows make the runs' totals large.
  struct Case {
    const char* what;
    int width, height;
    void (*fill)(ImageF&);
  };
  const Case cases[] = {
      {"all full", 300, 70, [](ImageF& m) { std::fill(m.values.begin(), m.values.end(), 1.0f); }},
      {"rounded pane", 300, 90,
       [](ImageF& m) {
         m = roundedRectCoverage(300, 90, {7.3f, 5.6f, 281.2f, 80.9f, 17});
       }},
      {"odd weights among runs", 257, 80,
       [](ImageF& m) {
         for (int y = 0; y < m.height; ++y) {
           for (int x = 0; x < m.width; ++x) {
             const int k = (x * 7 + y * 13) % 97;
             m.values[static_cast<std::size_t>(y) * m.width + x] =
                 k < 3 ? 1.0f / static_cast<float>(3 + x + y) : (k < 5 ? 0.0f : 1.0f);
           }
         }
       }},
      {"negative weights, -0 and a tiny weight", 200, 66,
       [](ImageF& m) {
         std::fill(m.values.begin(), m.values.end(), 1.0f);
         for (std::size_t i = 0; i < m.values.size(); i += 37) m.values[i] = -0.0f;
         for (std::size_t i = 5; i < m.values.size(); i += 101) m.values[i] = -1e-7f;
         m.values[3] = 1e-30f;
       }},
      {"one wide row pair", 1 << 17, 2,
       [](ImageF& m) {
         std::fill(m.values.begin(), m.values.end(), 1.0f);
         m.values[1] = 0.1f;
         m.values[(1 << 17) + 70000] = 3e-5f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.source = checkerBackdrop(c.width, c.height, 8);
    scene.mask = ImageF(c.width, c.height);
    c.fill(scene.mask);
    RenderCache cache;
    render(scene, &cache);
    float cx = 0, cy = 0;
    plainCentroid(scene.mask, cx, cy);
    EXPECT_EQ(cache.centroidX, cx);
    EXPECT_EQ(cache.centroidY, cy);
  }
}

TEST(RenderPane, SmoothNormalsAreTheBlurredPairsRenormalised) {
  // The normals blurred as two channels and renormalised one pixel at a time, with the unsmoothed
  // normal kept where the blur leaves (next to) nothing: with no glass, every normal is zero.
  // Widths that are not a multiple of the pixels handled together check the row ends.
  struct Case {
    const char* what;
    int width;
    RoundedRect pane;
  };
  const Case cases[] = {
      {"rounded pane", 64, {10, 8, 54, 40, 9}},
      {"odd width", 61, {7.5f, 6, 50.25f, 41, 5}},
      {"thin bar", 67, {6, 20, 61, 23, 0}},
      {"no glass", 66, {10, 10, 10, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.source = checkerBackdrop(c.width, kHeight, 8);
    scene.mask = roundedRectCoverage(c.width, kHeight, c.pane);
    RenderCache cache;
    render(scene, &cache);
    const float sigma =
        renderValues(scene.params, kDefaultRenderTuning, cache.maxDistance).normalSigma;
    ASSERT_GT(sigma, 0);
    const std::size_t count = cache.normalX.size();
    std::vector<float> packed(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      packed[i * 2] = cache.normalX[i];
      packed[i * 2 + 1] = cache.normalY[i];
    }
    gaussianBlur(BlurView{packed.data(), c.width, kHeight, 2}, sigma);
    int kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const float r = packed[i * 2];
      const float g = packed[i * 2 + 1];
      const float len = std::sqrt(r * r + g * g);
      const bool keep = !(len > 0.0001f);
      kept += keep;
      const float x = keep ? cache.normalX[i] : r / len;
      const float y = keep ? cache.normalY[i] : g / len;
      ASSERT_EQ(std::memcmp(&x, &cache.smoothNormalX[i], sizeof x), 0) << i;
      ASSERT_EQ(std::memcmp(&y, &cache.smoothNormalY[i], sizeof y), 0) << i;
    }
    if (c.pane.bottom == c.pane.top) {
      EXPECT_EQ(kept, static_cast<int>(count));
    }
  }
}

// A kept cache whose keys all match is confirmed by the source's hash while the pane is shaded;
// when the source has changed after all, that shading must not stand. Also where the output is
// the source itself, which must be hashed before it is written.
TEST(RenderPane, ASourceChangedUnderMatchingKeysIsRenderedAfresh) {
  struct Case {
    const char* what;
    void (*change)(Scene&);
  };
  const Case cases[] = {
      {"unchanged", [](Scene&) {}},
      {"one value", [](Scene& s) { s.source.pixels[4 * 300 + 1] = 0.25f; }},
      {"one value far from the pane", [](Scene& s) { s.source.pixels[0] = -0.0f; }},
  };
  for (const Case& c : cases) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (inPlace ? ", in place" : ""));
      Scene scene;
      RenderCache cache;
      render(scene, &cache);
      c.change(scene);
      const ImageRGBA expected = render(scene, nullptr);
      ImageRGBA output;
      ImageRGBA& target = inPlace ? scene.source : output;
      renderPane(scene.source, scene.mask, scene.params, target, kDefaultRenderTuning, &cache,
                 scene.prefix);
      EXPECT_TRUE(sameBits(target, expected));
      // The cache now holds the changed source's blocks: one more render reuses them.
      if (!inPlace) {
        EXPECT_TRUE(sameBits(render(scene, &cache), expected));
      }
    }
  }
}

TEST(RenderPane, NoBlockCutShortByAFailureIsTakenAsValid) {
  // For every allocation a render makes, fail exactly that one, then render again: each later
  // render must equal a render from scratch, whichever of the two inputs comes first.
  struct Case {
    const char* what;
    void (*change)(Scene&);
    bool startPlain;  // first render without drop shadow and reflection
  };
  const Case cases[] = {
      {"every block but the distance rebuilt",
       [](Scene& s) {
         s.params.depth = 12;
         s.params.frost = 7;
         s.params.shadowSize = 14;
         s.source.pixels[200] = 0.9f;
       },
       false},
      {"new key: everything rebuilt", [](Scene& s) { s.prefix = "pane 2"; }, false},
      {"only the source changed: shaded, then rebuilt",
       [](Scene& s) { s.source.pixels[200] = 0.9f; }, false},
      {"shadow and reflection switched on",
       [](Scene& s) {
         s.params.shadowOpacity = 0.5f;
         s.params.reflection = 0.5f;
       },
       true},
  };
  // One thread: every allocation happens on this thread, in the same order each time.
  setHardwareThreadsForTest(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene before;
    if (c.startPlain) {
      before.params.shadowOpacity = 0;
      before.params.reflection = 0;
    }
    Scene after = before;
    c.change(after);
    const ImageRGBA expectedBefore = render(before, nullptr);
    const ImageRGBA expectedAfter = render(after, nullptr);

    long failedAt = 0;
    for (;; ++failedAt) {
      bool threw = false;
      for (const bool afterFirst : {true, false}) {
        SCOPED_TRACE(testing::Message() << "allocation " << failedAt
                                        << (afterFirst ? ", after first" : ", before first"));
        RenderCache cache;
        render(before, &cache);
        failAllocationAfter(failedAt);
        threw = false;
        try {
          render(after, &cache);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        stopFailingAllocations();
        if (!threw) break;
        const Scene& first = afterFirst ? after : before;
        const Scene& second = afterFirst ? before : after;
        ASSERT_TRUE(sameBits(render(first, &cache), afterFirst ? expectedAfter : expectedBefore));
        ASSERT_TRUE(sameBits(render(second, &cache), afterFirst ? expectedBefore : expectedAfter));
      }
      if (!threw) break;
    }
    // The render made allocations to fail, in every block it rebuilt.
    EXPECT_GT(failedAt, 10);
  }
  setHardwareThreadsForTest(0);
}
