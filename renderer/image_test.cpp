/*
 * Checks that both image types hold exactly width * height * channels floats, all zero; that float
 * counts which cannot fit a vector throw std::length_error; that copies are deep and moves empty
 * the source; and that ensureSize keeps old values only when the size is unchanged and leaves the
 * image as it was when the re-make throws.
 */
#include "renderer/image.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Image, ConstructionZeroFillsExactlyTheArea) {
  struct Case {
    int width, height;
    std::size_t rgbaFloats, fFloats;
  };
  // A 3 x 2 image has 6 pixels, so 24 floats for RGBA and 6 for ImageF; a zero side gives an empty
  // buffer whatever the other side is.
  for (const Case& c : {Case{0, 5, 0, 0}, Case{7, 0, 0, 0}, Case{3, 2, 24, 6}, Case{1, 1, 4, 1}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const ImageRGBA rgba(c.width, c.height);
    const ImageF f(c.width, c.height);
    EXPECT_EQ(rgba.pixels.size(), c.rgbaFloats);
    EXPECT_EQ(f.values.size(), c.fFloats);
    for (float v : rgba.pixels) EXPECT_EQ(v, 0.0f);
    for (float v : f.values) EXPECT_EQ(v, 0.0f);
  }
}

TEST(Image, SizesBeyondAnyVectorFailWithALengthError) {
  // These products overflow 32 bits (and, times 4, even 64); a wrapped-around count would
  // allocate a small buffer that later passes overrun.
  EXPECT_THROW(ImageRGBA(1 << 30, 1 << 30), std::length_error);
  EXPECT_THROW(ImageRGBA(0x7fffffff, 0x7fffffff), std::length_error);
  EXPECT_THROW(ImageF(0x7fffffff, 0x7fffffff), std::length_error);
}

TEST(Image, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  ImageRGBA a(2, 2);
  a.pixels[5] = 0.5f;
  ImageRGBA b = a;
  b.pixels[5] = 0.25f;
  EXPECT_EQ(a.pixels[5], 0.5f);

  ImageRGBA c(9, 9);
  // The 9 x 9 target takes a's 2 x 2 buffer, so it ends with 2 * 2 * 4 = 16 floats and keeps the
  // value written at index 5.
  c = std::move(a);
  EXPECT_EQ(c.width, 2);
  EXPECT_EQ(c.pixels.size(), 16u);
  EXPECT_EQ(c.pixels[5], 0.5f);
  EXPECT_TRUE(a.pixels.empty());

  ImageF f(3, 1);
  f.values[2] = 1.0f;
  ImageF g(std::move(f));
  EXPECT_EQ(g.values[2], 1.0f);
  EXPECT_TRUE(f.values.empty());
}

TEST(Image, EnsureSizeKeepsValuesOnlyWhenTheSizeMatches) {
  ImageRGBA rgba(4, 3);
  rgba.pixels[0] = 0.75f;
  ensureSize(rgba, 4, 3);
  EXPECT_EQ(rgba.pixels[0], 0.75f);
  // 3 x 4 has the same 12 pixels as 4 x 3, yet the image is still re-made and zeroed: a change of
  // width and height counts as a new size even when the area is equal.
  ensureSize(rgba, 3, 4);
  EXPECT_EQ(rgba.width, 3);
  EXPECT_EQ(rgba.height, 4);
  EXPECT_EQ(rgba.pixels[0], 0.0f);

  ImageF f(2, 2);
  f.values[3] = 0.5f;
  ensureSize(f, 2, 2);
  EXPECT_EQ(f.values[3], 0.5f);
  ensureSize(f, 2, 3);
  EXPECT_EQ(f.values.size(), 6u);
  EXPECT_EQ(f.values[3], 0.0f);
}

TEST(Image, FailedRemakeLeavesTheOldImage) {
  ImageF f(2, 2);
  f.values[1] = 0.5f;
  EXPECT_THROW(ensureSize(f, 0x7fffffff, 0x7fffffff), std::length_error);
  EXPECT_EQ(f.width, 2);
  EXPECT_EQ(f.values[1], 0.5f);
}
