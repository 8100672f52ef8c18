#pragma once
// Signed distance from every pixel centre of a coverage image to its 0.5 iso-line, with the
// inward unit normal. Frame: pixel (x, y) covers [x, x+1) x [y, y+1), its centre is
// (x + 0.5, y + 0.5); distances are in pixels, positive inside (coverage >= 0.5), negative outside.
// Normals point from the outside towards the inside; (0, 0) where no direction exists.

#include <cstdint>
#include <vector>

#include "renderer/image.h"
#include "renderer/vector_lanes.h"

inline constexpr float kIsoLevel = 0.5f;
// The distance field's infinite distance (the float nearest 10^20); -kFarDistance marks a pixel
// far outside.
inline constexpr float kFarDistance = 1e20f;
// Below this distance from the outline the normal comes from the coverage gradient instead.
inline constexpr float kNormalFallbackDistance = 0.25f;

// One straight piece of the iso-line inside one marching-squares cell.
struct Segment {
  float x0, y0, x1, y1;
};

// Marching-squares cells: cell (j, i) has the centres of pixels (j-1, i-1), (j, i-1), (j-1, i)
// and (j, i) as corners, so there are (w + 1) x (h + 1) cells. Only the cells the iso-line
// crosses hold segments (0, 1 or 2 each); they are stored cell by cell in visiting order (cell rows
// top to bottom, cells left to right), each with its cell's column, so the segments of any run of
// cells in one row are contiguous and found by searching that row's columns.
struct SegmentGrid {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  std::vector<std::int32_t> rowFirst;  // rows + 1 entries; cell row i: [rowFirst[i], rowFirst[i+1])
  std::vector<std::int32_t> segmentColumn;  // the cell column of every segment, ascending in a row
  std::vector<Segment> segments;
};

// One run of a line's nearest seeds: the samples from the previous run's end (0 for the first) up
// to end - 1 all have their nearest seed at index seed, -1 where the line has none.
struct SeedRun {
  std::int32_t end;
  std::int32_t seed;
};

// Refills distance, normalX and normalY with w * h entries each (row-major). The marching squares
// and the row transform with the search run through parallelRows, and so does the column transform
// of an outline with many segments (a smooth outline's is cheaper on the calling thread).
void computeSignedDistance(const ImageF& coverage, std::vector<float>& distance,
                           std::vector<float>& normalX, std::vector<float>& normalY);
// The same with the instruction set of the final search chosen (it must be supported); the
// results are identical for every choice.
void computeSignedDistance(const ImageF& coverage, std::vector<float>& distance,
                           std::vector<float>& normalX, std::vector<float>& normalY, VectorIsa isa);

// Traces the coverage's 0.5 iso-line into grid: cells row by row, each cell's segments by the
// case of its four corners (a corner outside the image counts as 0); saddles keep their two inside
// corners apart. Bands of cell rows are traced through parallelRows; the grid is the same for every
// thread count.
void marchSquares(const ImageF& coverage, SegmentGrid& grid);

// One-dimensional squared distance transform by the lower envelope of parabolas, with arg-min.
// f: n samples (>= kFarDistance means no parabola there); argMin receives n values, and d the n
// squared distances unless it is null (callers that need only the nearest sample); parabolaIndex
// and boundaries are the caller's scratch, resized here to n and n + 1.
void edt1D(const float* f, int n, float* d, std::int32_t* argMin,
           std::vector<std::int32_t>& parabolaIndex, std::vector<float>& boundaries);

// edt1D's arg-min for a line of n samples that are 0 at the count ascending, distinct indices of
// seeds and kFarDistance elsewhere, as runs appended to runs (empty runs left out). Equal to
// edt1D's to the bit, ties and float rounding of far indices included, at the cost of the seeds
// rather than of the line.
void seedRuns(const std::int32_t* seeds, int count, int n, std::vector<SeedRun>& runs);
