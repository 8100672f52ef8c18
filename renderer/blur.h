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

#include "renderer/image.h"

// In place; the operation callers use.
void gaussianBlur(ImageRGBA& image, float sigma);
// The kernel and box methods only (sigma up to 12, and the small image of the reduced method).
void gaussianBlurDirect(ImageRGBA& image, float sigma);
// One pass of [weight, 1 - 2 weight, weight] along rows (horizontal) or columns; source and
// destination are different images of the same size.
void threeTapPass(const ImageRGBA& source, ImageRGBA& destination, float weight, bool horizontal);
// One running-sum box filter of 2 radius + 1 samples along rows or columns.
void boxBlurPass(const ImageRGBA& source, ImageRGBA& destination, int radius, bool horizontal);
