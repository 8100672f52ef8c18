#pragma once
// Image filters of the renderer. Every filter treats the four channels alike, works in single
// precision, clamps to the edge (a tap outside reads the nearest pixel of the same line) and
// runs each pass through parallelRows; no pass reads what it writes.
//
// Gaussian blur by sigma (pixels):
//   sigma <= 0        nothing
//   0 < sigma <= 8    separable kernel of radius ceil(3 sigma)
//   8 < sigma <= 12   three box blurs whose widths approximate the Gaussian (running sums)
//   sigma > 12        box-reduce by m = trunc(sigma / 4), blur with a corrected sigma, enlarge
//                     bilinearly
//
// Every value is the straightforward per-pixel sum in its stated order; the vector code runs
// across pixels, so the result does not depend on the instruction set or the thread count. The
// overloads taking a VectorIsa choose the instruction set (it must be supported); the others use
// the widest the processor offers.

#include <array>

#include "renderer/image.h"
#include "renderer/vector_lanes.h"

// The largest sigmas of the kernel and of the box method.
inline constexpr float kKernelMaxSigma = 8.0f;
inline constexpr float kBoxMaxSigma = 12.0f;

// Pixels of `channels` interleaved floats, 2 or 4, rows back to back, owned by the caller. The
// Gaussian blurs take one to blur data of two channels without the cost of four; each channel's
// result is bit-identical to that of the same channel in an ImageRGBA.
struct BlurView {
  float* data;
  int width;
  int height;
  int channels;
};

// In place; the operation callers use.
void gaussianBlur(ImageRGBA& image, float sigma);
void gaussianBlur(ImageRGBA& image, float sigma, VectorIsa isa);
// The kernel and box methods only (sigma up to 12, and the small image of the reduced method).
void gaussianBlurDirect(ImageRGBA& image, float sigma);
void gaussianBlurDirect(ImageRGBA& image, float sigma, VectorIsa isa);
void gaussianBlur(BlurView image, float sigma);
void gaussianBlur(BlurView image, float sigma, VectorIsa isa);
void gaussianBlurDirect(BlurView image, float sigma, VectorIsa isa);
// One pass of [weight, 1 - 2 weight, weight] along rows (horizontal) or columns; source and
// destination are different images of the same size.
void threeTapPass(const ImageRGBA& source, ImageRGBA& destination, float weight, bool horizontal);
void threeTapPass(const ImageRGBA& source, ImageRGBA& destination, float weight, bool horizontal,
                  VectorIsa isa);
// One running-sum box filter of 2 radius + 1 samples along rows or columns.
void boxBlurPass(const ImageRGBA& source, ImageRGBA& destination, int radius, bool horizontal);
void boxBlurPass(const ImageRGBA& source, ImageRGBA& destination, int radius, bool horizontal,
                 VectorIsa isa);

// The box method's three widths (odd) for sigma: sigma 10 gives 19, 19, 21.
using BoxWidths = std::array<int, 3>;
BoxWidths boxBlurWidths(float sigma);
// The reduced method's factor m = trunc(sigma / 4) and the sigma for the small image, corrected
// for the variance the box reduction and the enlargement add: sigma 20 gives 5 and about 3.969.
int reductionFactor(float sigma);
float reducedSigma(float sigma, int factor);
// The reduced method's first step: the mean of every factor x factor block, summed row by row,
// into ceil(w / factor) x ceil(h / factor) pixels; blocks cut off at the right and bottom edges
// average only the pixels they hold.
ImageRGBA boxReduce(const ImageRGBA& image, int factor);
