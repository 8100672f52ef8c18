#pragma once
// The pane's drop shadow, seen only through the glass: it darkens the backdrop copy that the
// refraction samples, never the layer around the pane.
//
// The coverage mask is box-averaged onto a coarse grid (factor f of about sigma / 3) with an empty
// border of pad cells, grown by the spread through the grid's signed distance, blurred, and then
// sampled bilinearly at each backdrop pixel's position minus the offset (so the shadow moves by
// +offset). Grid cell (i, j) covers mask columns f (j - pad) .. f (j - pad + 1) - 1 and the like
// rows; a mask position u (pixel centres at +0.5) sits at grid coordinate u / f + pad, and reads
// beyond the grid give 0.
//
// Sizes follow pixelScale only (draft renders shrink the shadow by S), not the proportional scale.
// With size 24, spread 0 at full size: sigma 10.2, f 3, pad 13; a 100 x 80 mask gives a 60 x 53
// grid.

#include <cstdint>
#include <string>

#include "renderer/image.h"
#include "renderer/params.h"
#include "renderer/render_cache.h"

// What a shadow's settings come to on a mask of one size; every field is worked out on each call.
struct ShadowGeometry {
  float sizePx;              // max(shadowSize, 0) x pixelScale
  float spread;              // shadowSpread held in [0, 1]
  float sigma;               // blur in mask pixels
  float spreadPx;            // growth beyond the shape, mask pixels
  std::int32_t factor;       // f: mask pixels per grid cell, at least 1
  std::int32_t pad;          // empty border, cells
  std::int32_t innerWidth;   // gw: cells over the mask
  std::int32_t innerHeight;  // gh
  std::int32_t gridWidth;    // gw + 2 pad
  std::int32_t gridHeight;   // gh + 2 pad
};
ShadowGeometry shadowGeometry(const RenderParams& params, const RenderTuning& tuning, int maskWidth,
                              int maskHeight);

// Makes the cache's shadow grid current for the mask and returns the shadow look key, the text
// that stands for everything the shadowed backdrop depends on; returns "" and touches nothing when
// shadowOpacity is not above 0. The grid is rebuilt only when its key (the cache's maskKey, the
// spread and the sigma, printed with six decimals) changes. Numbers in the keys are printed the
// same whatever the process's locale. Takes the unscaled records; the cache's maskKey must already
// be settled.
std::string prepareShadowGrid(const ImageF& mask, const RenderParams& params,
                              const RenderTuning& tuning, RenderCache& cache);

// Darkens the backdrop's R, G, B under the shadow that prepareShadowGrid put into the cache:
// each is multiplied by 1 - (1 - shadowColor) x alpha x min(shadowOpacity, 1). Alpha is left alone.
void applyShadow(ImageRGBA& backdrop, const RenderParams& params, const RenderCache& cache);
