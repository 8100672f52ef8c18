/*
 * Checks the blur functions against straightforward references, demanding identical bits wherever
 * the header promises a stated summation order and using tolerances only for double-precision or
 * mean comparisons. Each reference filter is a lambda handed to alongLines, which gives it one
 * line and one channel at a time through a clamping reader and writes the results into a fresh
 * image. The tests cover which method each sigma selects, the box widths and reduction factor, the
 * single passes on every shape including empty ones, and independence from instruction set and
 * thread count. They also cover the two-channel view. The thread test changes a global thread
 * setting and sets it to 0 when done.
 */
#include "renderer/blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixed_threads.h"

namespace {

// ---- Straightforward references: one pixel, one channel at a time, in the stated order --------

float& at(ImageRGBA& image, int x, int y, int c) {
  // The cast to size_t comes before the multiply, so the index is computed without int overflow;
  // pixel (2, 1) of a 5-wide image starts at (5 + 2) * 4 = 28.
  return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + c];
}
float at(const ImageRGBA& image, int x, int y, int c) {
  return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + c];
}
// Reads past a line's ends take its nearest sample: clampTo(-3, 5) is 0 and clampTo(7, 5) is 4; n
// must be at least 1, or the bounds would be reversed.
int clampTo(int i, int n) {
  return std::clamp(i, 0, n - 1);
}

// One filter along rows (horizontal) or columns, given as a function of a line's clamped reader.
template <class LineFilter>
ImageRGBA alongLines(const ImageRGBA& in, bool horizontal, LineFilter filter) {
  // A fresh output means no filter reads what it writes, which is the rule the header states for
  // every pass.
  ImageRGBA out(in.width, in.height);
  // For rows the lines are counted by the height and their samples by the width; for columns the
  // roles swap.
  const int lines = horizontal ? in.height : in.width;
  const int n = horizontal ? in.width : in.height;
  for (int line = 0; line < lines; ++line) {
    for (int c = 0; c < 4; ++c) {
      // The reader captures the current line and channel, so a filter sees only indices along its
      // line.
      auto sample = [&](int i) {
        const int k = clampTo(i, n);
        return horizontal ? at(in, k, line, c) : at(in, line, k, c);
      };
      std::vector<float> result(static_cast<std::size_t>(n));
      filter(sample, n, result);
      for (int i = 0; i < n; ++i) {
        (horizontal ? at(out, i, line, c) : at(out, line, i, c)) = result[i];
      }
    }
  }
  return out;
}

// Rows first, then columns, with the weights built in this exact float order, because the tests
// compare bits and a different order of rounding would change them; sigma 2 gives r = 6 and 13
// weights.
ImageRGBA referenceKernel(const ImageRGBA& in, float sigma) {
  const int r = static_cast<int>(std::ceil(3.0f * sigma));
  std::vector<float> weights;
  float sum = 0.0f;
  for (int k = 0; k <= 2 * r; ++k) {
    const float d = static_cast<float>(k - r);
    // Kept as ((d * -0.5) * d) / sigma^2 rather than any algebraically equal form, since only this
    // order gives the expected bits.
    weights.push_back(std::exp(((d * -0.5f) * d) / (sigma * sigma)));
    sum += weights.back();
  }
  for (float& w : weights) w /= sum;
  auto kernel = [&](auto sample, int n, std::vector<float>& out) {
    for (int i = 0; i < n; ++i) {
      float acc = 0.0f;
      // Taps are summed from the leftmost to the rightmost, starting from zero.
      for (int k = 0; k <= 2 * r; ++k) acc += weights[k] * sample(i - r + k);
      out[i] = acc;
    }
  };
  return alongLines(alongLines(in, true, kernel), false, kernel);
}

// The running sum is seeded with sample(-radius - 1) plus samples -radius to radius - 1, so each
// step can add the new right sample and drop the old left one; with radius 1 the seed is s(-2) +
// s(-1) + s(0), and j = 0 adds s(1) - s(-2), leaving s(-1) + s(0) + s(1).
ImageRGBA referenceBox(const ImageRGBA& in, int radius, bool horizontal) {
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  return alongLines(in, horizontal, [&](auto sample, int n, std::vector<float>& out) {
    float sum = sample(-radius - 1);
    for (int i = -radius; i <= radius - 1; ++i) sum = sum + sample(i);
    for (int j = 0; j < n; ++j) {
      // The difference is formed before it is added and the scale multiplies the whole sum; this
      // order fixes the expected bits.
      sum = sum + (sample(j + radius) - sample(j - radius - 1));
      out[j] = scale * sum;
    }
  });
}

// Each width w becomes a radius (w - 1) / 2, so 19 gives 9, and each box runs along rows and then
// along columns before the next width.
ImageRGBA referenceBoxes(ImageRGBA image, BoxWidths widths) {
  for (const int width : widths) {
    image = referenceBox(referenceBox(image, (width - 1) / 2, true), (width - 1) / 2, false);
  }
  return image;
}

ImageRGBA referenceReduced(const ImageRGBA& in, int m, float smallSigma) {
  // Small sizes round up: a 37-wide image with m = 3 gives 13 columns.
  const int sw = (in.width + m - 1) / m, sh = (in.height + m - 1) / m;
  ImageRGBA small(sw, sh);
  for (int i = 0; i < sh; ++i) {
    for (int j = 0; j < sw; ++j) {
      // The last block in each direction is cut off at the edge, and the divisor counts only the
      // pixels it holds: for width 7 and m = 3 the third block is column 6 alone.
      const int y1 = std::min((i + 1) * m, in.height), x1 = std::min((j + 1) * m, in.width);
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int y = i * m; y < y1; ++y) {
          for (int x = j * m; x < x1; ++x) sum += at(in, x, y, c);
        }
        at(small, j, i, c) = sum / static_cast<float>((y1 - i * m) * (x1 - j * m));
      }
    }
  }
  // The small image goes through the kernel reference, since the reduced sigma stays between about
  // 3.97 and 5.31.
  small = referenceKernel(small, smallSigma);
  ImageRGBA out(in.width, in.height);
  const float mf = static_cast<float>(m);
  // Each pixel centre maps into the small image as (y + 0.5) / m - 0.5, clamped to [0, sh - 1]:
  // with m = 5, y = 7 lands exactly on row 1, and y = 0 gives -0.4, clamped to row 0.
  for (int y = 0; y < in.height; ++y) {
    const float gy =
        std::clamp((static_cast<float>(y) + 0.5f) / mf - 0.5f, 0.0f, static_cast<float>(sh - 1));
    // y1 is capped at the last row, so at the bottom, or in a one-row small image, both rows read
    // are the same.
    const int y0 = static_cast<int>(gy), y1 = std::min(y0 + 1, sh - 1);
    const float fy = gy - static_cast<float>(y0);
    for (int x = 0; x < in.width; ++x) {
      const float gx =
          std::clamp((static_cast<float>(x) + 0.5f) / mf - 0.5f, 0.0f, static_cast<float>(sw - 1));
      const int x0 = static_cast<int>(gx), x1 = std::min(x0 + 1, sw - 1);
      const float fx = gx - static_cast<float>(x0);
      for (int c = 0; c < 4; ++c) {
        // Interpolated as (b - a) * f + a, first across x and then down y, which is the order the
        // expected bits depend on.
        const float top = (at(small, x1, y0, c) - at(small, x0, y0, c)) * fx + at(small, x0, y0, c);
        const float bottom =
            (at(small, x1, y1, c) - at(small, x0, y1, c)) * fx + at(small, x0, y1, c);
        at(out, x, y, c) = (bottom - top) * fy + top;
      }
    }
  }
  return out;
}

// Values range over [-1, 2), so filters are exercised on negatives and values above one; the seed
// makes each image repeatable.
ImageRGBA randomImage(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.0f, 2.0f);
  ImageRGBA image(w, h);
  for (float& v : image.pixels) v = value(random);
  return image;
}

// A byte comparison, so 0.0 and -0.0 differ and a NaN equals only the same NaN bits.
bool sameBits(const ImageRGBA& a, const ImageRGBA& b) {
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

::testing::AssertionResult equalBits(const ImageRGBA& got, const ImageRGBA& expected) {
  // Reports the first differing float as pixel and channel, since a single bit comparison alone
  // would say nothing about where the results part.
  if (got.width != expected.width || got.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << got.width << " x " << got.height;
  }
  for (std::size_t i = 0; i < got.pixels.size(); ++i) {
    if (std::memcmp(&got.pixels[i], &expected.pixels[i], sizeof(float)) != 0) {
      return ::testing::AssertionFailure()
             << "first difference at pixel " << i / 4 << " channel " << i % 4 << ": "
             << got.pixels[i] << " instead of " << expected.pixels[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// The next float above 8 and above 12, so the tests pin each boundary: 8 and 12 take the lower
// method, these take the higher.
const float kAbove8 = std::nextafter(8.0f, 100.0f);
const float kAbove12 = std::nextafter(12.0f, 100.0f);

}  // namespace

TEST(GaussianBlur, EachSigmaTakesItsMethodInTheStatedOrder) {
  enum Method { kKernel, kBoxes, kReduced };
  struct Case {
    float sigma;
    Method method;
    BoxWidths widths;  // kBoxes
    int factor;        // kReduced
  };
  // The factor is trunc(sigma / 4): the float just above 12 and 15.9 give 3, 16 gives 4, 20 gives
  // 5.
  const Case cases[] = {
      {0.4f, kKernel, {}, 0},           {2.0f, kKernel, {}, 0},
      {8.0f, kKernel, {}, 0},           {kAbove8, kBoxes, {15, 17, 17}, 0},
      {10.0f, kBoxes, {19, 19, 21}, 0}, {12.0f, kBoxes, {23, 23, 25}, 0},
      {kAbove12, kReduced, {}, 3},      {15.9f, kReduced, {}, 3},
      {16.0f, kReduced, {}, 4},         {20.0f, kReduced, {}, 5},
  };
  struct Size {
    int w, h;
  };
  // Lines of one pixel and a 1 x 1 image make every clamped tap read the same pixel.
  for (const Size size : {Size{37, 29}, Size{1, 23}, Size{23, 1}, Size{7, 3}, Size{1, 1}}) {
    const ImageRGBA source = randomImage(size.w, size.h, 5);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << ", sigma " << c.sigma);
      ImageRGBA image = source;
      gaussianBlur(image, c.sigma);
      switch (c.method) {
        case kKernel:
          EXPECT_TRUE(equalBits(image, referenceKernel(source, c.sigma)));
          break;
        case kBoxes:
          // Compared against the listed widths rather than boxBlurWidths, so a change in the
          // widths fails here too.
          EXPECT_TRUE(equalBits(image, referenceBoxes(source, c.widths)));
          break;
        case kReduced:
          // The small sigma comes from the code under test, so this pins the factor and the
          // pipeline; the sigma value is checked in the next test.
          EXPECT_TRUE(equalBits(
              image, referenceReduced(source, c.factor, reducedSigma(c.sigma, c.factor))));
          break;
      }
    }
  }
}

TEST(GaussianBlur, BoxWidthsAndReductionFollowSigma) {
  struct Widths {
    float sigma;
    BoxWidths widths;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Zero, negative and NaN sigmas give widths of 1, which are boxes of radius 0.
  for (const Widths c :
       {Widths{10.0f, {19, 19, 21}}, Widths{8.5f, {17, 17, 17}}, Widths{kAbove8, {15, 17, 17}},
        Widths{12.0f, {23, 23, 25}}, Widths{0.0f, {1, 1, 1}}, Widths{-3.0f, {1, 1, 1}},
        Widths{nan, {1, 1, 1}}}) {
    SCOPED_TRACE(c.sigma);
    EXPECT_EQ(boxBlurWidths(c.sigma), c.widths);
  }
  struct Reduction {
    float sigma;
    int factor;
    float smallSigma;
  };
  // The small sigma stays between about 3.97 and 5.31: the kernel method, radius 12 to 16.
  for (const Reduction c : {Reduction{kAbove12, 3, 3.969794f}, Reduction{15.9f, 3, 5.277240f},
                            Reduction{16.0f, 4, 3.969283f}, Reduction{20.0f, 5, 3.969046f},
                            Reduction{1000.0f, 250, 3.968627f}}) {
    SCOPED_TRACE(c.sigma);
    EXPECT_EQ(reductionFactor(c.sigma), c.factor);
    EXPECT_NEAR(reducedSigma(c.sigma, c.factor), c.smallSigma, 2e-6f);
  }
  // NaN fails every comparison, and the expected factor is 0.
  EXPECT_EQ(reductionFactor(nan), 0);
  // sigma 20: sqrt(400 - (25 / 6 + 24 / 12)) / 5
  EXPECT_FLOAT_EQ(reducedSigma(20.0f, 5), std::sqrt(400.0f - (25.0f / 6.0f + 2.0f)) / 5.0f);
}

// Against a double-precision 2-D sum, so this checks the separable float kernel against the full
// Gaussian, not against its own order of steps.
TEST(GaussianBlur, KernelMethodIsATrueGaussian) {
  // Against a direct 2-D convolution in double precision with unrounded weights.
  const ImageRGBA source = randomImage(20, 17, 9);
  for (const float sigma : {0.7f, 2.5f, 8.0f}) {
    SCOPED_TRACE(sigma);
    ImageRGBA image = source;
    gaussianBlur(image, sigma);
    // The radius matches the kernel method's ceil(3 sigma), so both cut the Gaussian at the same
    // place and only rounding separates them.
    const int r = static_cast<int>(std::ceil(3.0f * sigma));
    std::vector<double> weights;
    double total = 0;
    for (int k = -r; k <= r; ++k) {
      weights.push_back(std::exp(-0.5 * k * k / (double{sigma} * sigma)));
      total += weights.back();
    }
    for (int y = 0; y < source.height; ++y) {
      for (int x = 0; x < source.width; ++x) {
        for (int c = 0; c < 4; ++c) {
          double sum = 0;
          for (int i = -r; i <= r; ++i) {
            for (int j = -r; j <= r; ++j) {
              sum += weights[i + r] * weights[j + r] *
                     at(source, clampTo(x + j, source.width), clampTo(y + i, source.height), c);
            }
          }
          // The product of two 1-D weight sets is normalised by the square of their total.
          ASSERT_NEAR(at(image, x, y, c), sum / (total * total), 2e-6)
              << "pixel (" << x << ", " << y << ") channel " << c;
        }
      }
    }
  }
}

TEST(GaussianBlur, ConstantImageStaysConstantUnderEveryMethod) {
  ImageRGBA source(41, 33);
  // Channels include a negative value, so only weights that sum to about 1 keep each channel in
  // place.
  const float channels[4] = {0.3f, -2.0f, 7.5f, 1.0f};
  for (std::size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = channels[i % 4];
  for (const float sigma : {0.5f, 3.0f, 8.0f, 10.0f, 12.0f, 14.0f, 20.0f, 33.0f}) {
    SCOPED_TRACE(sigma);
    ImageRGBA image = source;
    gaussianBlur(image, sigma);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      // The tolerance scales with each channel's size, so 7.5 allows a larger absolute error than
      // 0.3.
      ASSERT_NEAR(image.pixels[i], channels[i % 4], 4e-6f * std::fabs(channels[i % 4]))
          << "pixel " << i / 4;
    }
  }
}

TEST(GaussianBlur, DegenerateSigmasAndImages) {
  const ImageRGBA source = randomImage(9, 7, 3);
  // Sigmas of 0, negative, NaN and the tiny positive 1e-30 must all return the image bit for bit.
  for (const float sigma : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e-30f}) {
    SCOPED_TRACE(sigma);
    ImageRGBA image = source;
    gaussianBlur(image, sigma);
    EXPECT_TRUE(sameBits(image, source));
  }
  // Beyond every image side, a blur is the image's mean everywhere (the reduction leaves one
  // pixel).
  for (const float sigma : {1e12f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(sigma);
    ImageRGBA image = source;
    gaussianBlur(image, sigma);
    for (int c = 0; c < 4; ++c) {
      double mean = 0;
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) mean += at(source, x, y, c) / 63.0;
      }
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) EXPECT_NEAR(at(image, x, y, c), mean, 1e-5);
      }
    }
  }
  // Zero width with a kernel-range and a reduced-range sigma: neither call may fail or create
  // pixels.
  ImageRGBA empty(0, 4);
  gaussianBlur(empty, 5.0f);
  gaussianBlur(empty, 20.0f);
  EXPECT_TRUE(empty.pixels.empty());
}

TEST(BoxReduce, BlocksCutAtTheEdgesAverageWhatTheyHold) {
  ImageRGBA image(7, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      // Values x + 10 y + 100 c make each block's mean easy to read: columns 0 to 2 and rows 0 to
      // 2 have mean x 1 and mean y 1, giving 11.
      for (int c = 0; c < 4; ++c) at(image, x, y, c) = static_cast<float>(x + 10 * y + 100 * c);
    }
  }
  const ImageRGBA small = boxReduce(image, 3);
  ASSERT_EQ(small.width, 3);
  ASSERT_EQ(small.height, 1);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const float channel = 100.0f * static_cast<float>(c);
    EXPECT_FLOAT_EQ(at(small, 0, 0, c), 11.0f + channel);  // columns 0..2, rows 0..2
    EXPECT_FLOAT_EQ(at(small, 1, 0, c), 14.0f + channel);
    EXPECT_FLOAT_EQ(at(small, 2, 0, c), 16.0f + channel);  // column 6 alone
  }
  // Factor 2 gives ceil(7 / 2) = 4 columns and ceil(3 / 2) = 2 rows, and the corner block holds
  // only pixel (6, 2), valued 6 + 20 = 26.
  const ImageRGBA tall = boxReduce(image, 2);
  EXPECT_EQ(tall.width, 4);
  EXPECT_EQ(tall.height, 2);
  EXPECT_FLOAT_EQ(at(tall, 3, 1, 0), 26.0f);  // pixel (6, 2) alone
}

TEST(ThreeTapPass, WeightsAndClampedNeighbours) {
  struct Case {
    float weight;
    bool horizontal;
    int x, y;                     // the one pixel at 1 in a 4 x 3 image of zeros
    std::vector<float> expected;  // channel 2 of every pixel, row by row
  };
  // A lone 1 in channel 2 shows where each weight lands, while channel 0 must stay exactly 0.
  const float w = 0.185f, c = 1.0f - (w + w);
  // At a line's end the clamped neighbour is the pixel itself, so it receives w + c: at (0, 0)
  // leftward, at (3, 2) rightward, and at (2, 2) downward.
  const Case cases[] = {
      {0.0f, true, 1, 1, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {w, true, 1, 1, {0, 0, 0, 0, w, c, w, 0, 0, 0, 0, 0}},
      {w, false, 1, 1, {0, w, 0, 0, 0, c, 0, 0, 0, w, 0, 0}},
      {w, true, 0, 0, {w + c, w, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {w, true, 3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, w, w + c}},
      {w, false, 2, 2, {0, 0, 0, 0, 0, 0, w, 0, 0, 0, w + c, 0}},
  };
  // The centre weight 1 - 2 w must round to the float nearest 0.63.
  EXPECT_FLOAT_EQ(c, 0.63f);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "weight " << k.weight << (k.horizontal ? " across" : " down")
                                    << ", one at (" << k.x << ", " << k.y << ")");
    ImageRGBA source(4, 3);
    at(source, k.x, k.y, 2) = 1.0f;
    ImageRGBA destination(4, 3);
    threeTapPass(source, destination, k.weight, k.horizontal);
    for (int i = 0; i < 12; ++i) {
      EXPECT_FLOAT_EQ(at(destination, i % 4, i / 4, 2), k.expected[i]) << "pixel " << i;
      EXPECT_EQ(at(destination, i % 4, i / 4, 0), 0.0f);
    }
  }
}

TEST(ThreeTapPass, MatchesReferenceOnAnyShape) {
  for (const auto& size :
       {std::pair{1, 1}, std::pair{1, 9}, std::pair{2, 5}, std::pair{3, 2}, std::pair{45, 31}}) {
    const ImageRGBA source = randomImage(size.first, size.second, 17);
    for (const bool horizontal : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << size.first << " x " << size.second << (horizontal ? " across" : " down"));
      const float w = 0.185f, centre = 1.0f - (w + w);
      const ImageRGBA expected =
          alongLines(source, horizontal, [&](auto sample, int n, std::vector<float>& out) {
            for (int i = 0; i < n; ++i) {
              // Both neighbours are summed before one multiply by the weight, the pass's stated
              // order.
              out[i] = (sample(i - 1) + sample(i + 1)) * w + centre * sample(i);
            }
          });
      // The pass resizes a default-constructed destination to the source's size.
      ImageRGBA destination;  // made to size by the pass
      threeTapPass(source, destination, w, horizontal);
      EXPECT_TRUE(equalBits(destination, expected));
      ImageRGBA same = source;  // a pass into its own source still reads the original
      // Source and destination are one image here, and the result must still match.
      threeTapPass(same, same, w, horizontal);
      EXPECT_TRUE(equalBits(same, expected));
    }
  }
}

TEST(SinglePasses, ImagesWithoutPixelsStayEmpty) {
  for (const auto& size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    for (const bool horizontal : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << size.first << " x " << size.second << (horizontal ? " across" : " down"));
      const ImageRGBA source(size.first, size.second);
      ImageRGBA destination(3, 3);
      // A destination that starts at 3 x 3 must take the empty source's size and hold no pixels.
      threeTapPass(source, destination, 0.2f, horizontal);
      EXPECT_EQ(destination.width, size.first);
      EXPECT_EQ(destination.height, size.second);
      EXPECT_TRUE(destination.pixels.empty());
      ImageRGBA boxed(3, 3);
      boxBlurPass(source, boxed, 2, horizontal);
      EXPECT_TRUE(boxed.pixels.empty());
    }
  }
}

TEST(BoxBlurPass, MatchesReferenceForAnyRadius) {
  const ImageRGBA source = randomImage(13, 70, 23);
  // Radius 40 exceeds the 13-pixel rows, so the window clamps at both ends at once.
  for (const int radius : {0, 1, 4, 12, 40}) {
    for (const bool horizontal : {true, false}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << (horizontal ? " across" : " down"));
      const ImageRGBA expected = referenceBox(source, radius, horizontal);
      ImageRGBA destination(13, 70);
      boxBlurPass(source, destination, radius, horizontal);
      EXPECT_TRUE(equalBits(destination, expected));
      ImageRGBA same = source;  // in place: each line reads the original samples
      boxBlurPass(same, same, radius, horizontal);
      EXPECT_TRUE(equalBits(same, expected));
    }
  }
}

TEST(Blur, InstructionSetsGiveIdenticalBits) {
  // The comparison needs both instruction sets, so the test is skipped where AVX2 is absent.
  if (!isaSupported(VectorIsa::kAvx2)) GTEST_SKIP() << "this processor has no AVX2";
  // Odd sizes so every vector loop also runs its tail.
  const ImageRGBA source = randomImage(67, 45, 31);
  for (const float sigma : {1.0f, 2.0f, 7.0f, 10.0f, 20.0f}) {
    SCOPED_TRACE(sigma);
    ImageRGBA base = source, wide = source;
    gaussianBlur(base, sigma, VectorIsa::kBaseline);
    gaussianBlur(wide, sigma, VectorIsa::kAvx2);
    EXPECT_TRUE(equalBits(wide, base));
  }
  for (const bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal);
    // base and wide are reused for both passes; each pass must size and fill them anew.
    ImageRGBA base, wide;
    threeTapPass(source, base, 0.2f, horizontal, VectorIsa::kBaseline);
    threeTapPass(source, wide, 0.2f, horizontal, VectorIsa::kAvx2);
    EXPECT_TRUE(equalBits(wide, base));
    boxBlurPass(source, base, 5, horizontal, VectorIsa::kBaseline);
    boxBlurPass(source, wide, 5, horizontal, VectorIsa::kAvx2);
    EXPECT_TRUE(equalBits(wide, base));
  }
}

TEST(Blur, ThreadCountNeverChangesAValue) {
  // At least 64 rows and columns, so every pass is split among the workers.
  const ImageRGBA source = randomImage(150, 97, 41);
  for (const float sigma : {3.0f, 10.0f, 20.0f}) {
    // The single-thread run provides the reference each larger count must match bit for bit.
    setHardwareThreadsForTest(1);
    ImageRGBA reference = source;
    gaussianBlur(reference, sigma);
    for (const unsigned threads : {2u, 3u, 7u, 16u}) {
      SCOPED_TRACE(testing::Message() << "sigma " << sigma << ", " << threads << " threads");
      setHardwareThreadsForTest(threads);
      ImageRGBA image = source;
      gaussianBlur(image, sigma);
      EXPECT_TRUE(sameBits(image, reference));
    }
  }
  // Leaves the thread setting at 0 rather than at the last count tested.
  setHardwareThreadsForTest(0);
}

TEST(GaussianBlur, TwoChannelsGetTheBitsOfTheSameChannelsOfFour) {
  // Every method, odd sizes (vector tails, an odd count of floats per row), one-pixel lines, and
  // an image large enough for the passes to be split among threads.
  const float sigmas[] = {0.4f, 2.0f, 8.0f, kAbove8, 10.0f, 12.0f, kAbove12, 16.0f, 20.0f, 40.0f};
  struct Size {
    int w, h;
  };
  // Baseline always runs; AVX2 is added only where supported.
  std::vector<VectorIsa> isas = {VectorIsa::kBaseline};
  if (isaSupported(VectorIsa::kAvx2)) isas.push_back(VectorIsa::kAvx2);
  for (const Size size : {Size{37, 29}, Size{1, 23}, Size{23, 1}, Size{7, 3}, Size{150, 97}}) {
    const ImageRGBA source = randomImage(size.w, size.h, 17);
    for (const float sigma : sigmas) {
      ImageRGBA four = source;
      // The four-channel result is computed once on baseline, so every two-channel run, on either
      // instruction set, must match the same bits.
      gaussianBlur(four, sigma, VectorIsa::kBaseline);
      for (const VectorIsa isa : isas) {
        // Starting at channel 0 or 2 takes the pairs (0, 1) and (2, 3) out of the four.
        for (const int firstChannel : {0, 2}) {
          SCOPED_TRACE(testing::Message()
                       << size.w << " x " << size.h << ", sigma " << sigma << ", channels "
                       << firstChannel << " and " << firstChannel + 1
                       << (isa == VectorIsa::kAvx2 ? ", AVX2" : ", baseline"));
          const std::size_t pixels = static_cast<std::size_t>(size.w) * size.h;
          std::vector<float> two(pixels * 2);
          for (std::size_t i = 0; i < pixels; ++i) {
            two[2 * i] = source.pixels[4 * i + firstChannel];
            two[2 * i + 1] = source.pixels[4 * i + firstChannel + 1];
          }
          gaussianBlur(BlurView{two.data(), size.w, size.h, 2}, sigma, isa);
          std::size_t differences = 0;
          for (std::size_t i = 0; i < pixels; ++i) {
            for (int c = 0; c < 2; ++c) {
              // Differences are counted rather than stopped at the first, so the failure shows how
              // many floats diverged.
              differences += std::memcmp(&two[2 * i + c], &four.pixels[4 * i + firstChannel + c],
                                         sizeof(float)) != 0;
            }
          }
          EXPECT_EQ(differences, 0u);
        }
      }
    }
  }
}
