#pragma once
// Fixtures made in code for the renderer's tests, golden image and benchmarks: the coverage of a
// rounded rectangle and two backdrops. Header-only so that benchmarks can use it without linking
// anything of the tests.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "renderer/image.h"
#include "renderer/parallel_rows.h"

struct RoundedRect {
  float left, top, right, bottom;  // pixel edges, not centres
  float radius;
};

// Coverage from the exact signed distance to the rounded rectangle at each pixel centre: a linear
// ramp one pixel wide across the outline, which is what an area coverage of a straight edge gives
// and close to it along the corners.
inline ImageF roundedRectCoverage(int width, int height, const RoundedRect& r) {
  ImageF mask(width, height);
  const float cx = (r.left + r.right) * 0.5f;
  const float cy = (r.top + r.bottom) * 0.5f;
  const float hx = (r.right - r.left) * 0.5f - r.radius;
  const float hy = (r.bottom - r.top) * 0.5f - r.radius;
  parallelRows(height, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      for (int x = 0; x < width; ++x) {
        const float qx = std::fabs(static_cast<float>(x) + 0.5f - cx) - hx;
        const float qy = std::fabs(static_cast<float>(y) + 0.5f - cy) - hy;
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        const float inside = std::min(std::max(qx, qy), 0.0f);
        const float d = outside + inside - r.radius;
        mask.values[static_cast<std::size_t>(y) * width + x] = std::clamp(0.5f - d, 0.0f, 1.0f);
      }
    }
  });
  return mask;
}

// Opaque checkerboard of `cell`-pixel squares in two colours, with a gentle horizontal colour
// ramp over it so that refraction and dispersion show in every direction.
inline ImageRGBA checkerBackdrop(int width, int height, int cell) {
  ImageRGBA image(width, height);
  parallelRows(height, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool dark = ((x / cell) + (y / cell)) % 2 == 0;
        const float ramp = static_cast<float>(x) / static_cast<float>(std::max(width - 1, 1));
        float* p = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        p[0] = dark ? 0.12f + 0.25f * ramp : 0.92f - 0.2f * ramp;
        p[1] = dark ? 0.16f : 0.88f;
        p[2] = dark ? 0.38f - 0.25f * ramp : 0.70f + 0.25f * ramp;
        p[3] = 1;
      }
    }
  });
  return image;
}
