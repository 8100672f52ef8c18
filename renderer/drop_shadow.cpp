#include "renderer/drop_shadow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "renderer/blur.h"
#include "renderer/distance.h"
#include "renderer/parallel_rows.h"

namespace {

// Numbers in keys are printed through to_chars, which is defined as printf in the "C" locale: a
// host that changes the process's locale must not change a key (and with it the cache's reuse).
// "%f": six decimals, no exponent, as the grid key prints the spread and the sigma.
std::string fixedText(float value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

// Default float stream insertion: "%g" with six significant digits ("0.35", "8", "1e-05").
std::string streamText(float value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                    std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

// Mean of each inner cell's mask pixels into grid rows pad + first .. pad + last - 1. Each cell's
// sum runs row by row and, within a row, left to right; accumulating a whole mask row into the
// cells it crosses keeps exactly that order per cell.
void downsampleShadowMask(const ImageF& mask, const ShadowGeometry& g, ImageF& grid, int first,
                          int last) {
  const int f = g.factor;
  for (int i = first; i < last; ++i) {
    float* cells = grid.values.data() +
                   static_cast<std::size_t>(i + g.pad) * static_cast<std::size_t>(g.gridWidth) +
                   static_cast<std::size_t>(g.pad);
    const int rowEnd = std::min(f * (i + 1), mask.height);
    for (int r = f * i; r < rowEnd; ++r) {
      const float* row = mask.values.data() + static_cast<std::size_t>(r) * mask.width;
      for (int j = 0; j < g.innerWidth; ++j) {
        const int colEnd = std::min(f * (j + 1), mask.width);
        float sum = cells[j];
        for (int c = f * j; c < colEnd; ++c) sum += row[c];
        cells[j] = sum;
      }
    }
    const int rows = rowEnd - f * i;
    for (int j = 0; j < g.innerWidth; ++j) {
      const int cols = std::min(f * (j + 1), mask.width) - f * j;
      cells[j] = cells[j] / static_cast<float>(rows * cols);
    }
  }
}

// Moves the grid's 0.5 line outwards by s cells with a linear edge one cell wide.
void spreadGrid(ImageF& grid, float s) {
  std::vector<float> distance, normalX, normalY;
  computeSignedDistance(grid, distance, normalX, normalY);
  parallelRows(grid.height, [&](int first, int last) {
    const std::size_t begin = static_cast<std::size_t>(first) * grid.width;
    const std::size_t end = static_cast<std::size_t>(last) * grid.width;
    for (std::size_t i = begin; i < end; ++i) {
      grid.values[i] = std::min(std::max((distance[i] + s) + 0.5f, 0.0f), 1.0f);
    }
  });
}

void rebuildGrid(const ImageF& mask, const ShadowGeometry& g, RenderCache& cache) {
  cache.shadowPad = g.pad;
  cache.shadowFactor = g.factor;
  ImageF grid(g.gridWidth, g.gridHeight);
  parallelRows(g.innerHeight,
               [&](int first, int last) { downsampleShadowMask(mask, g, grid, first, last); });
  if (g.spreadPx > 0.01f) spreadGrid(grid, g.spreadPx / static_cast<float>(g.factor));

  // An edited outline mostly keeps the grid's size, and then the grid keeps its buffer: a fresh
  // one of an image's size is faulted in page by page on every rebuild (a third of an outline
  // edit's time under Wine, whose heap returns large blocks to the system). Every channel is
  // written below, so nothing of the old grid remains. A new size releases the old buffer before
  // the new one is made.
  if (cache.shadowGrid.width != g.gridWidth || cache.shadowGrid.height != g.gridHeight) {
    cache.shadowGrid = ImageRGBA();
    cache.shadowGrid = ImageRGBA(g.gridWidth, g.gridHeight);
  }
  parallelRows(g.gridHeight, [&](int first, int last) {
    const std::size_t begin = static_cast<std::size_t>(first) * g.gridWidth;
    const std::size_t end = static_cast<std::size_t>(last) * g.gridWidth;
    for (std::size_t i = begin; i < end; ++i) {
      float* cell = cache.shadowGrid.pixels.data() + i * 4;
      cell[0] = grid.values[i];
      cell[1] = cell[2] = cell[3] = 0.0f;
    }
  });

  // The box average already blurred by f cells: its variance (f^2 / 6 for the averaging plus
  // (f^2 - 1) / 12 for sampling at cell centres) is taken off the requested sigma.
  const float f = static_cast<float>(g.factor);
  const float correction = g.factor >= 2 ? f * f / 6.0f + (f * f - 1.0f) / 12.0f : 0.0f;
  const float gridSigma = std::sqrt(std::max(g.sigma * g.sigma - correction, 0.0f)) / f;
  if (gridSigma > 0) gaussianBlur(cache.shadowGrid, gridSigma);
}

// Sizes far beyond any image (an absurd shadow size, or an infinite one) are held at a billion
// cells, so the conversions stay defined; a grid that large then fails to allocate like any other
// oversized image. NaN counts as 0.
constexpr float kMaxCells = 1e9f;

std::int32_t cellCount(float cells) {
  if (!(cells > 0)) return 0;
  return static_cast<std::int32_t>(std::min(cells, kMaxCells));
}

std::int32_t gridSide(std::int32_t inner, std::int32_t pad) {
  const std::int64_t side = static_cast<std::int64_t>(inner) + 2 * static_cast<std::int64_t>(pad);
  return static_cast<std::int32_t>(std::min<std::int64_t>(side, INT32_MAX));
}

}  // namespace

ShadowGeometry shadowGeometry(const RenderParams& params, const RenderTuning& tuning, int maskWidth,
                              int maskHeight) {
  ShadowGeometry g{};
  // Written as comparisons so that a NaN size or spread counts as 0 like a negative one.
  g.sizePx = (params.shadowSize > 0 ? params.shadowSize : 0.0f) * params.pixelScale;
  g.spread = params.shadowSpread > 0 ? std::min(params.shadowSpread, 1.0f) : 0.0f;
  g.sigma = ((1 - g.spread) * g.sizePx) * tuning.shadowSigmaScale;
  g.spreadPx = g.sizePx * g.spread;
  // About three grid cells per sigma: the blur on the grid stays near sigma 3, where the kernel
  // is short, whatever the shadow's size.
  g.factor = cellCount(g.sigma / 3.0f);
  if (g.factor < 2) g.factor = 1;
  // Three sigmas plus the spread, two cells more: the grown and blurred shadow never reaches the
  // grid's edge.
  g.pad = cellCount(std::ceil((3.0f * g.sigma + g.spreadPx) / static_cast<float>(g.factor))) + 2;
  g.innerWidth = (maskWidth + g.factor - 1) / g.factor;
  g.innerHeight = (maskHeight + g.factor - 1) / g.factor;
  g.gridWidth = gridSide(g.innerWidth, g.pad);
  g.gridHeight = gridSide(g.innerHeight, g.pad);
  return g;
}

std::string prepareShadowGrid(const ImageF& mask, const RenderParams& params,
                              const RenderTuning& tuning, RenderCache& cache) {
  if (!(params.shadowOpacity > 0)) return {};  // no shadow: nothing to prepare or key
  const ShadowGeometry g = shadowGeometry(params, tuning, mask.width, mask.height);
  std::string key = cache.maskKey + "|" + fixedText(g.spreadPx) + "," + fixedText(g.sigma);
  if (key != cache.shadowKey) {
    cache.shadowKey.clear();  // a grid cut short by an exception must not match any key
    rebuildGrid(mask, g, cache);
    cache.shadowKey = key;
  }
  return key + "|" + streamText(params.shadowOpacity) + "," + streamText(params.shadowColor[0]) +
         "," + streamText(params.shadowColor[1]) + "," + streamText(params.shadowColor[2]) + "," +
         streamText(params.shadowOffsetX * params.pixelScale) + "," +
         streamText(params.shadowOffsetY * params.pixelScale);
}

void applyShadow(ImageRGBA& backdrop, const RenderParams& params, const RenderCache& cache) {
  const ImageRGBA& grid = cache.shadowGrid;
  const float f = static_cast<float>(cache.shadowFactor);
  const float pad = static_cast<float>(cache.shadowPad);
  const float offsetX = params.pixelScale * params.shadowOffsetX;
  const float offsetY = params.pixelScale * params.shadowOffsetY;
  const float opacity = std::min(params.shadowOpacity, 1.0f);
  const Rgb colour = params.shadowColor;
  const float gridW = static_cast<float>(grid.width);
  const float gridH = static_cast<float>(grid.height);

  // Channel R of the grid with one more cell of 0 all round: the taps of any position within one
  // cell of the grid then read the grid's value or the 0 that lies beyond it, without a test.
  const int alphaW = grid.width + 2;
  std::vector<float> alpha(static_cast<std::size_t>(alphaW) *
                           static_cast<std::size_t>(grid.height + 2));
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x) {
      alpha[static_cast<std::size_t>(y + 1) * alphaW + static_cast<std::size_t>(x + 1)] =
          grid.pixels[(static_cast<std::size_t>(y) * grid.width + static_cast<std::size_t>(x)) * 4];
    }
  }

  // Positions at or beyond one cell outside the grid read 0 in all four taps: the shadow there is
  // 0 and the pixel keeps its colour. Skipping them also keeps floor() of a far (or NaN) position
  // away from the int conversion.
  auto near = [](float q, float size) { return q > -1 && q < size; };

  parallelRows(backdrop.height, [&](int first, int last) {
    // A column's grid position is the same on every row: worked out once per piece.
    std::vector<int> columnCell(static_cast<std::size_t>(backdrop.width));
    std::vector<float> columnFraction(static_cast<std::size_t>(backdrop.width));
    for (int x = 0; x < backdrop.width; ++x) {
      const float qx = ((static_cast<float>(x) + 0.5f) - offsetX) / f + pad - 0.5f;
      const float x0 = std::floor(qx);
      columnCell[static_cast<std::size_t>(x)] = near(qx, gridW) ? static_cast<int>(x0) + 1 : -1;
      columnFraction[static_cast<std::size_t>(x)] = qx - x0;
    }
    for (int y = first; y < last; ++y) {
      const float qy = ((static_cast<float>(y) + 0.5f) - offsetY) / f + pad - 0.5f;
      if (!near(qy, gridH)) continue;
      const float y0 = std::floor(qy);
      const float fy = qy - y0;
      const float* upper =
          alpha.data() + static_cast<std::size_t>(static_cast<int>(y0) + 1) * alphaW;
      const float* lower = upper + alphaW;
      float* row = backdrop.pixels.data() + static_cast<std::size_t>(y) * backdrop.width * 4;
      for (int x = 0; x < backdrop.width; ++x) {
        const int cell = columnCell[static_cast<std::size_t>(x)];
        if (cell < 0) continue;
        const float fx = columnFraction[static_cast<std::size_t>(x)];
        const float tl = upper[cell], tr = upper[cell + 1];
        const float bl = lower[cell], br = lower[cell + 1];
        const float top = tl + fx * (tr - tl);
        const float bottom = bl + fx * (br - bl);
        const float a = (top + fy * (bottom - top)) * opacity;
        if (!(a > 0)) continue;
        float* pixel = row + static_cast<std::size_t>(x) * 4;
        for (int k = 0; k < 3; ++k) pixel[k] = pixel[k] * (1 - (1 - colour[k]) * a);
      }
    }
  });
}
