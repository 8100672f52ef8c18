#pragma once
// Coverage mask of the outline: every pixel of the target receives the fraction of its area that
// the shapes cover, 0..1. Pixel (m, i) of the target is the document square from
// (originX + m, originY + i) to (originX + m + 1, originY + i + 1).
//
// Each shape is filled by the nonzero winding rule, sampled on kSubScanlines lines per pixel row
// (at the centres of sixteen equal bands) with the exact covered length of every pixel on each
// line, so a fully covered pixel sums to exactly 1. Coverage left of column 0 or at or beyond the
// target's width is discarded, not folded into the border pixels. Shapes are combined in list
// order by their ShapeOp; the first shape is always copied.
//
// Each shape is drawn and combined only over the rows and columns its rings can reach (all of
// them for a shape with a point that is not a number); what folding in its zero coverage does
// elsewhere is known without drawing. So the cost follows the shapes' own extent, not the
// target's size, and every pixel is the same as drawing each shape into a full-size temporary
// image and combining all of it.
//
// The target must be all zero on entry (the caller's duty). Failure comes only as exceptions
// (allocation, thread start); the target is then partly written.

#include <cstdint>
#include <vector>

#include "renderer/image.h"
#include "renderer/outline.h"

inline constexpr int kSubScanlines = 16;
inline constexpr double kSubScanlineWeight = 0.0625;  // 1 / kSubScanlines

// Where an outline edge crosses one sub-scanline: x in target pixels (document x - originX),
// winding +1 for an edge running towards larger y, -1 otherwise.
struct Crossing {
  double x;
  std::int32_t winding;
};

// Draws all shapes into target (zero on entry). One parallel pass over the rows that any shape
// writes; each row body draws and combines every shape in list order over its own rows, with a
// row of scratch for a shape's fresh coverage.
void rasterizeShapes(const std::vector<Shape>& shapes, double originX, double originY,
                     ImageF& target);

// The row body of rasterizeShapes: rows [first, last) of target, and nothing else, as the whole
// call leaves them. Target zero on entry in those rows.
void rasterizeShapesRows(const std::vector<Shape>& shapes, double originX, double originY,
                         ImageF& target, int first, int last);

// Adds the coverage of one shape's rings into target and limits the pixels they can reach to at
// most 1. Rows run in parallel.
void rasterizeShape(const std::vector<Ring>& rings, double originX, double originY, ImageF& target);

// The row body of rasterizeShape: draws rows [first, last) of target and writes nothing else.
// Its scratch (the crossing list and the edges that can reach its rows) lives for this call.
void rasterizeShapeRows(const std::vector<Ring>& rings, double originX, double originY,
                        ImageF& target, int first, int last);
