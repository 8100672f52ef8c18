#include "renderer/shading.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Pixel = std::array<float, 4>;

constexpr int kSide = 32;
// Backdrop ramps: R and G hold a position (x / kRamp, y / kRamp) so the colour a pixel ends up
// with tells where its backdrop sample was taken. Bilinear samples of a linear ramp are exact up
// to rounding.
constexpr float kRamp = 64.0f;

// One shading pass over a kSide x kSide image whose per-pixel inputs are uniform, unless a test
// changes them; defaults are a full-size render with depth 20, white light from the top and no
// tint, so a pixel deep inside shows its own backdrop pixel times the gain plus the offset.
struct Scene {
  ImageF mask{kSide, kSide};
  ImageRGBA output{kSide, kSide};
  ImageRGBA backdrop{kSide, kSide};
  ImageRGBA reflection{kSide, kSide};
  std::vector<float> distance = std::vector<float>(kSide * kSide, 100.0f);
  std::vector<float> normalX = std::vector<float>(kSide * kSide, 0.0f);
  std::vector<float> normalY = std::vector<float>(kSide * kSide, 1.0f);
  RenderParams params{};
  RenderTuning tuning = kDefaultRenderTuning;
  float centroidX = kSide / 2.0f;
  float centroidY = kSide / 2.0f;
  float lightAngle = 0;  // degrees
  float edgeZoneWidth = 4;
  bool reflectionOn = false;
  float reflectionOffsetPx = 10;

  Scene() {
    for (float& m : mask.values) m = 1;
    params.lightIntensity = 1;
    params.refraction = 1;
    params.depth = 20;
    params.lightColor = {1, 1, 1};
    params.pixelScale = 1;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x)
        setBackdrop(x, y, {static_cast<float>(x) / kRamp, static_cast<float>(y) / kRamp, 0.25f});
    }
  }

  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * kSide + x; }
  void setBackdrop(int x, int y, Rgb c) {
    for (int k = 0; k < 3; ++k) backdrop.pixels[index(x, y) * 4 + k] = c[k];
  }
  void fillBackdrop(Rgb c) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) setBackdrop(x, y, c);
    }
  }
  void setPixel(int x, int y, float d, float nx, float ny, float coverage = 1) {
    distance[index(x, y)] = d;
    normalX[index(x, y)] = nx;
    normalY[index(x, y)] = ny;
    mask.values[index(x, y)] = coverage;
  }

  Pixel shade(int x, int y) {
    shadeRows(y, y + 1, bestVectorIsa());
    const float* p = output.pixels.data() + index(x, y) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  void shadeRows(int first, int last, VectorIsa isa) { shadePixels(inputs(), first, last, isa); }

  // The pass's record over this scene's members.
  ShadeInputs inputs() {
    const float depth = params.depth;
    const float angle = lightAngle * 3.1415927f / 180.0f;
    const float elevation = 3.1415927f * tuning.lightElevation / 180.0f;
    return ShadeInputs{
        .width = kSide,
        .mask = mask,
        .params = params,
        .output = output,
        .distance = distance,
        .shadeBevel = tuning.shadeBevelBase + tuning.shadeBevelPerDepth * depth,
        .bevelGateDistance = edgeZoneWidth + 0.5f,
        .refractBevel = tuning.refractBevelBase + tuning.refractBevelPerDepth * depth,
        .refractStrength = (tuning.refractDepthBias + depth) * params.refraction,
        .tuning = tuning,
        .smoothNormalX = normalX,
        .smoothNormalY = normalY,
        .centroidX = centroidX,
        .centroidY = centroidY,
        .backdrop = backdrop,
        .edgeZoneWidth = edgeZoneWidth,
        .lightDirX = std::sin(angle),
        .lightDirY = -std::cos(angle),
        .cosElevation = std::cos(elevation),
        .sinElevation = std::sin(elevation),
        .reflectionOn = reflectionOn,
        .reflectionSource = reflection,
        .reflectionOffsetPx = reflectionOffsetPx,
    };
  }

  // The backdrop value behind an output channel, with gain and offset taken off again.
  float seen(float out) const { return (out - tuning.backdropOffset) / tuning.backdropGain; }
  float lit(float backdropValue) const {
    return backdropValue * tuning.backdropGain + tuning.backdropOffset;
  }
  // Refraction strength at distance d with this scene's depth, as the bevel falloff defines it.
  float refractAt(float d) const {
    const float bevel = tuning.refractBevelBase + tuning.refractBevelPerDepth * params.depth;
    return std::pow(1 - d / bevel, tuning.refractFalloffExp) *
           ((tuning.refractDepthBias + params.depth) * params.refraction);
  }
};

constexpr int kX = 12;
constexpr int kY = 14;
constexpr float kPositionTolerance = 2e-4f;  // pixels, after undoing gain and offset

}  // namespace

TEST(Shading, RefractionSamplesAlongTheNormalPerChannel) {
  struct Case {
    const char* what;
    float d, nx, ny, refraction, depth, dispersion;
    float shiftR, shiftG, shiftB;  // expected displacement along the normal, in units of c
  };
  const Case cases[] = {
      {"inside the bevel, along +x", 10, 1, 0, 1, 20, 0, 1, 1, 1},
      {"along -y", 10, 0, -1, 1, 20, 0, 1, 1, 1},
      {"negative refraction samples outward", 10, 1, 0, -1, 20, 0, 1, 1, 1},
      {"dispersion 1 spreads the channels", 6, 1, 0, 1, 20, 1, 1.15f, 1, 0.95f},
      {"no depth, no refraction", 10, 1, 0, 1, 0, 0, 0, 0, 0},
      {"beyond the bevel, no refraction", 30, 1, 0, 1, 20, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.params.refraction = c.refraction;
    scene.params.depth = c.depth;
    scene.params.dispersion = c.dispersion;
    // All three channels carry the position along the normal's axis.
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const float along = static_cast<float>(c.nx != 0 ? x : y) / kRamp;
        scene.setBackdrop(x, y, {along, along, along});
      }
    }
    scene.setPixel(kX, kY, c.d, c.nx, c.ny);
    const Pixel out = scene.shade(kX, kY);
    const float start = static_cast<float>(c.nx != 0 ? kX : kY);
    const float sign = c.nx + c.ny;
    const float strength = c.depth > 0 && c.d < 22.5f ? scene.refractAt(c.d) : 0.0f;
    const float shifts[3] = {c.shiftR, c.shiftG, c.shiftB};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(scene.seen(out[k]) * kRamp, start + sign * shifts[k] * strength,
                  kPositionTolerance);
    }
    EXPECT_EQ(out[3], 1.0f);
  }
}

TEST(Shading, SplayBendsTheRefractionTowardsTheCentroid) {
  struct Case {
    const char* what;
    float centroidX, centroidY;
    float splay;
    float expectedDyOverDx;  // direction of the refraction displacement
  };
  const Case cases[] = {
      {"centroid straight below, splay 1", kX + 0.5f, kY + 0.5f + 10, 1, 3.2f},
      {"splay 0.5 bends half as far", kX + 0.5f, kY + 0.5f + 10, 0.5f, 1.6f},
      {"centroid straight above", kX + 0.5f, kY + 0.5f - 10, 1, -3.2f},
      {"pixel on the centroid keeps its normal", kX + 0.5f, kY + 0.5f, 1, 0},
      {"no splay", kX + 0.5f, kY + 0.5f + 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.params.splay = c.splay;
    scene.centroidX = c.centroidX;
    scene.centroidY = c.centroidY;
    scene.setPixel(kX, kY, 10, 1, 0);
    const Pixel out = scene.shade(kX, kY);
    const float dx = scene.seen(out[0]) * kRamp - kX;
    const float dy = scene.seen(out[1]) * kRamp - kY;
    // The bent normal is a unit vector, so the displacement keeps the length c.
    EXPECT_NEAR(std::hypot(dx, dy), scene.refractAt(10), kPositionTolerance);
    EXPECT_NEAR(dy / dx, c.expectedDyOverDx, 1e-3f);
  }
}

TEST(Shading, PositionsBeyondTheImageReadItsEdge) {
  Scene scene;
  scene.params.refraction = 50;  // pushes every sample far beyond the right and bottom edges
  scene.params.lightIntensity = 0;
  scene.setPixel(kSide - 2, kSide - 2, 5, 0.6f, 0.8f);
  const Pixel out = scene.shade(kSide - 2, kSide - 2);
  EXPECT_NEAR(scene.seen(out[0]) * kRamp, kSide - 1, kPositionTolerance);
  EXPECT_NEAR(scene.seen(out[1]) * kRamp, kSide - 1, kPositionTolerance);
}

TEST(Shading, CoverageTintAndClampCases) {
  struct Case {
    const char* what;
    float coverage, d;
    bool shadeOutside;
    Rgb backdrop;
    Rgb fill;
    float fillOpacity, lightIntensity;
    Pixel expected;  // colour from the backdrop times gain plus offset, then the tint
  };
  const float g = kDefaultRenderTuning.backdropGain;
  const float o = kDefaultRenderTuning.backdropOffset;
  const float mid = 0.5f * g + o;
  const Case cases[] = {
      {"coverage 0 is transparent black",
       0,
       100,
       false,
       {0.5f, 0.5f, 0.5f},
       {},
       0,
       1,
       {0, 0, 0, 0}},
      {"negative coverage too", -0.25f, 100, false, {0.5f, 0.5f, 0.5f}, {}, 0, 1, {0, 0, 0, 0}},
      {"shadeOutside shades it with alpha 0",
       0,
       100,
       true,
       {0.5f, 0.5f, 0.5f},
       {},
       0,
       0,
       {mid, mid, mid, 0}},
      {"alpha is the coverage, unclamped",
       1.5f,
       100,
       false,
       {0.5f, 0.5f, 0.5f},
       {},
       0,
       1,
       {mid, mid, mid, 1.5f}},
      {"partial coverage", 0.25f, 100, false, {0.5f, 0.5f, 0.5f}, {}, 0, 1, {mid, mid, mid, 0.25f}},
      {"fill tints towards its colour",
       1,
       100,
       false,
       {0.5f, 0.5f, 0.5f},
       {1, 0, 0.5f},
       0.25f,
       1,
       {(1 - mid) * 0.25f + mid, (0 - mid) * 0.25f + mid, (0.5f - mid) * 0.25f + mid, 1}},
      {"full fill replaces the colour",
       1,
       100,
       false,
       {0.9f, 0.1f, 0.3f},
       {0.2f, 0.4f, 0.6f},
       1,
       1,
       {0.2f, 0.4f, 0.6f, 1}},
      {"colour is clamped to 0..1", 1, 100, false, {5, -1, 0.5f}, {}, 0, 1, {1, 0, mid, 1}},
      {"no light: the edge is only tinted",
       1,
       0,
       false,
       {0.5f, 0.5f, 0.5f},
       {},
       0,
       0,
       {mid, mid, mid, 1}},
      {"the zone's inner end is unlit",
       1,
       4,
       false,
       {0.5f, 0.5f, 0.5f},
       {},
       0,
       1,
       {mid, mid, mid, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.params.depth = 0;  // no refraction: each pixel shows its own backdrop pixel
    scene.params.fillColor = c.fill;
    scene.params.fillOpacity = c.fillOpacity;
    scene.params.lightIntensity = c.lightIntensity;
    scene.params.shadeOutside = c.shadeOutside;
    scene.fillBackdrop(c.backdrop);
    scene.setPixel(kX, kY, c.d, 0, 1, c.coverage);
    const Pixel out = scene.shade(kX, kY);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.expected[k], 1e-6f) << "channel " << k;
  }
}

TEST(Shading, OutsideWithShadeOutsideLooksLikeTheEdge) {
  Scene scene;
  scene.params.shadeOutside = true;
  scene.fillBackdrop({0.3f, 0.5f, 0.7f});
  scene.setPixel(kX, kY, -6, 0, 1, 0);     // outside, coverage 0
  scene.setPixel(kX + 1, kY, 0, 0, 1, 1);  // on the edge
  const Pixel outside = scene.shade(kX, kY);
  const Pixel edge = scene.shade(kX + 1, kY);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(outside[k], edge[k]);
  EXPECT_EQ(outside[3], 0.0f);
  EXPECT_NE(edge[0],
            0.3f * kDefaultRenderTuning.backdropGain + kDefaultRenderTuning.backdropOffset);
}

TEST(Shading, RimFollowsTheEdgesFacingOfTheLight) {
  // Only the rim lights: diffuse and highlights are weighted 0, the backdrop is black, so each
  // channel is offset + (1 - offset) x min(0.9 x rimDir, 1) at the very edge (d = 0).
  struct Case {
    const char* edge;
    float lightAngle, nx, ny;
    float rimDir;
  };
  const Case cases[] = {
      {"top, facing the light", 0, 0, 1, 1.12f},
      {"bottom, facing away", 0, 0, -1, 0.62f},
      {"left, sideways", 0, 1, 0, 0.12f},
      {"right, sideways", 0, -1, 0, 0.12f},
      {"right, light from the right", 90, -1, 0, 1.12f},
      {"left, light from the right", 90, 1, 0, 0.62f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    Scene scene;
    scene.params.depth = 0;
    scene.tuning.diffuseWeight = 0;
    scene.tuning.specularWeight = 0;
    scene.lightAngle = c.lightAngle;
    scene.fillBackdrop({0, 0, 0});
    scene.setPixel(kX, kY, 0, c.nx, c.ny);
    const Pixel out = scene.shade(kX, kY);
    const float base = scene.lit(0);
    const float rim = std::min(0.9f * c.rimDir, 1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], base + (1 - base) * rim, 2e-6f);
  }
}

TEST(Shading, ZeroExponentsRaiseEvenZeroToOne) {
  // With the facing exponent 0, both rim directions weigh in fully on every edge, also the one
  // whose facing term is zero; likewise a specular exponent of 0 lights both highlights fully
  // where the surface faces away from them. Only the term under test lights.
  struct Case {
    const char* what;
    float nx, ny;
    bool specular;
    float light;  // the light amount before the clamp
  };
  const float rim = 0.3f * (0.12f + 1.0f + 0.5f);
  const float highlight = 0.4f * (1 + 0.45f);
  const Case cases[] = {
      {"rim, top edge facing the light", 0, 1, false, rim},
      {"rim, bottom edge facing away", 0, -1, false, rim},
      {"rim, sideways edge", 1, 0, false, rim},
      {"highlights, top edge", 0, 1, true, highlight},
      {"highlights, bottom edge", 0, -1, true, highlight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.params.depth = 0;
    scene.tuning.diffuseWeight = 0;
    if (c.specular) {
      scene.tuning.rimStrength = 0;
      scene.tuning.specularExp = 0;
      scene.tuning.specularWeight = 0.4f;
    } else {
      scene.tuning.specularWeight = 0;
      scene.tuning.rimFacingExp = 0;
      scene.tuning.rimStrength = 0.3f;
    }
    scene.fillBackdrop({0, 0, 0});
    scene.setPixel(kX, kY, 0, c.nx, c.ny);
    const Pixel out = scene.shade(kX, kY);
    const float base = scene.lit(0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], base + (1 - base) * c.light, 2e-6f);
  }
}

TEST(Shading, DiffuseBrightensTowardsAndDarkensAwayFromTheLight) {
  struct Case {
    const char* edge;
    float ny;
  };
  const double elevation = 35 * 3.14159265358979 / 180;
  const double lz = std::sin(elevation);
  const double ly = -std::cos(elevation);  // light from the top
  for (const Case c : {Case{"top", 1}, Case{"bottom", -1}}) {
    SCOPED_TRACE(c.edge);
    Scene scene;
    scene.params.depth = 0;
    scene.tuning.specularWeight = 0;
    scene.tuning.rimStrength = 0;
    scene.fillBackdrop({0.5f, 0.5f, 0.5f});
    scene.setPixel(kX, kY, 0, 0, c.ny);
    const Pixel out = scene.shade(kX, kY);
    // At the edge the surface lies in the image plane, pointing outward: N = -n.
    const double diff = ((-c.ny) * ly - lz) * 0.18;
    const double v = scene.lit(0.5f);
    const double expected = diff >= 0 ? (1 - v) * diff + v : v * (1 + diff);
    EXPECT_NEAR(out[0], expected, 1e-5);
    EXPECT_EQ(c.ny > 0, out[0] > v);
  }
}

TEST(Shading, MirroredHighlightIsTheWeakerTwinOnTheOppositeEdge) {
  // The highlight peaks where the surface normal meets the half vector of the light and the
  // viewer; the mirrored light gives the same peak on the opposite edge at 0.45 of the weight.
  const double elevation = 35 * 3.14159265358979 / 180;
  const double hx = std::cos(elevation), hz = std::sin(elevation) + 1;
  const double a = hx / std::hypot(hx, hz);  // surface tilt at the peak
  const float d = static_cast<float>((1 - a) * 4);
  float highlight[2];
  for (int edge = 0; edge < 2; ++edge) {
    Scene scene;
    scene.params.depth = 0;
    scene.tuning.diffuseWeight = 0;
    scene.tuning.rimStrength = 0;
    scene.fillBackdrop({0, 0, 0});
    scene.setPixel(kX, kY, d, 0, edge == 0 ? 1.0f : -1.0f);
    const float base = scene.lit(0);
    highlight[edge] = (scene.shade(kX, kY)[0] - base) / (1 - base);
  }
  EXPECT_NEAR(highlight[0], 0.35f, 1e-3f);
  EXPECT_NEAR(highlight[1] / highlight[0], 0.45f, 1e-3f);
}

TEST(Shading, EdgeZoneHasAFloorOfHalfAPixel) {
  struct Case {
    float zoneWidth, d;
    bool lit;
  };
  for (const Case c :
       {Case{0.2f, 0.3f, true}, Case{0.2f, 0.5f, false}, Case{4, 3.9f, true}, Case{4, 4, false}}) {
    SCOPED_TRACE(testing::Message() << "zone " << c.zoneWidth << ", d " << c.d);
    Scene scene;
    scene.params.depth = 0;
    scene.edgeZoneWidth = c.zoneWidth;
    scene.fillBackdrop({0.5f, 0.5f, 0.5f});
    scene.setPixel(kX, kY, c.d, 0, 1);
    EXPECT_EQ(scene.shade(kX, kY)[0] != scene.lit(0.5f), c.lit);
  }
}

TEST(Shading, RimTakesItsColourFromBeyondTheEdge) {
  // Rim only, at the top edge with light from the top (B = 1): every channel becomes the rim
  // colour. The reflection is read reflectionOffsetPx outward, above the pixel; below it the
  // reflection source holds another value, which would show if the sample went inward.
  struct Case {
    const char* what;
    float reflection;
    Rgb light;
    float above;  // reflection source value above row kY - 5
    Rgb expected;
  };
  auto seenRim = [](float r) { return std::min(1.15f * (1 - (1 - r) * (1 - r)), 1.0f); };
  const Case cases[] = {
      {"no reflection: the light colour", 0, {1, 0.5f, 0.25f}, 0.2f, {1, 0.5f, 0.25f}},
      {"full reflection: the surroundings",
       1,
       {1, 1, 1},
       0.2f,
       {seenRim(0.2f), seenRim(0.2f), seenRim(0.2f)}},
      {"half reflection mixes",
       0.5f,
       {1, 1, 1},
       0.2f,
       {1 + 0.5f * (seenRim(0.2f) - 1), 1 + 0.5f * (seenRim(0.2f) - 1),
        1 + 0.5f * (seenRim(0.2f) - 1)}},
      {"bright surroundings saturate", 1, {0, 0, 0}, 0.9f, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.params.depth = 0;
    scene.params.reflection = c.reflection;
    scene.params.lightColor = c.light;
    scene.reflectionOn = c.reflection > 0;
    scene.tuning.diffuseWeight = 0;
    scene.tuning.specularWeight = 0;
    scene.fillBackdrop({0, 0, 0});
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const float v = y < kY - 5 ? c.above : 0.6f;
        for (int k = 0; k < 3; ++k) scene.reflection.pixels[scene.index(x, y) * 4 + k] = v;
      }
    }
    scene.setPixel(kX, kY, 0, 0, 1);
    const Pixel out = scene.shade(kX, kY);
    const float base = scene.lit(0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(out[k], base + (1 - base) * c.expected[k], 2e-6f) << "channel " << k;
    }
  }
}

TEST(Shading, WritesEveryPixelOfItsRowsAndNoOther) {
  Scene scene;
  for (float& v : scene.output.pixels) v = -7;
  for (int i = 0; i < kSide * kSide; i += 3) scene.mask.values[static_cast<std::size_t>(i)] = 0;
  scene.shade(0, 5);  // rows 5 only
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float r = scene.output.pixels[scene.index(x, y) * 4];
      EXPECT_EQ(r == -7, y != 5) << x << ", " << y;
    }
  }
}

// AVX2 and FMA as the processor and the operating system report them, read here rather than
// through the renderer's query, so that a query that fails on some runtime cannot skip the test.
bool processorHasAvx2AndFma() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool fma = (c & bit_FMA) != 0;
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;  // the operating system saves the SSE and AVX registers
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return fma && (b & bit_AVX2) != 0;
#else
  return false;
#endif
}

// The eight-lane form against the one-pixel form, bit for bit, over every pixel of scenes whose
// inputs vary from pixel to pixel: distances on and around every threshold, mixed coverage,
// refracted and reflected reads beyond the image, and settings that switch each branch. Wherever
// the processor has AVX2 and FMA, the eight-lane form must be the one that runs.
TEST(Shading, EightLanesGiveTheBitsOfOnePixelAtATime) {
  if (!processorHasAvx2AndFma()) GTEST_SKIP() << "this processor lacks AVX2 or FMA";
  struct Case {
    const char* name;
    float splay, lightIntensity, depth, dispersion, fillOpacity, centroid;
    bool reflectionOn, shadeOutside;
  };
  const Case cases[] = {
      {"plain settings", 0, 1, 20, 0, 0, 16, false, false},
      {"splay, reflection, dispersion", 0.7f, 0.8f, 20, 0.5f, 0.3f, 16.5f, true, false},
      {"splay about a pixel centre", 1, 1, 30, 1, 0, 12.5f, true, true},
      {"darkening light", 0.2f, -0.6f, 20, 0.5f, 0, 16, true, false},
      {"no depth: lit, never refracted", 0.5f, 1, 0, 0.5f, 0.5f, 16, true, true},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.params.splay = c.splay;
    scene.params.lightIntensity = c.lightIntensity;
    scene.params.depth = c.depth;
    scene.params.dispersion = c.dispersion;
    scene.params.fillOpacity = c.fillOpacity;
    scene.params.fillColor = {0.2f, 0.5f, 0.9f};
    scene.params.reflection = 0.6f;
    scene.params.shadeOutside = c.shadeOutside;
    scene.centroidX = c.centroid;
    scene.centroidY = c.centroid;
    scene.reflectionOn = c.reflectionOn;
    scene.edgeZoneWidth = 6;
    const float bevel = scene.tuning.refractBevelBase + scene.tuning.refractBevelPerDepth * c.depth;
    const float shadeBevel =
        scene.tuning.shadeBevelBase + scene.tuning.shadeBevelPerDepth * c.depth;
    const float marks[] = {
        0,      -0.0f,        -3,   0.25f, bevel, std::nextafter(bevel, 0.0f), 6, 6.5f, shadeBevel,
        1e-30f, bevel * 0.5f, 3.0f, 40.0f, NAN};
    std::uint32_t state = 12345;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const std::size_t i = scene.index(x, y);
        const float pick = next();
        const float d = pick < 0.3f ? marks[static_cast<std::size_t>(next() * 14) % 14]
                                    : next() * (bevel + 8) - 2;
        const float angle = next() * 6.2831853f;
        const float length = pick > 0.95f ? 0.0f : 1.0f;
        const float coverage = pick > 0.9f ? -0.5f : (pick > 0.8f ? 0.0f : next() * 1.2f);
        scene.setPixel(x, y, d, std::cos(angle) * length, std::sin(angle) * length, coverage);
        for (int k = 0; k < 4; ++k) {
          scene.backdrop.pixels[i * 4 + k] = next();
          scene.reflection.pixels[i * 4 + k] = next();
        }
      }
    }
    ASSERT_TRUE(shadesEightLanes(scene.inputs(), bestVectorIsa())) << c.name;
    ASSERT_FALSE(shadesEightLanes(scene.inputs(), VectorIsa::kBaseline)) << c.name;
    std::vector<float> reference;
    for (const VectorIsa isa : {VectorIsa::kBaseline, VectorIsa::kAvx2}) {
      for (float& v : scene.output.pixels) v = -7;
      scene.shadeRows(0, kSide, isa);
      if (isa == VectorIsa::kBaseline) {
        reference = scene.output.pixels;
        continue;
      }
      for (std::size_t i = 0; i < reference.size(); ++i) {
        std::uint32_t a, b;
        std::memcpy(&a, &reference[i], 4);
        std::memcpy(&b, &scene.output.pixels[i], 4);
        ASSERT_EQ(a, b) << c.name << ": pixel " << i / 4 << " channel " << i % 4;
      }
    }
  }
}
