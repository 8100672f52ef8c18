/*
 * Tests the transfer between host-style planar buffers and float images. PixelBuffer fixtures in
 * interleaved, planar and padded layouts give the strides, and viewOf wraps one as a HostPixels
 * with 255 or 32768 as full scale. Scene holds a work region's source, render and coverage, with
 * the work region at filter (0, 0), and sources() builds the OutputSources that writeOutput reads.
 * The tests cover round trips of every sample value, clamping and rounding, the three output
 * modes, origins and strides, grain tied to the document, bilinear draft sampling, box reduction,
 * clearing alpha outside the work region, and that the thread count never changes a byte.
 */
#include "filter/pixel_transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/host/pixel_buffer.h"
#include "tests/support/fixed_threads.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Full scale per depth: 255, or 32768 at 16 bits, so a 16-bit sample above 32768 reads above 1.
float scaleOf(int depth) {
  return depth == 16 ? 32768.0f : 255.0f;
}

// A view of the whole buffer whose first pixel is filter pixel (originX, originY); the braces
// follow HostPixels' field order.
HostPixels viewOf(PixelBuffer& buffer, int originX = 0, int originY = 0) {
  return {buffer.data(), buffer.rowBytes, buffer.columnBytes, buffer.planeBytes,
          originX,       originY,         buffer.depth,       scaleOf(buffer.depth)};
}

// The four floats, R, G, B and A, of pixel (x, y) in row-major order.
float* pixel(ImageRGBA& image, int x, int y) {
  return image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
}

void fill(ImageRGBA& image, float r, float g, float b, float a) {
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = a;
  }
}

ImageF constantCoverage(int width, int height, float value) {
  ImageF c(width, height);
  for (float& v : c.values) v = value;
  return c;
}

const PlaneLayout kLayouts[] = {PlaneLayout::kInterleaved, PlaneLayout::kPlanar,
                                PlaneLayout::kPadded};

// A work region of a layer that is written back into a buffer over the same region: what the
// start job does with one work region, reduced to the transfer.
struct Scene {
  int width, height;  // of the work region
  ImageRGBA source;
  ImageRGBA rendered;
  ImageF coverage;
  // The source starts opaque black.
  Scene(int w, int h) : width(w), height(h), source(w, h), rendered(w, h), coverage(w, h) {
    fill(source, 0, 0, 0, 1);
  }

  // By default there is no grain, the mode is composite (not opaque, no transparency plane), the
  // size is full, and the document origin is (0, 0). The braces follow OutputSources' field order,
  // so x0 and y0 are 0 and tests set them afterwards when the work region starts elsewhere.
  OutputSources sources(double grain = 0, bool opaque = false, int alphaPlane = -1,
                        int draftFactor = 1, int docLeft = 0, int docTop = 0) const {
    return {0,        0,           docLeft, docTop, source,    rendered,
            coverage, draftFactor, grain,   opaque, alphaPlane};
  }
};

}  // namespace

// Reading v gives v / fullScale, and writing multiplies by fullScale, adds 0.5 and truncates. For
// example, 128 at depth 8 reads as 128/255 and writes back as 128, so every value must return
// unchanged.
TEST(PixelTransfer, EverySampleValueSurvivesAReadAndAWrite) {
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const int count = depth == 16 ? 32769 : 256;  // every value up to full scale
    PixelBuffer in = makePixelBuffer(PlaneLayout::kInterleaved, count, 1, 3, depth);
    for (int x = 0; x < count; ++x) {
      for (int p = 0; p < 3; ++p) in.set(p, x, 0, static_cast<unsigned>(x));
    }
    ImageRGBA source(count, 1);
    // Alpha plane -1, so every source alpha is exactly 1.
    readSource(viewOf(in), 0, 0, -1, source);

    Scene scene(count, 1);
    // With the render equal to the source and alpha 1, the composite (c - s) * a + s has c - s =
    // 0, so it gives exactly s and no float residue can shift a sample.
    scene.rendered = source;
    scene.coverage = constantCoverage(count, 1, 1);
    PixelBuffer out = makePixelBuffer(PlaneLayout::kInterleaved, count, 1, 3, depth);
    writeOutput(viewOf(out), {0, 0, count, 1}, scene.sources());
    for (int x = 0; x < count; ++x) {
      ASSERT_EQ(out.get(0, x, 0), static_cast<unsigned>(x)) << x;
      ASSERT_EQ(out.get(2, x, 0), static_cast<unsigned>(x)) << x;
    }
  }
}

// Reading never clamps: 65535 at depth 16 reads as 65535 / 32768, which is about 2.
TEST(PixelTransfer, SamplesReadAsFractionsOfFullScale) {
  struct Case {
    int depth;
    unsigned sample;
    float expected;
  };
  const Case cases[] = {
      {8, 255, 1.0f},    {8, 128, 128.0f / 255.0f}, {8, 0, 0.0f},
      {16, 32768, 1.0f}, {16, 16384, 0.5f},         {16, 65535, 65535.0f / 32768.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", sample " << c.sample);
    PixelBuffer in = makePixelBuffer(PlaneLayout::kInterleaved, 1, 1, 4, c.depth);
    for (int p = 0; p < 4; ++p) in.set(p, 0, 0, c.sample);
    ImageRGBA source(1, 1);
    // Alpha plane 3 holds the same sample, so all four channels must read the same fraction.
    readSource(viewOf(in), 0, 0, 3, source);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(source.pixels[k], c.expected);
  }
}

TEST(PixelTransfer, ReadsHonourStridesOriginsAndTheAlphaPlane) {
  // A 9 x 5 buffer whose first pixel is filter pixel (3, 2); the work region starts at (4, 3).
  constexpr int kW = 9, kH = 5, kOriginX = 3, kOriginY = 2, kX0 = 4, kY0 = 3;
  // p * 50 + x * 5 + y differs for every plane and position, and its largest value, 150 + 40 + 4 =
  // 194, fits 8-bit samples.
  const auto sampleAt = [](int p, int x, int y) {
    return static_cast<unsigned>(p * 50 + x * 5 + y);
  };
  for (const PlaneLayout layout : kLayouts) {
    for (const int depth : {8, 16}) {
      for (const int alphaPlane : {-1, 3}) {
        SCOPED_TRACE(testing::Message() << layoutName(layout) << ", depth " << depth
                                        << ", alpha plane " << alphaPlane);
        PixelBuffer in = makePixelBuffer(layout, kW, kH, 4, depth);
        for (int p = 0; p < 4; ++p) {
          for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) in.set(p, x, y, sampleAt(p, x, y));
          }
        }
        // The work region runs from (4, 3) to the buffer's far edge: 9 + 3 - 4 = 8 columns and 5 +
        // 2 - 3 = 4 rows.
        ImageRGBA source(kW + kOriginX - kX0, kH + kOriginY - kY0);
        readSource(viewOf(in, kOriginX, kOriginY), kX0, kY0, alphaPlane, source);
        for (int i = 0; i < source.height; ++i) {
          for (int j = 0; j < source.width; ++j) {
            // Buffer coordinates of work pixel (j, i): the work offset plus j, less the buffer's
            // origin.
            const int bx = kX0 + j - kOriginX, by = kY0 + i - kOriginY;
            const float* px = pixel(source, j, i);
            for (int p = 0; p < 3; ++p) {
              ASSERT_EQ(px[p], static_cast<float>(sampleAt(p, bx, by)) / scaleOf(depth));
            }
            ASSERT_EQ(px[3], alphaPlane < 0
                                 ? 1.0f
                                 : static_cast<float>(sampleAt(3, bx, by)) / scaleOf(depth));
          }
        }
      }
    }
  }
}

// At depth 8, 0.25 gives 63.75 + 0.5, stored as 64, and 1/510 gives 0.5 + 0.5 = 1. At depth 16
// those are 8192 and 64.25 + 0.5, stored as 64. NaN and values below 0 store 0; values above 1
// store full scale.
TEST(PixelTransfer, StoredValuesAreClampedAndRoundedHalfUp) {
  struct Case {
    float value;
    unsigned at8, at16;
  };
  const Case cases[] = {
      {-0.5f, 0, 0},      {kNaN, 0, 0},       {-kInf, 0, 0},     {1.5f, 255, 32768},
      {kInf, 255, 32768}, {0.5f, 128, 16384}, {0.25f, 64, 8192}, {1.0f / 510, 1, 64},
  };
  for (const int depth : {8, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", value " << c.value);
      Scene scene(1, 1);
      // The source is opaque black and the render alpha is 1, so the composite is the rendered
      // value itself, NaN and infinities included.
      fill(scene.rendered, c.value, c.value, c.value, 1);
      scene.coverage = constantCoverage(1, 1, 1);
      PixelBuffer out = makePixelBuffer(PlaneLayout::kInterleaved, 1, 1, 3, depth);
      writeOutput(viewOf(out), {0, 0, 1, 1}, scene.sources());
      EXPECT_EQ(out.get(1, 0, 0), depth == 16 ? c.at16 : c.at8);
    }
  }
}

// Composite at a = 0.25: (1 - 0.2) * 0.25 + 0.2 = 0.4, (0.8 - 0.4) * 0.25 + 0.4 = 0.5, (0 - 0.6) *
// 0.25 + 0.6 = 0.45. Straight alpha stores a times the source alpha 0.5. Opaque stores full scale
// in plane 3.
TEST(PixelTransfer, OutputModes) {
  // Source (0.2, 0.4, 0.6) with alpha 0.5, render (1, 0.8, 0) with the pane's alpha a.
  struct Case {
    const char* what;
    bool opaque;
    int alphaPlane;
    float a;
    float colour[3];  // expected, before quantising
    float alpha;      // expected transparency plane; ignored without one
  };
  const Case cases[] = {
      {"composite, a quarter of the way", false, -1, 0.25f, {0.4f, 0.5f, 0.45f}, 0},
      {"composite outside the pane", false, -1, 0, {0.2f, 0.4f, 0.6f}, 0},
      {"straight alpha", false, 3, 1, {1, 0.8f, 0}, 0.5f},
      {"straight alpha, half covered", false, 3, 0.5f, {1, 0.8f, 0}, 0.25f},
      {"opaque inside", true, 3, 0.25f, {1, 0.8f, 0}, 1},
      {"opaque outside keeps the source", true, 3, 0, {0.2f, 0.4f, 0.6f}, 1},
      {"opaque without a transparency plane", true, -1, 1, {1, 0.8f, 0}, 0},
  };
  for (const int depth : {8, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", depth " << depth);
      Scene scene(1, 1);
      fill(scene.source, 0.2f, 0.4f, 0.6f, 0.5f);
      fill(scene.rendered, 1, 0.8f, 0, c.a);
      PixelBuffer out = makePixelBuffer(PlaneLayout::kPlanar, 1, 1, 4, depth);
      writeOutput(viewOf(out), {0, 0, 1, 1}, scene.sources(0, c.opaque, c.alphaPlane));
      const float scale = scaleOf(depth);
      for (int p = 0; p < 3; ++p) {
        // Expected colours are given before quantising, so a tolerance of half a step plus float
        // slack is allowed.
        EXPECT_NEAR(out.get(p, 0, 0), c.colour[p] * scale, 0.51f) << "plane " << p;
      }
      if (c.alphaPlane >= 0) {
        // The expected alpha is rounded half up, like the writer's rounding.
        EXPECT_EQ(out.get(3, 0, 0), static_cast<unsigned>(c.alpha * scale + 0.5f));
      } else {
        EXPECT_EQ(out.get(3, 0, 0), 0u) << "a plane the layer does not have was written";
      }
    }
  }
  // Straight alpha 0.5 at full coverage stores exactly half of full scale.
  for (const int depth : {8, 16}) {
    Scene scene(1, 1);
    fill(scene.source, 0, 0, 0, depth == 16 ? 0.5f : 128.0f / 255.0f);
    fill(scene.rendered, 0, 0, 0, 1);
    PixelBuffer out = makePixelBuffer(PlaneLayout::kInterleaved, 1, 1, 4, depth);
    writeOutput(viewOf(out), {0, 0, 1, 1}, scene.sources(0, false, 3));
    EXPECT_EQ(out.get(3, 0, 0), depth == 16 ? 16384u : 128u);
  }
}

TEST(PixelTransfer, WritesOnlyTheFilterRegionThroughTheStrides) {
  // The buffer covers filter pixels [2, 9) x [1, 5); the output region is [3, 7) x [2, 4) of a
  // work region starting at (1, 1).
  constexpr int kOriginX = 2, kOriginY = 1;
  // The output region is smaller than both the buffer and the work region, so both the origin
  // offsets and the region bounds are tested.
  const FilterRegion region{3, 2, 7, 4};
  for (const PlaneLayout layout : kLayouts) {
    for (const int depth : {8, 16}) {
      SCOPED_TRACE(testing::Message() << layoutName(layout) << ", depth " << depth);
      Scene scene(8, 4);
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 8; ++j) {
          // Red encodes the work column (j / 8) and green the work row (i / 4), so a pixel taken
          // from the wrong place shows in the result.
          float* p = pixel(scene.rendered, j, i);
          p[0] = static_cast<float>(j) / 8;
          p[1] = static_cast<float>(i) / 4;
          p[2] = 1;
          p[3] = 1;
        }
      }
      PixelBuffer out = makePixelBuffer(layout, 7, 4, 4, depth);
      // Straight alpha, with source and render alpha 1: plane 3 inside the region must hold full
      // scale.
      OutputSources from = scene.sources(0, false, 3);
      // Set after sources(), which always puts the work region at (0, 0).
      from.x0 = 1;
      from.y0 = 1;
      writeOutput(viewOf(out, kOriginX, kOriginY), region, from);
      EXPECT_TRUE(guardsIntact(out));
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 7; ++x) {
          const int fx = x + kOriginX, fy = y + kOriginY;
          const bool inside =
              fx >= region.x0 && fx < region.x1 && fy >= region.y0 && fy < region.y1;
          // The work region starts at (1, 1), so filter pixel (fx, fy) is render pixel (fx - 1, fy
          // - 1).
          const float* p = pixel(scene.rendered, fx - 1, fy - 1);
          const float scale = scaleOf(depth);
          ASSERT_EQ(out.get(0, x, y), inside ? static_cast<unsigned>(p[0] * scale + 0.5f) : 0u);
          ASSERT_EQ(out.get(1, x, y), inside ? static_cast<unsigned>(p[1] * scale + 0.5f) : 0u);
          ASSERT_EQ(out.get(3, x, y), inside ? static_cast<unsigned>(scale + 0.5f) : 0u);
        }
      }
    }
  }
}

TEST(PixelTransfer, AnEmptyRegionWritesNothing) {
  Scene scene(4, 4);
  fill(scene.rendered, 1, 1, 1, 1);
  PixelBuffer out = makePixelBuffer(PlaneLayout::kInterleaved, 4, 4, 3, 8);
  // A zero-width region, a zero-height region and one with x1 < x0 and y1 < y0; the buffer must
  // stay all zero after each.
  for (const FilterRegion region :
       {FilterRegion{2, 0, 2, 4}, FilterRegion{0, 3, 4, 3}, FilterRegion{3, 3, 1, 1}}) {
    writeOutput(viewOf(out), region, scene.sources());
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out.get(0, x, y), 0u);
  }
}

TEST(PixelTransfer, GrainNoiseIsTiedToTheDocumentPixel) {
  // At (0, 0) the hash is 0, so (0 ^ 0) / 65535 - 0.5 is exactly -0.5.
  EXPECT_EQ(grainNoise(0, 0), -0.5f);
  EXPECT_NEAR(grainNoise(1, 0), -0.0553216f, 1e-6f);
  EXPECT_NEAR(grainNoise(0, 1), 0.1411994f, 1e-6f);
  // Coordinates wrap modulo 2^32, so far-away and negative document pixels are defined.
  EXPECT_EQ(grainNoise(-1, 5), grainNoise(0xFFFFFFFFll, 5));
  EXPECT_EQ(grainNoise(0x100000000ll + 7, 3), grainNoise(7, 3));
  for (int y = -3; y < 40; ++y) {
    for (int x = -3; x < 40; ++x) {
      const float n = grainNoise(x, y);
      ASSERT_GE(n, -0.5f);
      ASSERT_LE(n, 0.5f);
    }
  }
}

TEST(PixelTransfer, GrainAmountAndWhereItIsAdded) {
  // A mid-grey 16-bit render over document pixels (5, 7) ... (12, 7), covered except pixel 3.
  struct Case {
    double grain;
    float amplitude;
  };
  // The amplitude is 0.12 times the grain share: 50 gives 0.06, 150 is held at 0.12, and -20 and
  // NaN give 0.
  const Case cases[] = {{0, 0},      {-20, 0},     {std::nan(""), 0},
                        {50, 0.06f}, {100, 0.12f}, {150, 0.12f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grain " << c.grain);
    Scene scene(8, 1);
    fill(scene.rendered, 0.5f, 0.5f, 0.5f, 1);
    scene.coverage = constantCoverage(8, 1, 1);
    // Render pixel 3 has alpha 0, so it gets no grain and keeps 0.5 exactly.
    pixel(scene.rendered, 3, 0)[3] = 0;
    // Straight alpha: the colour is stored as computed, also where a is 0.
    PixelBuffer out = makePixelBuffer(PlaneLayout::kInterleaved, 8, 1, 4, 16);
    // docLeft 5 and docTop 7, so buffer pixel x is document pixel (5 + x, 7).
    writeOutput(viewOf(out), {0, 0, 8, 1}, scene.sources(c.grain, false, 3, 1, 5, 7));
    for (int x = 0; x < 8; ++x) {
      const float a = x == 3 ? 0.0f : 1.0f;
      const float v = 0.5f + (a > 0 ? c.amplitude * grainNoise(5 + x, 7) : 0.0f);
      ASSERT_EQ(out.get(0, x, 0), static_cast<unsigned>(v * 32768 + 0.5f)) << x;
    }
  }
}

TEST(PixelTransfer, DraftAndFullPathsGetTheSameNoiseWhereverTheRegionLies) {
  // A flat render at full size and as a 4x draft: bilinear sampling of a flat image is exact,
  // so every difference would be the grain's.
  constexpr int kW = 13, kH = 9;
  struct Place {
    int docLeft, docTop, x0, y0;
  };
  // The placements include a negative docLeft, a work region moved right by 3, and a far-off
  // document position.
  for (const Place place : {Place{0, 0, 0, 0}, Place{-3, 2, 3, 0}, Place{100, 50, 0, 0}}) {
    for (const int factor : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "factor " << factor << ", docLeft " << place.docLeft);
      Scene scene(kW, kH);
      scene.coverage = constantCoverage(kW, kH, 1);
      // A 4x draft of 13 x 9 is ceil(13 / 4) x ceil(9 / 4) = 4 x 3.
      if (factor > 1) scene.rendered = ImageRGBA((kW + 3) / 4, (kH + 3) / 4);
      fill(scene.rendered, 0.25f, 0.5f, 0.75f, 0);  // the draft's alpha must not matter
      // At full size the alpha comes from the render, so it must be 1 here; on the draft path the
      // coverage of 1 supplies it.
      if (factor == 1) fill(scene.rendered, 0.25f, 0.5f, 0.75f, 1);
      PixelBuffer out = makePixelBuffer(PlaneLayout::kInterleaved, kW, kH, 3, 16);
      OutputSources from = scene.sources(100, false, -1, factor, place.docLeft, place.docTop);
      from.x0 = place.x0;
      from.y0 = place.y0;
      // The buffer starts at the work region: buffer pixel (x, y) is document pixel
      // (docLeft + x0 + x, docTop + y0 + y).
      writeOutput(viewOf(out, place.x0, place.y0),
                  {place.x0, place.y0, place.x0 + kW, place.y0 + kH}, from);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const float n = grainNoise(place.docLeft + place.x0 + x, place.docTop + place.y0 + y);
          // Source black and alpha 1 in composite mode leave the flat green 0.5 plus the
          // full-grain noise 0.12 * n.
          ASSERT_EQ(out.get(1, x, y), static_cast<unsigned>((0.5f + 0.12f * n) * 32768 + 0.5f));
        }
      }
    }
  }
}

TEST(PixelTransfer, DraftRenderIsSampledBilinearlyAndHeldAtItsEdges) {
  // Work width 12 at factor 4: a draft of 3 columns. Column j maps to u = (j + 0.5) / 4 - 0.5.
  Scene scene(12, 1);
  scene.rendered = ImageRGBA(3, 1);
  const float columns[3] = {0.0f, 0.4f, 1.0f};
  for (int c = 0; c < 3; ++c) {
    float* p = pixel(scene.rendered, c, 0);
    p[0] = p[1] = p[2] = columns[c];
  }
  // Coverage 0.75, not the draft's alpha, must reach plane 3.
  scene.coverage = constantCoverage(12, 1, 0.75f);
  PixelBuffer out = makePixelBuffer(PlaneLayout::kInterleaved, 12, 1, 4, 16);
  // Factor 4 takes the draft path. Straight alpha keeps the colour unblended, so the stored red is
  // the interpolated value itself.
  writeOutput(viewOf(out), {0, 0, 12, 1}, scene.sources(0, false, 3, 4));
  struct Case {
    int j;
    float value;
  };
  const Case cases[] = {
      {0, 0.0f},                           // u = -0.375, raised to 0
      {1, 0.0f},                           // u = -0.125
      {2, 0.4f * 0.125f},                  // u = 0.125
      {5, 0.4f * 0.875f},                  // u = 0.875
      {7, (1.0f - 0.4f) * 0.375f + 0.4f},  // u = 1.375
      {9, (1.0f - 0.4f) * 0.875f + 0.4f},  // u = 1.875
      {11, 1.0f},                          // u = 2.375, lowered to 2: xa = xb = 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.j);
    EXPECT_EQ(out.get(0, c.j, 0), static_cast<unsigned>(c.value * 32768 + 0.5f));
    EXPECT_EQ(out.get(3, c.j, 0), 24576u);  // the full-size coverage 0.75, source alpha 1
  }
}

TEST(PixelTransfer, BoxReductionAveragesWholeAndEdgeBlocks) {
  struct Case {
    int width, height, factor, draftW, draftH;
  };
  // 10 wide at 4: the last draft column averages source columns 8 and 9 only.
  const Case cases[] = {{10, 3, 4, 3, 1}, {1, 1, 3, 1, 1}, {8, 8, 2, 4, 4}, {7, 5, 3, 3, 2}};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " by " << c.factor);
    ImageRGBA source(c.width, c.height);
    for (float& v : source.pixels) v = value(random);
    ImageF coverage(c.width, c.height);
    for (float& v : coverage.values) v = value(random);
    // Drafts of the right size hold stale values, which must all be replaced.
    ImageRGBA draft(c.draftW, c.draftH);
    // 9 lies outside every mean of values in 0..1, so any draft pixel that is not replaced shows.
    fill(draft, 9, 9, 9, 9);
    ImageF draftCoverage = constantCoverage(c.draftW, c.draftH, 9);
    downsampleSource(source, c.factor, draft);
    downsampleCoverage(coverage, c.factor, draftCoverage);
    ASSERT_EQ(draft.width, c.draftW);
    ASSERT_EQ(draft.height, c.draftH);
    ASSERT_EQ(draftCoverage.width, c.draftW);
    ASSERT_EQ(draftCoverage.height, c.draftH);
    for (int r = 0; r < c.draftH; ++r) {
      for (int col = 0; col < c.draftW; ++col) {
        float sum[5] = {};
        int count = 0;
        // The reference sums in the same order as the reduction, row by row and left to right, so
        // the float results match exactly.
        for (int y = r * c.factor; y < std::min((r + 1) * c.factor, c.height); ++y) {
          for (int x = col * c.factor; x < std::min((col + 1) * c.factor, c.width); ++x) {
            for (int k = 0; k < 4; ++k) sum[k] += pixel(source, x, y)[k];
            sum[4] += coverage.values[static_cast<std::size_t>(y) * c.width + x];
            ++count;
          }
        }
        for (int k = 0; k < 4; ++k) {
          ASSERT_EQ(pixel(draft, col, r)[k], sum[k] / static_cast<float>(count));
        }
        ASSERT_EQ(draftCoverage.values[static_cast<std::size_t>(r) * c.draftW + col],
                  sum[4] / static_cast<float>(count));
      }
    }
  }
  // A draft of another size is re-made at the reduced size.
  ImageRGBA source(10, 3);
  fill(source, 0.5f, 0.5f, 0.5f, 1);
  // A 40 x 40 draft must shrink to 3 x 1, which is 12 floats.
  ImageRGBA draft(40, 40);
  downsampleSource(source, 4, draft);
  EXPECT_EQ(draft.width, 3);
  EXPECT_EQ(draft.height, 1);
  EXPECT_EQ(draft.pixels.size(), 12u);
}

TEST(PixelTransfer, TransparencyIsClearedOutsideTheWorkRegionOnly) {
  struct Case {
    const char* what;
    FilterRegion work;
  };
  const Case cases[] = {
      {"inside", {2, 1, 5, 3}},
      {"touching the right and bottom edges", {3, 2, 6, 4}},
      {"empty: the whole rectangle", {4, 2, 4, 3}},
  };
  for (const int depth : {8, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", depth " << depth);
      PixelBuffer out = makePixelBuffer(PlaneLayout::kPadded, 6, 4, 4, depth);
      for (int p = 0; p < 4; ++p) {
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 6; ++x) out.set(p, x, y, 200);
        }
      }
      clearAlphaOutside(viewOf(out), 6, 4, c.work, 3);
      EXPECT_TRUE(guardsIntact(out));
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
          const bool inside = x >= c.work.x0 && x < c.work.x1 && y >= c.work.y0 && y < c.work.y1;
          ASSERT_EQ(out.get(3, x, y), inside ? 200u : 0u) << x << ", " << y;
          // Only the alpha plane changes; the colour planes keep 200.
          ASSERT_EQ(out.get(0, x, y), 200u);
        }
      }
    }
  }
}

TEST(PixelTransfer, ThreadCountNeverChangesAPixel) {
  // 150 rows, so every count above 1 splits the passes into pieces.
  constexpr int kW = 37, kH = 150;
  std::mt19937 random(11);
  // Samples up to 40000 exceed full scale 32768, so reads above 1 and the writer's clamping are
  // covered too.
  std::uniform_int_distribution<unsigned> sample(0, 40000);
  PixelBuffer in = makePixelBuffer(PlaneLayout::kPlanar, kW, kH, 4, 16);
  for (int p = 0; p < 4; ++p) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) in.set(p, x, y, sample(random));
    }
  }
  std::vector<std::uint8_t> first;
  for (const unsigned threads : {1u, 2u, 3u, 7u, 16u}) {
    SCOPED_TRACE(threads);
    setHardwareThreadsForTest(threads);
    Scene scene(kW, kH);
    readSource(viewOf(in), 0, 0, 3, scene.source);
    ImageRGBA draft;
    // A factor-3 draft, 13 x 50, so the pass below is the draft path with grain 100, coverage 0.5
    // and straight alpha.
    downsampleSource(scene.source, 3, draft);
    scene.rendered = draft;
    scene.coverage = constantCoverage(kW, kH, 0.5f);
    PixelBuffer out = makePixelBuffer(PlaneLayout::kPlanar, kW, kH, 4, 16);
    writeOutput(viewOf(out), {0, 0, kW, kH}, scene.sources(100, false, 3, 3));
    if (first.empty()) {
      first = out.storage;
    } else {
      // Every byte of the buffer, padding included, must equal the single-thread result.
      EXPECT_TRUE(out.storage == first);
    }
  }
  setHardwareThreadsForTest(0);
}
