/*
 * Builds test pixel buffers whose sample positions come only from start and the three strides,
 * which offsetOf combines. get and set read and write one sample there, in native byte order for
 * 16-bit samples. makePixelBuffer fills the whole storage with the guard byte and then zeroes
 * every sample, so that guardsIntact can later tell whether anything wrote outside the samples.
 */
#include "tests/host/pixel_buffer.h"

#include <cstring>

namespace {

constexpr std::uint8_t kGuard = 0xA5;

// Offset = start + y*rowBytes + x*columnBytes + p*planeBytes, in size_t. For an 8-bit planar
// buffer of width 3 and height 2, plane 1 at (2, 1) lands at 0 + 3 + 2 + 6 = 11.
std::size_t offsetOf(const PixelBuffer& b, int p, int x, int y) {
  return b.start + static_cast<std::size_t>(y) * b.rowBytes +
         static_cast<std::size_t>(x) * b.columnBytes + static_cast<std::size_t>(p) * b.planeBytes;
}

}  // namespace

const char* layoutName(PlaneLayout layout) {
  switch (layout) {
    case PlaneLayout::kInterleaved:
      return "interleaved";
    case PlaneLayout::kPlanar:
      return "planar";
    case PlaneLayout::kPadded:
      return "padded";
  }
  return "?";
}

unsigned PixelBuffer::get(int p, int x, int y) const {
  const std::uint8_t* s = storage.data() + offsetOf(*this, p, x, y);
  // Any depth other than 16 reads a single byte; 16-bit samples go through memcpy, since kPadded
  // puts them at odd addresses.
  if (depth != 16) return *s;
  std::uint16_t v;
  std::memcpy(&v, s, sizeof v);
  return v;
}

void PixelBuffer::set(int p, int x, int y, unsigned value) {
  std::uint8_t* s = storage.data() + offsetOf(*this, p, x, y);
  if (depth != 16) {
    *s = static_cast<std::uint8_t>(value);
    return;
  }
  const auto v = static_cast<std::uint16_t>(value);
  std::memcpy(s, &v, sizeof v);
}

PixelBuffer makePixelBuffer(PlaneLayout layout, int width, int height, int planes, int depth) {
  PixelBuffer b;
  b.width = width;
  b.height = height;
  b.planes = planes;
  b.depth = depth;
  const int sample = depth == 16 ? 2 : 1;
  switch (layout) {
    case PlaneLayout::kInterleaved:
    case PlaneLayout::kPadded:
      b.planeBytes = sample;
      b.columnBytes = planes * sample;
      // For kPadded with width 3, 4 planes and 16-bit samples: columnBytes 8, rowBytes 3*8+7 = 31,
      // start 1.
      b.rowBytes = width * b.columnBytes + (layout == PlaneLayout::kPadded ? 7 : 0);
      b.start = layout == PlaneLayout::kPadded ? 1 : 0;
      break;
    case PlaneLayout::kPlanar:
      b.columnBytes = sample;
      b.rowBytes = width * sample;
      b.planeBytes = b.rowBytes * height;
      break;
  }
  const std::size_t bytes =
      static_cast<std::size_t>(b.rowBytes) * height * (layout == PlaneLayout::kPlanar ? planes : 1);
  // The 8 trailing guard bytes after the last row catch writes just past the end.
  b.storage.assign(b.start + bytes + 8, kGuard);
  for (int p = 0; p < planes; ++p) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) b.set(p, x, y, 0);
    }
  }
  return b;
}

bool guardsIntact(const PixelBuffer& buffer) {
  // Marks every byte of every sample, then requires each unmarked byte to still hold kGuard; with
  // no pixels, all bytes must be guards.
  std::vector<bool> isSample(buffer.storage.size(), false);
  const int sample = buffer.depth == 16 ? 2 : 1;
  for (int p = 0; p < buffer.planes; ++p) {
    for (int y = 0; y < buffer.height; ++y) {
      for (int x = 0; x < buffer.width; ++x) {
        for (int k = 0; k < sample; ++k) isSample[offsetOf(buffer, p, x, y) + k] = true;
      }
    }
  }
  for (std::size_t i = 0; i < buffer.storage.size(); ++i) {
    if (!isSample[i] && buffer.storage[i] != kGuard) return false;
  }
  return true;
}
