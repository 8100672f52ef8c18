#pragma once
// The README's sample scene: the backdrop picture and the keys it is played with. Header-only,
// so that the sample tool and the host tests make the same pixels.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "renderer/image.h"

// The colour of backdrop pixel (x, y) of a width x height picture, each channel 0..1: an evening
// sky with a sun over two rows of hills, and a field of coloured dots below, so that refraction
// and dispersion show on edges in every direction.
inline void sampleBackdropPixel(int x, int y, int width, int height, float rgb[3]) {
  const auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
  const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
  const float sky = std::min(v / 0.62f, 1.0f);
  float r = mix(0.10f, 0.98f, sky), g = mix(0.16f, 0.62f, sky), b = mix(0.42f, 0.36f, sky);
  const float sun = std::hypot((u - 0.7f) * 1.6f, v - 0.42f);
  if (sun < 0.11f) r = 1.0f, g = 0.9f, b = 0.55f;
  const float far = 0.55f + 0.05f * std::sin(u * 11.0f) + 0.03f * std::sin(u * 29.0f + 1.0f);
  const float near = 0.68f + 0.06f * std::sin(u * 7.0f + 2.0f);
  if (v > far) r = 0.30f, g = 0.36f, b = 0.52f;
  if (v > near) {
    r = mix(0.18f, 0.08f, v), g = mix(0.45f, 0.25f, v), b = mix(0.22f, 0.12f, v);
    // Dots in a grid of 24-pixel cells, each its own hue.
    const float cx = std::floor(static_cast<float>(x) / 24),
                cy = std::floor(static_cast<float>(y) / 24);
    const float dx = static_cast<float>(x) / 24 - cx - 0.5f,
                dy = static_cast<float>(y) / 24 - cy - 0.5f;
    if (dx * dx + dy * dy < 0.1f) {
      const float hue = std::fmod(cx * 0.37f + cy * 0.21f, 1.0f) * 6.2831853f;
      r = 0.6f + 0.4f * std::cos(hue);
      g = 0.6f + 0.4f * std::cos(hue - 2.094f);
      b = 0.6f + 0.4f * std::cos(hue + 2.094f);
    }
  }
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

// The backdrop's default size.
inline constexpr int kSampleWidth = 640;
inline constexpr int kSampleHeight = 400;

// The README's outline (its Shap key).
inline constexpr const char* kSampleOutline = "R 130 70 380 250 56";

// The sample picture, opaque, as a float image.
inline ImageRGBA sampleBackdrop(int width, int height) {
  ImageRGBA image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      sampleBackdropPixel(x, y, width, height, p);
      p[3] = 1;
    }
  }
  return image;
}
