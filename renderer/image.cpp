/*
 * Holds float images, RGBA or single channel, whose buffer size is checked in 64 bits before
 * allocating. A move leaves the source at 0 x 0 with an empty buffer, and ensureSize makes a new
 * image only when the size differs.
 */
#include "renderer/image.h"

#include <cstdint>
#include <utility>

namespace {

// The area is formed in 64 bits. A count no vector can hold (or a negative size) becomes
// SIZE_MAX, which the vector rejects with std::length_error before allocating anything.
std::size_t floatCount(int width, int height, int channels) {
  const std::int64_t area = static_cast<std::int64_t>(width) * height;
  // Dividing SIZE_MAX instead of multiplying keeps the check itself from overflowing; a negative
  // area such as -1 x 5 also ends here.
  if (area < 0 || static_cast<std::uint64_t>(area) > SIZE_MAX / static_cast<unsigned>(channels)) {
    return SIZE_MAX;
  }
  return static_cast<std::size_t>(area) * static_cast<std::size_t>(channels);
}

}  // namespace

ImageRGBA::ImageRGBA(int w, int h) : width(w), height(h), pixels(floatCount(w, h, 4)) {}

// Left at 0 x 0, the source's size still matches its empty buffer.
ImageRGBA::ImageRGBA(ImageRGBA&& other) noexcept
    : width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      pixels(std::exchange(other.pixels, {})) {}

ImageRGBA& ImageRGBA::operator=(ImageRGBA&& other) noexcept {
  if (this != &other) {
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    pixels = std::exchange(other.pixels, {});
  }
  return *this;
}

ImageF::ImageF(int w, int h) : width(w), height(h), values(floatCount(w, h, 1)) {}

ImageF::ImageF(ImageF&& other) noexcept
    : width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      values(std::exchange(other.values, {})) {}

ImageF& ImageF::operator=(ImageF&& other) noexcept {
  if (this != &other) {
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    values = std::exchange(other.values, {});
  }
  return *this;
}

void ensureSize(ImageRGBA& image, int width, int height) {
  // An equal size keeps the old buffer and its values; any other size gives a fresh image.
  if (image.width != width || image.height != height) image = ImageRGBA(width, height);
}

void ensureSize(ImageF& image, int width, int height) {
  if (image.width != width || image.height != height) image = ImageF(width, height);
}
