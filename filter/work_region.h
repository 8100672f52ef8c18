#pragma once
// Where the start job works: from the outline to the rectangle of the layer it reads and writes.
//
// Filter coordinates: (0, 0) is the filter rectangle's top-left, at document position (left, top);
// W and H are its width and height. Outline points and bounding boxes are document pixels. The
// work region is the outline's bounding box grown by a margin that covers the backdrop's blurs,
// clipped to the filter rectangle. Values from outside (outline text, scripting parameters) may be
// anything: every conversion to an integer is clamped in double first, so the regions are always
// inside [0, W] x [0, H] and nothing overflows.

#include <cstdint>
#include <string>
#include <vector>

#include "filter/host_api.h"
#include "filter/pixel_transfer.h"
#include "renderer/outline.h"

// Below this many work pixels per draft pixel the draft stays at full size; the largest factor.
inline constexpr double kDraftPixelBudget = 1200000;
inline constexpr int kMaxDraftFactor = 4;

// The rounded rectangle over the middle 80 % of the filter rectangle, as outline text in the
// classic locale whatever the process's: "R 100 80 800 640 160" for 1000 x 800 at (0, 0).
std::string defaultOutlineText(const VRect& filter);

struct Bounds {
  double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;  // no point yet
};
// Every point of every ring of every shape; coordinates that are not numbers are passed over.
Bounds outlineBounds(const std::vector<Shape>& shapes);

// Half the smaller side of the box, not below 0: the size the proportional factor is taken of.
float outlineSize(const Bounds& bounds);

// The margin around the bounding box, in pixels: three combined sigmas of the frost blur
// (frost pixels scaled by the proportional factor) and the 3-tap pre-smoothing, plus 6, or the
// reach when that is larger. Non-finite inputs count as 0. Defaults: 12.
int workMargin(float proportional, double frost, double reach);

// The bounding box grown by the margin, in filter coordinates, clipped to [0, W] x [0, H].
FilterRegion workRegion(const Bounds& bounds, std::int64_t left, std::int64_t top, int width,
                        int height, int margin);

// Opaque mode writes only the bounding box grown by 2 pixels, clipped to the work region.
FilterRegion opaqueOutputRegion(const Bounds& bounds, std::int64_t left, std::int64_t top,
                                const FilterRegion& work);

// 1 (full size) unless draft is asked for; then the reduction that brings the work region near
// kDraftPixelBudget pixels, at most kMaxDraftFactor, and 1 where that would be below 2.
int draftFactor(bool draft, int workWidth, int workHeight);

// What the coverage is made of: the outline text, "@", the work region's document position
// "x,y", " ", its size "WxH".
std::string coverageKey(const std::string& outline, std::int64_t documentX, std::int64_t documentY,
                        int width, int height);
