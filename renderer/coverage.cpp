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

void addPixel(float* row, int m, double a, double b) {
  const double c = std::min(m + 1.0, b) - std::max(static_cast<double>(m), a);
  if (c > 0) row[m] += static_cast<float>(c * kSubScanlineWeight);
}

// Adds the covered length of [a, b) (0 <= a < b <= width) to each pixel, weighted by one
// sub-scanline. Pixels strictly between the end pixels are covered over their whole width, so
// their share is exactly 1 * 0.0625, the same float the general formula gives.
void addSpan(float* row, int width, double a, double b) {
  const int mFirst = static_cast<int>(a);
  const int mLast = std::min(width - 1, static_cast<int>(b));
  addPixel(row, mFirst, a, b);
  if (mLast == mFirst) return;
  addToRun(row + mFirst + 1, mLast - mFirst - 1, static_cast<float>(kSubScanlineWeight));
  addPixel(row, mLast, a, b);
}

// Fills the sub-scanline's inside gaps (nonzero winding) into row.
void fillSubScanline(std::vector<Crossing>& crossings, float* row, int width) {
  if (crossings.size() < 2) return;
  std::sort(crossings.begin(), crossings.end(),
            [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
  const double w = width;
  std::int64_t winding = 0;  // 64 bits: no count of edges can overflow it
  for (std::size_t l = 1; l < crossings.size(); ++l) {
    winding += crossings[l - 1].winding;
    if (winding == 0) continue;
    const double a = std::max(crossings[l - 1].x, 0.0);
    const double b = std::min(crossings[l].x, w);
    if (a < b) addSpan(row, width, a, b);
  }
}

// With two or more shapes: shape i's coverage (fresh) is folded into the target (old).
void combineInto(ShapeOp op, const ImageF& fresh, ImageF& target) {
  const float* src = fresh.values.data();
  float* dst = target.values.data();
  const std::size_t count = target.values.size();
  switch (op) {
    case kSubtract:
      for (std::size_t j = 0; j < count; ++j) dst[j] = std::min(1.0f - src[j], dst[j]);
      break;
    case kIntersect:
      for (std::size_t j = 0; j < count; ++j) dst[j] = std::min(src[j], dst[j]);
      break;
    case kXor:
      for (std::size_t j = 0; j < count; ++j) dst[j] = std::fabs(dst[j] - src[j]);
      break;
    case kUnion:
    default:  // a value outside the enumeration unites, as an unknown word after O does
      for (std::size_t j = 0; j < count; ++j) dst[j] = std::max(src[j], dst[j]);
      break;
  }
}

void clearImage(ImageF& image) {
  const std::size_t width = static_cast<std::size_t>(image.width);
  parallelRows(image.height, [&](int first, int last) {
    std::fill(image.values.begin() + static_cast<std::ptrdiff_t>(first * width),
              image.values.begin() + static_cast<std::ptrdiff_t>(last * width), 0.0f);
  });
}

}  // namespace

void rasterizeShapeRows(const std::vector<Ring>& rings, double originX, double originY,
                        ImageF& target, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, target.height);
  if (first >= last || target.width <= 0) return;  // no row to draw
  const int width = target.width;

  // The scratch of this body: the edges that can reach its rows (sorted by their top), the
  // ones among them that can reach the current row, and the crossing list. All three keep
  // their storage from row to row; testing every ring edge on every sub-scanline would cost
  // rows x 16 x edges, while a row meets only the few edges that span it.
  std::vector<Edge> edges;
  gatherEdges(rings, subScanlineY(originY, first, 0),
              subScanlineY(originY, last - 1, kSubScanlines - 1), edges);
  std::vector<Edge> active;
  std::vector<Crossing> crossings;
  std::size_t next = 0;

  for (int i = first; i < last; ++i) {
    const double rowTop = subScanlineY(originY, i, 0);
    const double rowBottom = subScanlineY(originY, i, kSubScanlines - 1);
    while (next < edges.size() && edges[next].top() <= rowBottom) active.push_back(edges[next++]);
    std::erase_if(active, [rowTop](const Edge& e) { return e.bottom() <= rowTop; });

    float* row = target.values.data() + static_cast<std::size_t>(i) * width;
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
      fillSubScanline(crossings, row, width);
    }
    limitToOne(row, width);
  }
}

void rasterizeShape(const std::vector<Ring>& rings, double originX, double originY,
                    ImageF& target) {
  if (target.width <= 0 || target.height <= 0) return;  // nothing to draw into
  parallelRows(target.height, [&](int first, int last) {
    rasterizeShapeRows(rings, originX, originY, target, first, last);
  });
}

void rasterizeShapes(const std::vector<Shape>& shapes, double originX, double originY,
                     ImageF& target) {
  if (shapes.empty()) return;
  if (shapes.size() == 1) {
    // Drawn straight into the zeroed target; the op of a lone shape means nothing.
    rasterizeShape(shapes[0].rings, originX, originY, target);
    return;
  }
  if (target.width <= 0 || target.height <= 0) return;  // nothing to draw into
  ImageF fresh(target.width, target.height);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (i > 0) clearImage(fresh);  // the first shape finds it zero-filled from construction
    rasterizeShape(shapes[i].rings, originX, originY, fresh);
    // The first shape is united with the zeroed target, i.e. copied, whatever its op.
    combineInto(i == 0 ? kUnion : shapes[i].op, fresh, target);
  }
}
