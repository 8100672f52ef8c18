#pragma once
// Pixels between the host's planar buffers and the renderer's float images.
//
// Coordinates are filter-rectangle columns and rows: (0, 0) is the filter rectangle's top-left,
// whose document position is (docLeft, docTop). The work region is [x0, x0 + W) x [y0, y0 + H);
// pixel (j, i) of every work-size image is filter pixel (x0 + j, y0 + i). The output region lies
// inside the work region.
//
// Samples are unsigned bytes at depth 8 and unsigned 16-bit values at depth 16; fullScale is the
// sample that stands for 1.0 (255, or 32768 at depth 16, so 16384 reads as exactly 0.5). Planes
// 0, 1, 2 are red, green, blue; the layer's transparency, when it has one, is plane alphaPlane
// (-1: none). Reading never clamps (a 16-bit sample above 32768 reads above 1); writing clamps to
// 0..1 with NaN going to 0, then rounds half up.
//
// Every operation is one parallelRows pass whose pieces write only their own rows.

#include <cstdint>

#include "renderer/image.h"

// One host buffer. The sample of plane p at filter pixel (c, r) lies at
//   data + (r - originY) * rowBytes + (c - originX) * columnBytes + p * planeBytes,
// the differences in 32 bits and the products in 64, so buffers beyond 2 GB are addressed right.
struct HostPixels {
  std::uint8_t* data = nullptr;  // read-only for the input buffer
  std::int32_t rowBytes = 0;
  std::int32_t columnBytes = 0;
  std::int32_t planeBytes = 0;
  std::int32_t originX = 0;  // filter column of the buffer's first pixel
  std::int32_t originY = 0;  // filter row of the buffer's first pixel
  std::int32_t bitDepth = 8;
  float fullScale = 255;
};

// Grain amplitude at grain 100: the noise spans +-0.06 of full scale there.
inline constexpr float kGrainScale = 0.12f;

// The grain noise of document pixel (x, y), in [-0.5, 0.5]: an integer hash tied to the
// document, so the same pixel gets the same noise wherever the work region lies and whatever the
// draft factor. Coordinates are taken modulo 2^32. (0, 0) gives -0.5.
float grainNoise(std::int64_t x, std::int64_t y);

// Fills every pixel of source (already W x H, the work region's size) from `in`: R, G, B from
// planes 0..2 and A from alphaPlane, each sample divided by fullScale in float; A is exactly 1
// without a transparency plane.
void readSource(const HostPixels& in, int x0, int y0, int alphaPlane, ImageRGBA& source);

// The row body of readSource: fills source rows [first, last).
struct ReadSourceRows {
  const HostPixels& in;
  int x0;
  int y0;
  int alphaPlane;
  ImageRGBA& source;
  const float* values;  // the float of every sample value, sample / fullScale
  void operator()(int first, int last) const;
};

// Box reduction by factor (2 or more): draft is ceil(width / factor) x ceil(height / factor),
// re-made only when that size changes, and each of its pixels is the plain mean of its block
// (smaller blocks along the right and bottom edges), summed in float row by row, left to right.
void downsampleSource(const ImageRGBA& source, int factor, ImageRGBA& draft);
void downsampleCoverage(const ImageF& coverage, int factor, ImageF& draft);

// A rectangle of filter pixels, [x0, x1) x [y0, y1); empty when x1 <= x0 or y1 <= y0.
struct FilterRegion {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// What writeOutput writes, besides the buffer and the region.
struct OutputSources {
  int x0, y0;                 // top-left of the work region
  int docLeft, docTop;        // document position of the filter rectangle (for the grain)
  const ImageRGBA& source;    // the work region as read
  const ImageRGBA& rendered;  // W x H below draftFactor 2, else the draft render
  const ImageF& coverage;     // full size W x H on both paths
  int draftFactor;            // below 2: full size
  double grain;               // 0..100
  bool opaque;
  int alphaPlane;  // -1: no transparency plane
};

// Writes every pixel of the region into `out`. Colour comes from the render (bilinearly from the
// draft render, whose alpha is then not used), alpha from the render at full size and from the
// full-size coverage on the draft path; grain is added where alpha is above 0. Then:
//   opaque          colour where alpha > 0, else the source colour; transparency plane full
//   no transparency the render blended over the source by alpha
//   transparency    colour as rendered; alpha times the source's alpha into the plane
void writeOutput(const HostPixels& out, const FilterRegion& region, const OutputSources& from);

// The row body of writeOutput: writes lines [first, last) of the region, counted from its top.
struct WriteOutputRows {
  const HostPixels& out;
  const FilterRegion& region;
  const OutputSources& from;
  void operator()(int first, int last) const;
};

// Sets plane alphaPlane of every filter pixel in [0, width) x [0, height) outside the work
// region to 0, row by row on the calling thread.
void clearAlphaOutside(const HostPixels& out, int width, int height, const FilterRegion& work,
                       int alphaPlane);
