#pragma once
// The renderer's two image types. Pixel (x, y) is column x, row y; rows are stored top to
// bottom, back to back. ImageRGBA holds R, G, B, A per pixel (colour and alpha 0..1 when it is
// a picture; passes also pack other data, such as normals, into its channels); ImageF holds one
// float per pixel (the coverage mask, 0..1, inside from 0.5).
// Invariant: the vector holds exactly width * height * channels floats, all zero when made.

#include <cstdint>
#include <vector>

struct ImageRGBA {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> pixels;

  ImageRGBA() = default;
  // Sizes of 0 or more; the float count is formed in 64 bits. Too many floats throw
  // std::length_error, a failed allocation std::bad_alloc.
  ImageRGBA(int width, int height);
  ImageRGBA(const ImageRGBA&) = default;
  ImageRGBA& operator=(const ImageRGBA&) = default;
  // Takes over the other image's sizes and buffer; the other is left 0 x 0 and empty.
  ImageRGBA(ImageRGBA&& other) noexcept;
  ImageRGBA& operator=(ImageRGBA&& other) noexcept;
};

struct ImageF {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> values;

  ImageF() = default;
  ImageF(int width, int height);
  ImageF(const ImageF&) = default;
  ImageF& operator=(const ImageF&) = default;
  ImageF(ImageF&& other) noexcept;
  ImageF& operator=(ImageF&& other) noexcept;
};

// Images kept between calls are re-made, zero-filled, only when their size changes; with the
// same size the old values stay (callers overwrite every pixel they read later). When the new
// image cannot be allocated the exception leaves the old one untouched.
void ensureSize(ImageRGBA& image, int width, int height);
void ensureSize(ImageF& image, int width, int height);
