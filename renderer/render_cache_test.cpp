/*
 * Tests the source hash against a plain one-float-at-a-time restatement and against fixed values,
 * over sizes and thread counts. Also tests that single changes of bits, order, sign of zero or
 * shape alter the hash. Then tests a fresh RenderCache's initial keys, its member-wise move, and
 * that resetRenderCache restores keys while keeping every buffer's address.
 * setHardwareThreadsForTest changes the thread count the hash runs with, and it is set back to 0
 * at the end of the test that uses it.
 */
#include "renderer/render_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/fixed_threads.h"

namespace {

// The hash as its definition reads, one float at a time, no rows side by side.
std::uint64_t referenceRowHash(const float* row, int width) {
  // The same XOR-then-multiply step as the library, with no grouping of rows, so a fault in the
  // four-row path shows up as a mismatch.
  std::uint64_t h = kRowHashSeed;
  for (int i = 0; i < width * 4; ++i) h = (h ^ std::bit_cast<std::uint32_t>(row[i])) * kHashPrime;
  return h;
}

// Restates combineRowHashes: the size word with width in the high half, XORed with the seed, then
// each row folded in order.
std::uint64_t referenceHash(const ImageRGBA& image) {
  std::uint64_t t = ((std::uint64_t{static_cast<std::uint32_t>(image.width)} << 32) |
                     static_cast<std::uint32_t>(image.height)) ^
                    kRowHashSeed;
  for (int y = 0; y < image.height; ++y) {
    t = (t ^ referenceRowHash(image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4,
                              image.width)) *
        kHashPrime;
  }
  return t;
}

// A seeded mt19937 gives the same pixels on every run, each in [0, 1).
ImageRGBA randomImage(int width, int height, unsigned seed) {
  ImageRGBA image(width, height);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (float& v : image.pixels) v = unit(random);
  return image;
}

}  // namespace

// Fixed values pin the seed, the prime and the fold order; changing any of them fails here.
TEST(SourceHash, MatchesTheKnownVectors) {
  const ImageRGBA black(1, 1);
  EXPECT_EQ(referenceRowHash(black.pixels.data(), 1), 0x315446a086a23133ull);
  EXPECT_EQ(hashSource(black), 0x71f1da83ba6322c3ull);
  // With width and height 0 the size word is 0 and no row is folded, so the result is the seed
  // itself.
  EXPECT_EQ(hashSource(ImageRGBA()), 0x14650fb0739d0383ull);
}

TEST(SourceHash, AgreesWithTheOneFloatAtATimeFormAtEveryThreadCount) {
  // Heights around the four-row groups and around the parallel threshold of 64 lines.
  struct Case {
    int width, height;
  };
  // 0 x 5 has five rows of no floats, so each row hash is the seed and only the fold runs. 6 x 0
  // has no rows at all.
  for (const Case c : {Case{1, 1}, Case{3, 2}, Case{5, 4}, Case{7, 7}, Case{2, 63}, Case{9, 64},
                       Case{13, 101}, Case{0, 5}, Case{6, 0}}) {
    // The seed mixes width and height so each case gets its own pixels; 7 x 7 uses 924.
    const ImageRGBA image =
        randomImage(c.width, c.height, static_cast<unsigned>(c.width * 131 + c.height));
    const std::uint64_t expected = referenceHash(image);
    // Thread counts 1, 3 and 16 split the rows in different ways, and the hash must not depend on
    // the split.
    for (const unsigned threads : {1u, 3u, 16u}) {
      SCOPED_TRACE(testing::Message()
                   << c.width << " x " << c.height << ", " << threads << " threads");
      setHardwareThreadsForTest(threads);
      EXPECT_EQ(hashSource(image), expected);
    }
  }
  setHardwareThreadsForTest(0);
}

// The 6 x 5 base has 120 floats, 24 per row.
TEST(SourceHash, EveryChangeOfPixelsOrShapeChangesIt) {
  const ImageRGBA base = randomImage(6, 5, 7);
  const std::uint64_t baseHash = hashSource(base);
  struct Case {
    const char* what;
    ImageRGBA image;
  };
  std::vector<Case> cases;
  auto changed = [&](const char* what, auto change) {
    ImageRGBA image = base;
    change(image);
    cases.push_back({what, std::move(image)});
  };
  // Flips only the lowest mantissa bit, the smallest change a float can take.
  changed("lowest bit of the first float", [](ImageRGBA& im) {
    im.pixels[0] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(im.pixels[0]) ^ 1u);
  });
  changed("alpha of the last pixel", [](ImageRGBA& im) { im.pixels.back() += 0.25f; });
  changed("one value set to 0", [](ImageRGBA& im) { im.pixels[13] = 0.0f; });
  changed("two rows swapped", [](ImageRGBA& im) {
    // Floats 0 to 23 are row 0 and 24 to 47 are row 1. The row hashes stay the same set, so only
    // their order tells the images apart.
    std::swap_ranges(im.pixels.begin(), im.pixels.begin() + 24, im.pixels.begin() + 24);
  });
  // Floats 40 and 41 are two channels of pixel 10, in row 1, so only the order within one row
  // changes.
  changed("two channels of one pixel swapped",
          [](ImageRGBA& im) { std::swap(im.pixels[40], im.pixels[41]); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(hashSource(c.image), baseHash);
  }

  // Sign of zero: the two zeros are equal floats but different bit patterns.
  ImageRGBA positive(2, 2), negative(2, 2);
  // Float 5 is a channel of pixel 1. -0.0f equals 0.0f, but its sign bit reaches the hash through
  // bit_cast.
  negative.pixels[5] = -0.0f;
  EXPECT_NE(hashSource(positive), hashSource(negative));

  // The same floats laid out as 6 x 1 and 3 x 2 (and 2 x 3) are different images.
  ImageRGBA wide = randomImage(6, 1, 3);
  // The three images share every float. Only the size word and the row split differ.
  ImageRGBA squat(3, 2);
  squat.pixels = wide.pixels;
  ImageRGBA tall(2, 3);
  tall.pixels = wide.pixels;
  EXPECT_NE(hashSource(wide), hashSource(squat));
  EXPECT_NE(hashSource(squat), hashSource(tall));
}

// The float keys start at -1, which is kNotBuilt.
TEST(RenderCache, StartsEmptyAndMovesBlockByBlock) {
  RenderCache fresh;
  EXPECT_TRUE(fresh.maskKey.empty());
  EXPECT_EQ(fresh.normalSigma, -1.0f);
  EXPECT_EQ(fresh.backdropFrostSigma, -1.0f);
  EXPECT_EQ(fresh.backdropPresmooth, -1.0f);
  EXPECT_EQ(fresh.reflectionSigma, -1.0f);
  EXPECT_EQ(fresh.shadowFactor, 1);
  EXPECT_EQ(fresh.shadowPad, 0);
  EXPECT_EQ(fresh.backdropHash, 0u);

  RenderCache filled;
  filled.maskKey = "outline|4x3";
  filled.distance.assign(12, 1.5f);
  filled.maxDistance = 1.5f;
  filled.normalSigma = 7;
  filled.smoothNormalY.assign(12, 0.5f);
  filled.backdropShadowKey = "look";
  filled.backdrop = ImageRGBA(4, 3);
  filled.shadowPad = 13;
  filled.shadowFactor = 3;
  filled.shadowGrid = ImageRGBA(2, 2);
  filled.reflectionHash = 99;
  filled.reflectionSource = ImageRGBA(4, 3);
  // The data pointer is kept to show the pixels were taken over rather than copied.
  const float* backdropData = filled.backdrop.pixels.data();

  RenderCache target;
  target = std::move(filled);
  EXPECT_EQ(target.maskKey, "outline|4x3");
  EXPECT_EQ(target.distance.size(), 12u);
  EXPECT_EQ(target.normalSigma, 7.0f);
  EXPECT_EQ(target.backdrop.pixels.data(), backdropData);  // taken over, not copied
  EXPECT_EQ(target.shadowPad, 13);
  EXPECT_EQ(target.shadowFactor, 3);
  EXPECT_EQ(target.reflectionHash, 99u);
  // The source keeps its numbers but none of its storage.
  EXPECT_TRUE(filled.maskKey.empty());
  EXPECT_TRUE(filled.distance.empty());
  EXPECT_TRUE(filled.smoothNormalY.empty());
  EXPECT_TRUE(filled.backdropShadowKey.empty());
  EXPECT_TRUE(filled.backdrop.pixels.empty());
  EXPECT_TRUE(filled.shadowGrid.pixels.empty());
  EXPECT_TRUE(filled.reflectionSource.pixels.empty());
  // Numbers are copied, not cleared.
  EXPECT_EQ(filled.shadowPad, 13);

  // Assigning a fresh cache is the reset: every block is released.
  target = RenderCache();
  EXPECT_TRUE(target.distance.empty());
  EXPECT_TRUE(target.backdrop.pixels.empty());
  EXPECT_EQ(target.normalSigma, -1.0f);
}

// Every member is set away from its initial value, so the reset has to touch each key.
TEST(RenderCache, AResetInvalidatesEveryBlockButKeepsItsStorage) {
  RenderCache cache;
  cache.maskKey = "outline|4x3";
  cache.distance.assign(12, 1.5f);
  cache.normalX.assign(12, 0.5f);
  cache.normalY.assign(12, 0.5f);
  cache.maxDistance = 1.5f;
  cache.centroidX = 2;
  cache.centroidY = 1;
  cache.normalSigma = 7;
  cache.smoothNormalX.assign(12, 0.5f);
  cache.smoothNormalY.assign(12, 0.5f);
  cache.backdropHash = 5;
  cache.backdropFrostSigma = 1.5f;
  cache.backdropPresmooth = 0.2f;
  cache.backdropShadowKey = "look";
  cache.backdrop = ImageRGBA(4, 3);
  cache.shadowKey = "grid";
  cache.shadowPad = 13;
  cache.shadowFactor = 3;
  cache.shadowGrid = ImageRGBA(2, 2);
  cache.reflectionHash = 99;
  cache.reflectionSigma = 10;
  cache.reflectionSource = ImageRGBA(4, 3);
  // Equal pointers after the reset show that no buffer was freed or reallocated.
  const float* storage[] = {cache.distance.data(),          cache.normalX.data(),
                            cache.normalY.data(),           cache.smoothNormalX.data(),
                            cache.smoothNormalY.data(),     cache.backdrop.pixels.data(),
                            cache.shadowGrid.pixels.data(), cache.reflectionSource.pixels.data()};

  resetRenderCache(cache);
  // Comparing with a fresh cache, rather than literals, makes the test follow the member
  // initialisers.
  const RenderCache fresh;
  EXPECT_TRUE(cache.maskKey.empty());
  EXPECT_EQ(cache.maxDistance, fresh.maxDistance);
  EXPECT_EQ(cache.centroidX, fresh.centroidX);
  EXPECT_EQ(cache.centroidY, fresh.centroidY);
  EXPECT_EQ(cache.normalSigma, kNotBuilt);
  EXPECT_EQ(cache.backdropHash, fresh.backdropHash);
  EXPECT_EQ(cache.backdropFrostSigma, kNotBuilt);
  EXPECT_EQ(cache.backdropPresmooth, kNotBuilt);
  EXPECT_TRUE(cache.backdropShadowKey.empty());
  EXPECT_TRUE(cache.shadowKey.empty());
  EXPECT_EQ(cache.shadowPad, fresh.shadowPad);
  EXPECT_EQ(cache.shadowFactor, fresh.shadowFactor);
  EXPECT_EQ(cache.reflectionHash, fresh.reflectionHash);
  EXPECT_EQ(cache.reflectionSigma, kNotBuilt);
  const float* kept[] = {cache.distance.data(),          cache.normalX.data(),
                         cache.normalY.data(),           cache.smoothNormalX.data(),
                         cache.smoothNormalY.data(),     cache.backdrop.pixels.data(),
                         cache.shadowGrid.pixels.data(), cache.reflectionSource.pixels.data()};
  for (std::size_t i = 0; i < std::size(kept); ++i) EXPECT_EQ(kept[i], storage[i]) << i;
}
