#include "renderer/distance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "renderer/parallel_rows.h"

namespace {

// The column transform works on strips of this many adjacent columns: 16 int32 fill one 64-byte
// cache line of the nearest-row map, so each line it writes is used whole. (One column at a time
// touched a fresh cache line per pixel and ran several times slower.)
constexpr int kColumnStrip = 16;

// A cell's block search sees at most 4 x 4 cells of at most 2 segments each.
constexpr int kBlockSegments = 32;

enum Side : std::uint8_t { kLeft, kTop, kRight, kBottom };

// Segments of every marching-squares case as pairs of crossed sides, in the order they are
// stored. The saddles 5 and 10 cut each inside corner off on its own.
struct CaseSegments {
  std::uint8_t count;
  Side ends[2][2];
};
constexpr CaseSegments kCases[16] = {
    {0, {}},                                  // 0: all outside
    {1, {{kLeft, kTop}}},                     // 1: TL
    {1, {{kTop, kRight}}},                    // 2: TR
    {1, {{kLeft, kRight}}},                   // 3: TL TR
    {1, {{kRight, kBottom}}},                 // 4: BR
    {2, {{kLeft, kTop}, {kRight, kBottom}}},  // 5: TL BR
    {1, {{kTop, kBottom}}},                   // 6: TR BR
    {1, {{kLeft, kBottom}}},                  // 7: TL TR BR
    {1, {{kLeft, kBottom}}},                  // 8: BL
    {1, {{kTop, kBottom}}},                   // 9: TL BL
    {2, {{kTop, kRight}, {kLeft, kBottom}}},  // 10: TR BL
    {1, {{kRight, kBottom}}},                 // 11: TL TR BL
    {1, {{kLeft, kRight}}},                   // 12: BR BL
    {1, {{kTop, kRight}}},                    // 13: TL BR BL
    {1, {{kLeft, kTop}}},                     // 14: TR BR BL
    {0, {}},                                  // 15: all inside
};

struct Point {
  float x, y;
};

// Where the iso-line crosses one side of cell (j, i); only called for sides whose two corners lie
// on different sides of the level, so the divisor is never 0.
Point crossing(Side side, int j, int i, float tl, float tr, float bl, float br) {
  const float xL = static_cast<float>(j) - 0.5f;
  const float yT = static_cast<float>(i) - 0.5f;
  switch (side) {
    case kLeft:
      return {xL, yT + (kIsoLevel - tl) / (bl - tl)};
    case kTop:
      return {xL + (kIsoLevel - tl) / (tr - tl), yT};
    case kRight:
      return {xL + 1.0f, yT + (kIsoLevel - tr) / (br - tr)};
    case kBottom:
      break;
  }
  return {xL + (kIsoLevel - bl) / (br - bl), yT + 1.0f};
}

// Inside flags of one pixel row with an outside pixel at both ends (flags[x + 1] is pixel x) and
// 8 more zero bytes, so the cell scan may read whole 8-byte words past the last cell.
void insideFlags(const float* row, int w, std::uint8_t* flags) {
  flags[0] = 0;
  for (int x = 0; x < w; ++x) flags[x + 1] = row[x] >= kIsoLevel ? 1 : 0;
}

std::uint64_t word(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct Maps {
  int w, h;
  const ImageF& coverage;
  const SegmentGrid& grid;
  std::uint8_t* seeds;       // 1 for a seed, 0 otherwise (the float 0 / kFarDistance of the map)
  std::int32_t* nearestRow;  // row of the nearest seed in the same column, -1 for none
  float* distance;
  float* normalX;
  float* normalY;
};

// markSeeds: a pixel is a seed when one of the four cells its centre is a corner of holds a
// segment: the pixels on both sides of the outline.
void markSeeds(const Maps& m, int first, int last) {
  const std::size_t cols = static_cast<std::size_t>(m.grid.cols);
  for (int y = first; y < last; ++y) {
    const std::uint8_t* top = m.grid.segmentCount.data() + static_cast<std::size_t>(y) * cols;
    const std::uint8_t* bottom = top + cols;
    std::uint8_t* out = m.seeds + static_cast<std::size_t>(y) * static_cast<std::size_t>(m.w);
    for (int x = 0; x < m.w; ++x) out[x] = (top[x] | top[x + 1] | bottom[x] | bottom[x + 1]) != 0;
  }
}

// edtColumns: the nearest seed above or below every pixel of columns [first, last). Only its row
// is kept: the squared distance (row difference squared) is recomputed exactly by the row pass.
void edtColumns(const Maps& m, int first, int last) {
  const int w = m.w;
  const int h = m.h;
  const std::size_t lineSize = static_cast<std::size_t>(h);
  std::vector<float> lines(lineSize * kColumnStrip);
  std::vector<std::int32_t> nearest(lineSize * kColumnStrip);
  std::vector<float> squared(lineSize);
  std::vector<std::int32_t> parabolas;
  std::vector<float> boundaries;
  for (int x0 = first; x0 < last; x0 += kColumnStrip) {
    const int n = std::min(kColumnStrip, last - x0);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* seed = m.seeds + static_cast<std::size_t>(y) * w + x0;
      for (int c = 0; c < n; ++c) lines[c * lineSize + y] = seed[c] ? 0.0f : kFarDistance;
    }
    for (int c = 0; c < n; ++c) {
      edt1D(lines.data() + c * lineSize, h, squared.data(), nearest.data() + c * lineSize,
            parabolas, boundaries);
    }
    for (int y = 0; y < h; ++y) {
      std::int32_t* out = m.nearestRow + static_cast<std::size_t>(y) * w + x0;
      for (int c = 0; c < n; ++c) out[c] = nearest[c * lineSize + y];
    }
  }
}

// The segments of the 4 x 4 cell block around one seed, in search order, with each segment's
// direction and squared length precomputed.
struct Block {
  int seedX = -1;
  int seedY = -1;
  int count = 0;
  float ax[kBlockSegments], ay[kBlockSegments];
  float ex[kBlockSegments], ey[kBlockSegments];
  float length2[kBlockSegments];
};

void gatherBlock(const SegmentGrid& grid, int sx, int sy, Block& block) {
  block.seedX = sx;
  block.seedY = sy;
  block.count = 0;
  const int rowEnd = std::min(sy + 2, grid.rows - 1);
  const int colFirst = std::max(sx - 1, 0);
  const int colEnd = std::min(sx + 2, grid.cols - 1);
  for (int r = std::max(sy - 1, 0); r <= rowEnd; ++r) {
    const std::size_t rowStart = static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.cols);
    for (int c = colFirst; c <= colEnd; ++c) {
      const std::size_t cell = rowStart + static_cast<std::size_t>(c);
      const int n = grid.segmentCount[cell];
      const Segment* s = grid.segments.data() + grid.firstSegment[cell];
      for (int k = 0; k < n; ++k, ++s) {
        const int b = block.count++;
        block.ax[b] = s->x0;
        block.ay[b] = s->y0;
        block.ex[b] = s->x1 - s->x0;
        block.ey[b] = s->y1 - s->y0;
        block.length2[b] = block.ex[b] * block.ex[b] + block.ey[b] * block.ey[b];
      }
    }
  }
}

// One pixel's distance and normal from the segments of its seed's block.
void resolvePixel(const Maps& m, const Block& block, int x, int y) {
  const float px = static_cast<float>(x) + 0.5f;
  const float py = static_cast<float>(y) + 0.5f;
  float best = kFarDistance;
  float qx = px;
  float qy = py;
  for (int b = 0; b < block.count; ++b) {
    const float ex = block.ex[b];
    const float ey = block.ey[b];
    const float l2 = block.length2[b];
    float t = l2 > 0.0f ? ((px - block.ax[b]) * ex + (py - block.ay[b]) * ey) / l2 : 0.0f;
    t = std::min(std::max(t, 0.0f), 1.0f);
    const float cx = block.ax[b] + t * ex;
    const float cy = block.ay[b] + t * ey;
    const float dx = px - cx;
    const float dy = py - cy;
    const float d2 = dx * dx + dy * dy;
    if (d2 < best) {
      best = d2;
      qx = cx;
      qy = cy;
    }
  }
  const int w = m.w;
  const int h = m.h;
  const float* cov = m.coverage.values.data();
  const std::size_t at = static_cast<std::size_t>(y) * w + x;
  const bool inside = cov[at] >= kIsoLevel;
  const float d = std::sqrt(best);
  m.distance[at] = inside ? d : -d;
  float nx = inside ? px - qx : qx - px;
  float ny = inside ? py - qy : qy - py;
  float length = std::sqrt(nx * nx + ny * ny);
  if (length < kNormalFallbackDistance) {
    // On or right next to the outline the nearest point says little about the direction; the
    // coverage grows towards the inside, so its gradient does.
    const std::size_t row = static_cast<std::size_t>(y) * w;
    nx = cov[row + std::min(x + 1, w - 1)] - cov[row + std::max(x - 1, 0)];
    ny = cov[static_cast<std::size_t>(std::min(y + 1, h - 1)) * w + x] -
         cov[static_cast<std::size_t>(std::max(y - 1, 0)) * w + x];
    length = std::sqrt(nx * nx + ny * ny);
  }
  if (length > 0.0f) {
    m.normalX[at] = nx / length;
    m.normalY[at] = ny / length;
  } else {
    m.normalX[at] = 0.0f;
    m.normalY[at] = 0.0f;
  }
}

// The row transform and the final search of rows [first, last). They share one pass: a row's
// nearest seeds are all its search needs, so they never go through memory (two maps of the
// image's size fewer to write and read back).
struct RowScratch {
  std::vector<float> columnDistance, squared, boundaries;
  std::vector<std::int32_t> nearestColumn, parabolas;
  Block block;
};

void edtRow(const Maps& m, int y, RowScratch& s) {
  const std::int32_t* nearest = m.nearestRow + static_cast<std::size_t>(y) * m.w;
  for (int x = 0; x < m.w; ++x) {
    // The column transform's squared distance: a seed's sample is 0, so the envelope gives the
    // row difference squared as a float plus 0.
    const float dy = static_cast<float>(y - nearest[x]);
    s.columnDistance[x] = nearest[x] < 0 ? kFarDistance : dy * dy + 0.0f;
  }
  edt1D(s.columnDistance.data(), m.w, s.squared.data(), s.nearestColumn.data(), s.parabolas,
        s.boundaries);
}

void resolveDistance(const Maps& m, int first, int last) {
  RowScratch s;
  s.columnDistance.resize(static_cast<std::size_t>(m.w));
  s.squared.resize(static_cast<std::size_t>(m.w));
  s.nearestColumn.resize(static_cast<std::size_t>(m.w));
  for (int y = first; y < last; ++y) {
    edtRow(m, y, s);
    const std::int32_t* nearest = m.nearestRow + static_cast<std::size_t>(y) * m.w;
    for (int x = 0; x < m.w; ++x) {
      // At least one segment exists, so every row has a seed somewhere and sx is never -1.
      const int sx = s.nearestColumn[x];
      const int sy = nearest[sx];
      if (sx != s.block.seedX || sy != s.block.seedY) gatherBlock(m.grid, sx, sy, s.block);
      resolvePixel(m, s.block, x, y);
    }
  }
}

}  // namespace

void marchSquares(const ImageF& coverage, SegmentGrid& grid) {
  const int w = std::max(coverage.width, 0);
  const int h = std::max(coverage.height, 0);
  grid.cols = w + 1;
  grid.rows = h + 1;
  const std::size_t cells = static_cast<std::size_t>(grid.cols) * grid.rows;
  grid.firstSegment.assign(cells, -1);
  grid.segmentCount.assign(cells, 0);
  grid.segments.clear();
  // An image without pixels has no corner at or above the level.
  if (w == 0 || h == 0) return;

  const float* values = coverage.values.data();
  auto value = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    return values[static_cast<std::size_t>(y) * w + x];
  };
  std::vector<std::uint8_t> above(static_cast<std::size_t>(w) + 10, 0);
  std::vector<std::uint8_t> below(static_cast<std::size_t>(w) + 10, 0);
  for (int i = 0; i <= h; ++i) {
    std::swap(above, below);
    if (i < h) {
      insideFlags(values + static_cast<std::size_t>(i) * w, w, below.data());
    } else {
      std::fill(below.begin(), below.end(), std::uint8_t{0});
    }
    const std::uint8_t* a = above.data();
    const std::uint8_t* b = below.data();
    for (int j0 = 0; j0 <= w; j0 += 8) {
      // Eight cells at once: none is crossed when each cell's four flags agree.
      const std::uint64_t aL = word(a + j0), aR = word(a + j0 + 1);
      const std::uint64_t bL = word(b + j0), bR = word(b + j0 + 1);
      if (((aL ^ aR) | (bL ^ bR) | (aL ^ bL)) == 0) continue;
      const int jEnd = std::min(j0 + 8, w + 1);
      for (int j = j0; j < jEnd; ++j) {
        const int code = a[j] | a[j + 1] << 1 | b[j + 1] << 2 | b[j] << 3;
        const CaseSegments& segments = kCases[code];
        if (segments.count == 0) continue;
        const float tl = value(j - 1, i - 1), tr = value(j, i - 1);
        const float bl = value(j - 1, i), br = value(j, i);
        const std::size_t cell = static_cast<std::size_t>(i) * grid.cols + j;
        grid.firstSegment[cell] = static_cast<std::int32_t>(grid.segments.size());
        grid.segmentCount[cell] = segments.count;
        for (int k = 0; k < segments.count; ++k) {
          const Point p0 = crossing(segments.ends[k][0], j, i, tl, tr, bl, br);
          const Point p1 = crossing(segments.ends[k][1], j, i, tl, tr, bl, br);
          grid.segments.push_back(Segment{p0.x, p0.y, p1.x, p1.y});
        }
      }
    }
  }
}

void edt1D(const float* f, int n, float* d, std::int32_t* argMin,
           std::vector<std::int32_t>& parabolaIndex, std::vector<float>& boundaries) {
  const std::size_t size = static_cast<std::size_t>(std::max(n, 0));
  parabolaIndex.resize(size);
  boundaries.resize(size + 1);
  int a = 0;
  while (a < n && !(f[a] < kFarDistance)) ++a;
  if (a >= n) {
    std::fill(d, d + size, kFarDistance);
    std::fill(argMin, argMin + size, -1);
    return;
  }
  std::int32_t* v = parabolaIndex.data();
  float* z = boundaries.data();
  int k = 0;
  v[0] = a;
  z[0] = -kFarDistance;
  z[1] = kFarDistance;
  for (int q = a + 1; q < n; ++q) {
    if (!(f[q] < kFarDistance)) continue;
    const float fq = static_cast<float>(q);
    float s;
    for (;;) {
      const float fv = static_cast<float>(v[k]);
      const float gap = static_cast<float>(q - v[k]);
      s = ((fq * fq + f[q]) - (fv * fv + f[v[k]])) / (gap + gap);
      if (k > 0 && z[k] >= s) {
        --k;
        continue;
      }
      break;
    }
    if (z[k] < s) {
      ++k;
      v[k] = q;
      z[k] = s;
      z[k + 1] = kFarDistance;
    } else {
      // Only at k = 0, with s at or below -kFarDistance: q undercuts the whole envelope.
      v[0] = q;
      z[0] = -kFarDistance;
      z[1] = kFarDistance;
    }
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<float>(q)) ++k;
    const float gap = static_cast<float>(q - v[k]);
    d[q] = gap * gap + f[v[k]];
    argMin[q] = v[k];
  }
}

void computeSignedDistance(const ImageF& coverage, std::vector<float>& distance,
                           std::vector<float>& normalX, std::vector<float>& normalY) {
  const int w = std::max(coverage.width, 0);
  const int h = std::max(coverage.height, 0);
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // Every entry is written below, so the vectors are only resized: a refill would be one more
  // pass over three image-sized arrays on the calling thread.
  distance.resize(count);
  normalX.resize(count);
  normalY.resize(count);
  if (count == 0) return;

  SegmentGrid grid;
  marchSquares(coverage, grid);
  if (grid.segments.empty()) {
    // No outline: every pixel is infinitely far inside or outside and has no direction.
    for (std::size_t i = 0; i < count; ++i) {
      distance[i] = coverage.values[i] >= kIsoLevel ? kFarDistance : -kFarDistance;
    }
    std::fill(normalX.begin(), normalX.end(), 0.0f);
    std::fill(normalY.begin(), normalY.end(), 0.0f);
    return;
  }

  // Scratch maps, left uninitialised: each pass writes all of its own lines, in parallel, before
  // the next reads them.
  const auto seeds = std::make_unique_for_overwrite<std::uint8_t[]>(count);
  const auto nearestRow = std::make_unique_for_overwrite<std::int32_t[]>(count);
  const Maps maps{w,
                  h,
                  coverage,
                  grid,
                  seeds.get(),
                  nearestRow.get(),
                  distance.data(),
                  normalX.data(),
                  normalY.data()};
  parallelRows(h, [&](int first, int last) { markSeeds(maps, first, last); });
  parallelRows(w, [&](int first, int last) { edtColumns(maps, first, last); });
  parallelRows(h, [&](int first, int last) { resolveDistance(maps, first, last); });
}
