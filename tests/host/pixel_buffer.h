#pragma once
// Planar host pixel buffers for tests: a rectangle of pixels with a number of planes, 8- or 16-bit
// samples, laid out the way a host may hand them over. Every layout is described completely by
// its three strides, which is all a filter may rely on.

#include <cstdint>
#include <string>
#include <vector>

enum class PlaneLayout {
  kInterleaved,  // the planes of a pixel next to each other, rows back to back
  kPlanar,       // one whole plane after the other
  kPadded,       // interleaved, every row padded by 7 bytes and the buffer starting at an odd
                 // address, so 16-bit samples are misaligned
};

const char* layoutName(PlaneLayout layout);

struct PixelBuffer {
  int width = 0;
  int height = 0;
  int planes = 0;
  int depth = 8;  // 8: bytes, 16: unsigned 16-bit samples
  std::int32_t rowBytes = 0;
  std::int32_t columnBytes = 0;
  std::int32_t planeBytes = 0;
  std::vector<std::uint8_t> storage;
  std::size_t start = 0;  // offset of pixel (0, 0), plane 0

  std::uint8_t* data() { return storage.data() + start; }
  // Sample of plane p at buffer pixel (x, y).
  unsigned get(int p, int x, int y) const;
  void set(int p, int x, int y, unsigned value);
};

// Samples zero-filled; every byte outside the samples holds a guard value.
PixelBuffer makePixelBuffer(PlaneLayout layout, int width, int height, int planes, int depth);
// True while no byte outside the samples has changed.
bool guardsIntact(const PixelBuffer& buffer);
