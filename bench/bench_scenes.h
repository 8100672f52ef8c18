#pragma once
// The render benchmarks' pane, shared by the Google Benchmark stages (render_bench.cpp) and the
// framework-free timing program (render_timing.cpp) that also builds for Windows.

#include "renderer/image.h"
#include "renderer/params.h"
#include "tests/support/scenes.h"

// The pane on a source `width` pixels wide (and three quarters as tall): at 4096 x 3072 a rounded
// rectangle of 3500 x 2200 with corners of radius 200, 60.9 % of the source; other sizes scale
// every length. `edited` moves the right edge in by 40 pixels at 4096: a small edit of the
// outline.
inline RoundedRect benchPaneRect(int width, bool edited) {
  const float s = static_cast<float>(width) / 4096;
  return {298 * s, 436 * s, (edited ? 3758.0f : 3798.0f) * s, 2636 * s, 200 * s};
}

inline ImageF benchPaneMask(int width, int height, bool edited) {
  return roundedRectCoverage(width, height, benchPaneRect(width, edited));
}

// The checkerboard behind the pane, cells of 64 pixels at 4096 and in proportion elsewhere.
inline ImageRGBA benchBackdrop(int width, int height) {
  return checkerBackdrop(width, height, 64 * width / 4096);
}

// The pane as a user edits it at full size: typicalPane() with proportional scaling on and a rim
// glow of 8.
inline RenderParams editedPane() {
  RenderParams p = typicalPane();
  p.proportionalRef = 100;
  p.rimGlow = 8;
  return p;
}
