#pragma once
// The last stage of a render: every pixel of the pane turned into its output colour. Near the
// edge the backdrop is refracted along the bevel (a separate offset per colour channel), tinted,
// and lit in the edge zone by a diffuse term, two highlights (the light and its mirror image at
// the same elevation) and a rim glow that may take its colour from a blurred reflection of what
// lies just outside the edge.
//
// Frame: pixel (x, y) has its centre at (x + 0.5, y + 0.5), x to the right, y down; normals point
// from the outside towards the inside; lengths are pixels of the image being rendered. All
// arithmetic is single precision. Colour is written clamped to [0, 1]; alpha is the coverage,
// unclamped; with shadeOutside off a pixel of coverage 0 or less becomes (0, 0, 0, 0).

#include <vector>

#include "renderer/image.h"
#include "renderer/params.h"
#include "renderer/vector_lanes.h"

// One shading pass's inputs; the images and arrays are held by reference and must stay unchanged
// (and alive) until the pass has joined. All have width x height entries of the source's size;
// reflectionSource only when reflectionOn.
struct ShadeInputs {
  int width;
  const ImageF& mask;
  const RenderParams& params;  // depth and frost already scaled by the render scale
  ImageRGBA& output;
  const std::vector<float>& distance;  // signed, positive inside
  float shadeBevel;
  float bevelGateDistance;  // edgeZoneWidth + 0.5
  float refractBevel;
  float refractStrength;
  const RenderTuning& tuning;  // length fields already scaled
  const std::vector<float>& smoothNormalX;
  const std::vector<float>& smoothNormalY;
  float centroidX;
  float centroidY;
  const ImageRGBA& backdrop;
  float edgeZoneWidth;
  float lightDirX;  // unit direction towards the light; angle 0 gives (0, -1)
  float lightDirY;
  float cosElevation;
  float sinElevation;
  bool reflectionOn;
  const ImageRGBA& reflectionSource;
  float reflectionOffsetPx;
};

// Shades rows [first, last), every column, writing all four channels of each pixel of output.
// A parallelRows body: it reads the record and its inputs and writes only its own rows.
// Pixels near the edge are shaded eight at a time where the processor has AVX2 and FMA; isa
// kBaseline takes them one at a time. Both give the same bits.
void shadePixels(const ShadeInputs& in, int first, int last);
void shadePixels(const ShadeInputs& in, int first, int last, VectorIsa isa);
// Whether shadePixels with isa shades these inputs' edge pixels eight at a time: isa kAvx2, a
// processor with AVX2 and FMA, and images whose floats 32-bit indices reach.
bool shadesEightLanes(const ShadeInputs& in, VectorIsa isa);
