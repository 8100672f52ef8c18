#pragma once
// Fixtures made in code for the renderer's tests, golden image and benchmarks: the coverage of a
// rounded rectangle and two backdrops. Header-only so that benchmarks can use it without linking
// anything of the tests.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "renderer/image.h"
#include "renderer/parallel_rows.h"
#include "renderer/params.h"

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

// A typical pane: the filter's default settings with the drop shadow on and an edge reflection
// of 0.5 (depth 20, frost 4, light from the top left at 0.8, refraction 0.8, dispersion 0.5,
// shadow size 24 at 0.35 offset up and left), proportional scaling off, full size.
inline RenderParams typicalPane() {
  RenderParams p{};
  p.lightAngle = -45;
  p.lightIntensity = 0.8f;
  p.refraction = 0.8f;
  p.depth = 20;
  p.dispersion = 0.5f;
  p.frost = 4;
  p.fillColor = {1, 1, 1};
  p.lightColor = {1, 1, 1};
  p.reflection = 0.5f;
  p.shadowOpacity = 0.35f;
  p.shadowOffsetX = -8;
  p.shadowOffsetY = -8;
  p.shadowSize = 24;
  p.proportionalMin = 0.2f;
  p.proportionalMax = 40;
  p.pixelScale = 1;
  return p;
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
