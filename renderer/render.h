#pragma once
// The render driver: one source image, the coverage of the pane's outline over it and the render
// parameters become the rendered pane. It orders the work (distance field, smoothed normals,
// drop-shadow grid, backdrop chain, reflection source, lighting values, shading pass) and keeps
// every intermediate result in a RenderCache, rebuilding only what its inputs changed.
//
// Lengths in RenderParams and RenderTuning are full-size pixels; one factor per render, the render
// scale, turns them into pixels of the image being rendered: pixelScale (1 at full size, 1/S on
// the draft path) times, with proportional scaling on, the proportional factor of the glass's
// largest inside distance. The drop shadow follows pixelScale alone.

#include <string_view>

#include "renderer/image.h"
#include "renderer/params.h"
#include "renderer/render_cache.h"

// pi as the float nearest to it; both angles of a render are converted with it in float.
inline constexpr float kPiF = 3.1415927f;

// The per-render values derived from the records and the cached largest inside distance.
// Worked example at full size, depth 20, frost 4, rim glow 0, default tuning: proportional
// scaling off gives renderScale 1, normal sigma 7, frost sigma 1.64, edge zone 4, reflection sigma
// and offset 10; on (reference 100) with maxDistance 30 gives renderScale 0.3, normal sigma 2.1,
// frost sigma 0.492, edge zone 1.2, reflection sigma and offset 3.
struct RenderValues {
  float renderScale;
  RenderParams scaledParams;  // depth and frost times renderScale
  RenderTuning scaledTuning;  // refractDepthBias, refractBevelBase, normalBlurBase, shadeBevelBase
                              // times renderScale
  float normalSigma;
  float frostSigma;  // 0: no frost
  bool reflectionOn;
  float reflectionSigma;
  float reflectionOffsetPx;
  float lightDirX;  // unit direction towards the light in the image plane, y down
  float lightDirY;
  float sinElevation;
  float cosElevation;
  float refractStrength;
  float refractBevel;
  float shadeBevel;
  float edgeZoneWidth;
  float bevelGateDistance;
};
RenderValues renderValues(const RenderParams& params, const RenderTuning& tuning,
                          float maxDistance);

// Renders the pane of `mask` over `source` into `output`, writing every output pixel (colour
// clamped to 0..1, alpha = coverage; transparent black where the coverage is 0 or less unless
// params.shadeOutside). `output` is re-made, zero-filled, only when its size differs from the
// source's.
//
// `mask` must have the source's width and height (not tested here). A source without pixels
// gives an empty output; its mask key is still applied to the cache, so a new key invalidates
// every block there as it would for any other size.
// `cache` is optional: pass a pointer to the render path's cache, or nullptr for none, in which
// case a temporary cache lives for the call and the result equals that of a fresh cache.
// `keyPrefix` stands for the mask: two renders with the same non-empty prefix and the same image
// size promise the same mask, so the distance data are reused without looking at the mask; an
// empty prefix rebuilds everything.
//
// Failure: allocation and thread-start failures pass through as the standard exceptions; the
// output may be partly written, and no block whose rebuild was cut short counts as valid later.
void renderPane(const ImageRGBA& source, const ImageF& mask, const RenderParams& params,
                ImageRGBA& output, const RenderTuning& tuning, RenderCache* cache,
                std::string_view keyPrefix);
