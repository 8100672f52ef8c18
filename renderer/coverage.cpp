#include "renderer/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "renderer/parallel_rows.h"

namespace {

// A ring edge that can reach the rows of one row body. The ends keep the ring's direction: the
// crossing's position is computed from the start point and the winding from the direction.
// It crosses sub-scanline sy exactly when top() <= sy < bottom(). Kept to the four coordinates
// because a body may hold many of them.
struct Edge {
  double xa, ya, xb, yb;
  double top() const { return std::min(ya, yb); }
  double bottom() const { return std::max(ya, yb); }
};

// Centre of band k of row i in document y. For all rows i' >= i and every k',
// sy(i', k') >= sy(i, 0): rounding keeps both sums monotone, so an edge that ends above row i's
// first sub-scanline can be retired for good.
double subScanlineY(double originY, int row, int k) {
  return (originY + row) + (k + 0.5) * kSubScanlineWeight;
}

// Every edge that can cross a sub-scanline between bandTop and bandBottom, sorted by top.
// Horizontal edges never cross. An edge with a NaN end would only give NaN crossings, which are
// dropped anyway, so it is left out here (the comparison fails for it as for a horizontal edge).
void gatherEdges(const std::vector<Ring>& rings, double bandTop, double bandBottom,
                 std::vector<Edge>& edges) {
  edges.clear();
  for (const Ring& ring : rings) {
    const std::size_t n = ring.size();
    for (std::size_t l = 0; l < n; ++l) {
      const PointD& a = ring[l];
      const PointD& b = ring[l + 1 < n ? l + 1 : 0];
      const Edge edge{a.x, a.y, b.x, b.y};
      if (!(edge.top() < edge.bottom())) continue;
      if (edge.top() > bandBottom || edge.bottom() <= bandTop) continue;
      edges.push_back(edge);
    }
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& p, const Edge& q) { return p.top() < q.top(); });
}

// Loops over runs of a row written four floats at a time: at -O2 the compiler's straight-line
// vectoriser turns each group into one SIMD operation, where its loop vectoriser would not start
// for a count it does not know. Every float still gets exactly its own operation.
void addToRun(float* values, int count, float amount) {
  int m = 0;
  for (; m + 4 <= count; m += 4) {
    values[m] += amount;
    values[m + 1] += amount;
    values[m + 2] += amount;
    values[m + 3] += amount;
  }
  for (; m < count; ++m) values[m] += amount;
}

// Values here are sums of finite shares, never NaN, so v < 1 ? v : 1 is min(v, 1); written this
// way it compiles to a SIMD compare and select, where std::min's operand order does not.
void limitToOne(float* values, int count) {
  int m = 0;
  for (; m + 4 <= count; m += 4) {
    values[m] = values[m] < 1.0f ? values[m] : 1.0f;
    values[m + 1] = values[m + 1] < 1.0f ? values[m + 1] : 1.0f;
    values[m + 2] = values[m + 2] < 1.0f ? values[m + 2] : 1.0f;
    values[m + 3] = values[m + 3] < 1.0f ? values[m + 3] : 1.0f;
  }
  for (; m < count; ++m) values[m] = values[m] < 1.0f ? values[m] : 1.0f;
}

// pixel is column m of the row; adds the length of [a, b) within [m, m + 1), weighted by one
// sub-scanline, when there is any.
void addPixel(float* pixel, int m, double a, double b) {
  const double c = std::min(m + 1.0, b) - std::max(static_cast<double>(m), a);
  if (c > 0) *pixel += static_cast<float>(c * kSubScanlineWeight);
}

// A rectangle of target pixels: rows [top, bottom), columns [left, right). Empty when either
// range is; every empty one is kept as all zero, so empty() alone tells.
struct PixelBox {
  int top = 0, bottom = 0, left = 0, right = 0;
  bool empty() const { return top >= bottom || left >= right; }
};

PixelBox intersect(PixelBox p, PixelBox q) {
  const PixelBox box{std::max(p.top, q.top), std::min(p.bottom, q.bottom), std::max(p.left, q.left),
                     std::min(p.right, q.right)};
  return box.empty() ? PixelBox{} : box;
}

PixelBox hull(PixelBox p, PixelBox q) {
  if (p.empty()) return q;
  if (q.empty()) return p;
  return PixelBox{std::min(p.top, q.top), std::max(p.bottom, q.bottom), std::min(p.left, q.left),
                  std::max(p.right, q.right)};
}

// Adds the covered length of [a, b) (left <= a < b <= right) to each pixel, weighted by one
// sub-scanline; row holds the columns [left, right). Pixels strictly between the end pixels are
// covered over their whole width, so their share is exactly 1 * 0.0625, the same float the
// general formula gives. So cutting a span at any pixel border changes no pixel's share.
void addSpan(float* row, int left, int right, double a, double b) {
  const int mFirst = static_cast<int>(a);
  const int mLast = std::min(right - 1, static_cast<int>(b));
  addPixel(row + (mFirst - left), mFirst, a, b);
  if (mLast == mFirst) return;
  addToRun(row + (mFirst - left + 1), mLast - mFirst - 1, static_cast<float>(kSubScanlineWeight));
  addPixel(row + (mLast - left), mLast, a, b);
}

// Fills the sub-scanline's inside gaps (nonzero winding) into row, which holds the columns
// [left, right) of the target.
void fillSubScanline(std::vector<Crossing>& crossings, float* row, int left, int right) {
  if (crossings.size() < 2) return;
  std::sort(crossings.begin(), crossings.end(),
            [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
  const double lo = left, hi = right;
  std::int64_t winding = 0;  // 64 bits: no count of edges can overflow it
  for (std::size_t l = 1; l < crossings.size(); ++l) {
    winding += crossings[l - 1].winding;
    if (winding == 0) continue;
    const double a = std::max(crossings[l - 1].x, lo);
    const double b = std::min(crossings[l].x, hi);
    if (a < b) addSpan(row, left, right, a, b);
  }
}

// First line of [0, n) for which before(line) is false; before must hold for a prefix only.
template <class Before>
int firstLineNotBefore(int n, Before before) {
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (before(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The pixels of a width x height target that the rings can give coverage; every other pixel
// gets exactly nothing from them.
//
// Rows are exact: an edge crosses sub-scanline sy only when min(ya, yb) <= sy < max(ya, yb), so
// a row whose last sub-scanline lies above every point, or whose first lies at or below every
// point, meets none; sub-scanlines grow with the row (see subScanlineY), so both kinds of row
// are found by bisection on the very values the rows are drawn with.
//
// Columns carry a margin: a crossing is an interpolation, rounded three times, so it can stray a
// few units in the last place beyond the points' x range (and the subtraction of originX adds
// another). A pixel and 2^-40 of the magnitudes involved cover that many times over; where the
// magnitudes reach infinity the margin does too, and the columns are all of them.
//
// A point that is not a number gives no crossing on any of its edges, but such a shape is not
// worth reasoning about: its reach is the whole target. The same goes for an origin that is not
// a number (the comparisons below fail for it, which leaves every row and column in).
PixelBox reachOf(const std::vector<Ring>& rings, double originX, double originY, int width,
                 int height) {
  const PixelBox whole{0, height, 0, width};
  double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;
  for (const Ring& ring : rings) {
    for (const PointD& p : ring) {
      if (std::isnan(p.x) || std::isnan(p.y)) return whole;
      xLow = std::min(xLow, p.x);
      xHigh = std::max(xHigh, p.x);
      yLow = std::min(yLow, p.y);
      yHigh = std::max(yHigh, p.y);
    }
  }
  if (!(yLow < yHigh)) return PixelBox{};  // no point, or only horizontal edges: nothing crosses

  const int top = firstLineNotBefore(
      height, [&](int i) { return subScanlineY(originY, i, kSubScanlines - 1) < yLow; });
  const int bottom =
      firstLineNotBefore(height, [&](int i) { return !(subScanlineY(originY, i, 0) >= yHigh); });

  const double margin = 1.0 + (std::fabs(xLow) + std::fabs(xHigh) + std::fabs(originX)) * 0x1p-40;
  const double low = (xLow - originX) - margin;
  const double high = (xHigh - originX) + margin;
  const double w = width;
  // The negated comparisons keep NaN bounds at the edges of the target.
  const int left = !(low > 0) ? 0 : low >= w ? width : static_cast<int>(std::floor(low));
  const int right = !(high < w) ? width : high <= 0 ? 0 : static_cast<int>(std::ceil(high));

  const PixelBox box{top, bottom, left, right};
  return box.empty() ? PixelBox{} : box;
}

// The scratch of one row body, kept from row to row and from shape to shape: the edges that can
// reach its rows (sorted by their top), the ones among them that can reach the current row, the
// crossing list, and a row of coverage to combine. Testing every ring edge on every sub-scanline
// would cost rows x 16 x edges, while a row meets only the few edges that span it.
struct RowScratch {
  std::vector<Edge> edges;
  std::vector<Edge> active;
  std::vector<Crossing> crossings;
  std::vector<float> row;
};

// Draws rows [first, last) of the rings' coverage over the columns of box (rows outside box are
// skipped: they get nothing). For each row, rowAt(i) gives where column box.left of it is
// stored, holding what the coverage is added to; once the row is limited to 1, rowDone(i, row)
// is called.
template <class RowAt, class RowDone>
void drawRows(const std::vector<Ring>& rings, double originX, double originY, PixelBox box,
              int first, int last, RowScratch& scratch, RowAt rowAt, RowDone rowDone) {
  first = std::max(first, box.top);
  last = std::min(last, box.bottom);
  if (first >= last || box.empty()) return;
  const int count = box.right - box.left;

  gatherEdges(rings, subScanlineY(originY, first, 0),
              subScanlineY(originY, last - 1, kSubScanlines - 1), scratch.edges);
  std::vector<Edge>& edges = scratch.edges;
  std::vector<Edge>& active = scratch.active;
  std::vector<Crossing>& crossings = scratch.crossings;
  active.clear();
  std::size_t next = 0;

  for (int i = first; i < last; ++i) {
    const double rowTop = subScanlineY(originY, i, 0);
    const double rowBottom = subScanlineY(originY, i, kSubScanlines - 1);
    while (next < edges.size() && edges[next].top() <= rowBottom) active.push_back(edges[next++]);
    std::erase_if(active, [rowTop](const Edge& e) { return e.bottom() <= rowTop; });

    float* row = rowAt(i);
    for (int k = 0; k < kSubScanlines; ++k) {
      const double sy = subScanlineY(originY, i, k);
      crossings.clear();
      for (const Edge& e : active) {
        // A vertex exactly on sy counts as above it, so a vertex on a sub-scanline is met once.
        if ((e.ya <= sy) == (e.yb <= sy)) continue;
        const double x = ((e.xb - e.xa) * ((sy - e.ya) / (e.yb - e.ya)) + e.xa) - originX;
        // Coordinates whose differences overflow give inf * 0 or inf - inf here. Such a
        // crossing has no place in the order (and a NaN would break the sort), so it is
        // dropped; a NaN sorted last would add nothing either.
        if (std::isnan(x)) continue;
        crossings.push_back(Crossing{x, e.yb > e.ya ? 1 : -1});
      }
      fillSubScanline(crossings, row, box.left, box.right);
    }
    limitToOne(row, count);
    rowDone(i, row);
  }
}

// Draws straight into the target's rows [first, last).
void drawIntoTarget(const std::vector<Ring>& rings, double originX, double originY, PixelBox box,
                    ImageF& target, int first, int last, RowScratch& scratch) {
  const std::size_t width = static_cast<std::size_t>(target.width);
  drawRows(
      rings, originX, originY, box, first, last, scratch,
      [&](int i) { return target.values.data() + static_cast<std::size_t>(i) * width + box.left; },
      [](int, float*) {});
}

// A later shape's coverage (fresh) folded into the target (old), over count pixels.
void combineRow(ShapeOp op, const float* src, float* dst, int count) {
  switch (op) {
    case kSubtract:
      for (int j = 0; j < count; ++j) dst[j] = std::min(1.0f - src[j], dst[j]);
      break;
    case kIntersect:
      for (int j = 0; j < count; ++j) dst[j] = std::min(src[j], dst[j]);
      break;
    case kXor:
      for (int j = 0; j < count; ++j) dst[j] = std::fabs(dst[j] - src[j]);
      break;
    case kUnion:
    default:
      for (int j = 0; j < count; ++j) dst[j] = std::max(src[j], dst[j]);
      break;
  }
}

// One shape of rasterizeShapes as the row bodies carry it out.
//
// Outside the pixels a shape can reach its coverage is 0, and folding in a 0 is known without
// drawing: max(0, old), min(1 - 0, old) and |old - 0| all leave old (every stored value lies in
// [0, 1]), min(0, old) clears it. Beyond the pixels that may be non-zero so far (tracked as one
// box, zero outside it because the target starts at zero) old is 0, and there a subtraction or
// an intersection stores 0 again. So a shape is drawn and combined only in `draw`, and an
// intersection clears `clear` (what may be non-zero before it) outside `draw`.
struct ShapeStep {
  const std::vector<Ring>* rings;
  ShapeOp op;
  bool intoTarget;  // the first shape: the target is zero, so max(new, 0) is new itself
  PixelBox draw;
  PixelBox clear;  // intersections only
};

// A value outside the enumeration unites, as an unknown word after O does.
ShapeOp knownOp(ShapeOp op) {
  return op == kSubtract || op == kIntersect || op == kXor ? op : kUnion;
}

std::vector<ShapeStep> planShapes(const std::vector<Shape>& shapes, double originX, double originY,
                                  int width, int height) {
  std::vector<ShapeStep> steps;
  steps.reserve(shapes.size());
  PixelBox nonZero;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const PixelBox reach = reachOf(shapes[i].rings, originX, originY, width, height);
    const ShapeOp op = i == 0 ? kUnion : knownOp(shapes[i].op);
    ShapeStep step{&shapes[i].rings, op, i == 0, reach, PixelBox{}};
    switch (op) {
      case kSubtract:
        step.draw = intersect(reach, nonZero);
        break;
      case kIntersect:
        step.draw = intersect(reach, nonZero);
        step.clear = nonZero;
        nonZero = step.draw;
        break;
      default:
        nonZero = hull(nonZero, reach);
        break;
    }
    steps.push_back(step);
  }
  return steps;
}

void clearColumns(float* row, int from, int to) {
  if (from < to) std::fill(row + from, row + to, 0.0f);
}

// Rows [first, last) of every step, in list order.
void runSteps(const std::vector<ShapeStep>& steps, double originX, double originY, ImageF& target,
              int first, int last) {
  const std::size_t width = static_cast<std::size_t>(target.width);
  RowScratch scratch;
  for (const ShapeStep& step : steps) {
    if (step.intoTarget) {
      drawIntoTarget(*step.rings, originX, originY, step.draw, target, first, last, scratch);
      continue;
    }
    const PixelBox draw = step.draw;
    const int count = draw.right - draw.left;
    drawRows(
        *step.rings, originX, originY, draw, first, last, scratch,
        [&](int) {
          scratch.row.assign(static_cast<std::size_t>(count), 0.0f);
          return scratch.row.data();
        },
        [&](int i, const float* fresh) {
          combineRow(step.op, fresh,
                     target.values.data() + static_cast<std::size_t>(i) * width + draw.left, count);
        });
    if (step.op != kIntersect || step.clear.empty()) continue;
    const PixelBox clear = step.clear;
    for (int i = std::max(first, clear.top); i < std::min(last, clear.bottom); ++i) {
      float* row = target.values.data() + static_cast<std::size_t>(i) * width;
      if (i < draw.top || i >= draw.bottom) {
        clearColumns(row, clear.left, clear.right);
      } else {
        clearColumns(row, clear.left, draw.left);
        clearColumns(row, draw.right, clear.right);
      }
    }
  }
}

// The rows any step writes: one pass over them, so the threads share the work wherever the
// shapes lie.
PixelBox stepRows(const std::vector<ShapeStep>& steps) {
  PixelBox rows;
  for (const ShapeStep& step : steps) rows = hull(hull(rows, step.draw), step.clear);
  return rows;
}

}  // namespace

void rasterizeShapeRows(const std::vector<Ring>& rings, double originX, double originY,
                        ImageF& target, int first, int last) {
  if (target.width <= 0 || target.height <= 0) return;  // no pixel to draw
  const PixelBox box = reachOf(rings, originX, originY, target.width, target.height);
  RowScratch scratch;
  drawIntoTarget(rings, originX, originY, box, target, first, last, scratch);
}

void rasterizeShape(const std::vector<Ring>& rings, double originX, double originY,
                    ImageF& target) {
  if (target.width <= 0 || target.height <= 0) return;  // nothing to draw into
  const PixelBox box = reachOf(rings, originX, originY, target.width, target.height);
  parallelRows(box.bottom - box.top, [&](int first, int last) {
    RowScratch scratch;
    drawIntoTarget(rings, originX, originY, box, target, box.top + first, box.top + last, scratch);
  });
}

void rasterizeShapesRows(const std::vector<Shape>& shapes, double originX, double originY,
                         ImageF& target, int first, int last) {
  if (target.width <= 0 || target.height <= 0) return;  // no pixel to draw
  runSteps(planShapes(shapes, originX, originY, target.width, target.height), originX, originY,
           target, first, last);
}

void rasterizeShapes(const std::vector<Shape>& shapes, double originX, double originY,
                     ImageF& target) {
  if (shapes.empty() || target.width <= 0 || target.height <= 0) return;  // nothing to draw
  const std::vector<ShapeStep> steps =
      planShapes(shapes, originX, originY, target.width, target.height);
  const PixelBox rows = stepRows(steps);
  parallelRows(rows.bottom - rows.top, [&](int first, int last) {
    runSteps(steps, originX, originY, target, rows.top + first, rows.top + last);
  });
}
