#include "renderer/distance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/parallel_rows.h"
#include "renderer/vector_lanes.h"

namespace {

// Below this many segments the traced bands are copied into the grid on the calling thread.
constexpr std::size_t kParallelCopySegments = std::size_t{1} << 20;

// Below this many segments the column transform runs on the calling thread.
constexpr std::size_t kParallelColumnSegments = std::size_t{1} << 15;

// Integers up to this are exact as floats.
constexpr int kExactFloatIntegers = 1 << 24;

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
  int x = 0;
#if defined(__SSE2__)
  // Sixteen at a time: four comparisons (-1 or 0 per pixel) narrowed to bytes and masked to 1.
  using Int4 = std::int32_t __attribute__((vector_size(16)));
  using Short8 = short __attribute__((vector_size(16)));
  using Char16 = char __attribute__((vector_size(16)));
  for (; x + 16 <= w; x += 16) {
    const Int4 a = VELLIO_VEC(Float4, row + x) >= kIsoLevel;
    const Int4 b = VELLIO_VEC(Float4, row + x + 4) >= kIsoLevel;
    const Int4 c = VELLIO_VEC(Float4, row + x + 8) >= kIsoLevel;
    const Int4 d = VELLIO_VEC(Float4, row + x + 12) >= kIsoLevel;
    const Short8 low = __builtin_ia32_packssdw128(a, b), high = __builtin_ia32_packssdw128(c, d);
    const Char16 bytes = __builtin_ia32_packsswb128(low, high) & 1;
    std::memcpy(flags + x + 1, &bytes, sizeof bytes);
  }
#endif
  for (; x < w; ++x) flags[x + 1] = row[x] >= kIsoLevel ? 1 : 0;
}

std::uint64_t word(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The segments of cell row i whose cells lie in columns [c0, c1].
struct SegmentRange {
  int first, last;
};
SegmentRange cellRun(const SegmentGrid& grid, int i, int c0, int c1) {
  const std::int32_t* begin = grid.segmentColumn.data() + grid.rowFirst[i];
  const std::int32_t* end = grid.segmentColumn.data() + grid.rowFirst[i + 1];
  const std::int32_t* from = std::lower_bound(begin, end, c0);
  const std::int32_t* to = std::upper_bound(from, end, c1);
  const std::int32_t* base = grid.segmentColumn.data();
  return {static_cast<int>(from - base), static_cast<int>(to - base)};
}

// argMin[first .. end - 1] = value, four at a time.
void fillIndices(std::int32_t* argMin, int first, int end, std::int32_t value) {
  // Most parabolas of a row transform own a single sample.
  if (end - first == 1) {
    argMin[first] = value;
    return;
  }
  using Int4 = std::int32_t __attribute__((vector_size(16)));
  const Int4 values = Int4{} + value;
  int q = first;
  for (; q + 4 <= end; q += 4) std::memcpy(argMin + q, &values, sizeof values);
  for (; q < end; ++q) argMin[q] = value;
}

// Adds the parabola of sample q, of height hq at 0, to the lower envelope of parabolas
// v[0..k] (heights hv, left boundaries z), dropping those it hides.
[[gnu::always_inline]] inline void addParabola(int q, float hq, std::int32_t* v, float* hv,
                                               float* z, int& k) {
  float s;
  for (;;) {
    const float gap = static_cast<float>(q - v[k]);
    s = (hq - hv[k]) / (gap + gap);
    if (k > 0 && z[k] >= s) {
      --k;
      continue;
    }
    break;
  }
  if (z[k] < s) {
    ++k;
    v[k] = q;
    hv[k] = hq;
    z[k] = s;
    z[k + 1] = kFarDistance;
  } else {
    // Only at k = 0, with s at or below -kFarDistance: q undercuts the whole envelope.
    v[0] = q;
    hv[0] = hq;
    z[0] = -kFarDistance;
    z[1] = kFarDistance;
  }
}

// Where the run of the parabola with right boundary limit ends, for a run starting at q of a line
// of n samples: the first sample beyond the boundary (a sample on it takes the smaller index).
// Below 2^24 every sample is exact as a float and the run covers the whole way up to
// floor(limit).
[[gnu::always_inline]] inline int parabolaEnd(float limit, int q, int n) {
  int end = n;
  if (n > kExactFloatIntegers) {
    end = q;
    while (end < n && !(limit < static_cast<float>(end))) ++end;
  } else if (limit < static_cast<float>(n - 1)) {
    // Truncation is the floor of a limit that is not negative.
    end = limit < 0.0f ? 0 : static_cast<int>(limit) + 1;
  }
  return end;
}

// edt1D with one more scratch vector kept by the caller: each parabola's height at 0 (its
// vertex squared plus its sample), so that dropping parabolas does not recompute it.
void lowerEnvelope(const float* f, int n, float* d, std::int32_t* argMin,
                   std::vector<std::int32_t>& parabolaIndex, std::vector<float>& boundaries,
                   std::vector<float>& heights) {
  const std::size_t size = static_cast<std::size_t>(std::max(n, 0));
  parabolaIndex.resize(size);
  boundaries.resize(size + 1);
  int a = 0;
  while (a < n && !(f[a] < kFarDistance)) ++a;
  if (a >= n) {
    if (d != nullptr) std::fill(d, d + size, kFarDistance);
    std::fill(argMin, argMin + size, -1);
    return;
  }
  std::int32_t* v = parabolaIndex.data();
  float* z = boundaries.data();
  heights.resize(size);
  float* hv = heights.data();
  int k = 0;
  v[0] = a;
  hv[0] = static_cast<float>(a) * static_cast<float>(a) + f[a];
  z[0] = -kFarDistance;
  z[1] = kFarDistance;
  for (int q = a + 1; q < n; ++q) {
    if (!(f[q] < kFarDistance)) continue;
    const float fq = static_cast<float>(q);
    const float hq = fq * fq + f[q];
    addParabola(q, hq, v, hv, z, k);
  }
  // Sample q goes to the first parabola j (from the last one's) whose right boundary z[j + 1] is
  // not below q.
  int q = 0;
  for (int j = 0; j <= k; ++j) {
    const int end = parabolaEnd(z[j + 1], q, n);
    fillIndices(argMin, q, end, v[j]);
    q = std::max(q, end);
  }
  if (d != nullptr) {
    for (int i = 0; i < n; ++i) {
      const float gap = static_cast<float>(i - argMin[i]);
      d[i] = gap * gap + f[argMin[i]];
    }
  }
}

// lowerEnvelope for a line that is 0 at the seeds (ascending, distinct) and kFarDistance elsewhere,
// with its arg-min appended to runs. It makes the same float operations on the seeds in the same
// order (the far samples only ever cost lowerEnvelope a skip), so its arg-min is the same to the
// bit; the line itself is never written or scanned.
void seedEnvelope(const std::int32_t* seeds, int count, int n, std::vector<SeedRun>& runs,
                  std::vector<std::int32_t>& parabolaIndex, std::vector<float>& boundaries,
                  std::vector<float>& heights) {
  if (n <= 0) return;
  if (count == 0) {
    runs.push_back({n, -1});
    return;
  }
  const std::size_t size = static_cast<std::size_t>(count);
  parabolaIndex.resize(size);
  boundaries.resize(size + 1);
  heights.resize(size);
  std::int32_t* v = parabolaIndex.data();
  float* z = boundaries.data();
  float* hv = heights.data();
  int k = 0;
  const int a = seeds[0];
  v[0] = a;
  hv[0] = static_cast<float>(a) * static_cast<float>(a) + 0.0f;
  z[0] = -kFarDistance;
  z[1] = kFarDistance;
  for (int e = 1; e < count; ++e) {
    const int q = seeds[e];
    const float fq = static_cast<float>(q);
    const float hq = fq * fq + 0.0f;
    addParabola(q, hq, v, hv, z, k);
  }
  int q = 0;
  for (int j = 0; j <= k; ++j) {
    const int end = parabolaEnd(z[j + 1], q, n);
    if (end > q) {
      runs.push_back({end, v[j]});
      q = end;
    }
  }
}

// The column transform's result: for every column, its runs of nearest seed rows. A piece of the
// column pass keeps the runs of its columns in the slot of its first column.
struct ColumnSeeds {
  std::vector<std::vector<SeedRun>> pieceRuns;
  std::vector<const SeedRun*> first;  // per column: its first run
  std::vector<std::int32_t> count;    // per column: how many runs it has
};

// edtColumns: the nearest seed above or below every pixel of columns [first, last), as runs. The
// seeds are the pixels whose centre is a corner of a crossed cell, on both sides of the outline;
// they are gathered from the grid in one sweep down the cell rows, and each column's transform then
// costs its seeds only, where a line per column would cost the image.
void edtColumns(const SegmentGrid& grid, int h, int first, int last, ColumnSeeds& out) {
  const int n = last - first;
  // The seeds as (column, row) in sweep order. Cell row i marks rows i - 1 and then i, so with the
  // two marked in separate rounds every column meets its rows in ascending order, and a repeat is
  // always the column's last row.
  std::vector<std::int32_t> lastRow(static_cast<std::size_t>(n), -1);
  struct Mark {
    std::int32_t column, row;
  };
  std::vector<Mark> marks;
  auto markRowOf = [&](const SegmentRange& run, int row) {
    for (int k = run.first; k < run.last; ++k) {
      const int j = grid.segmentColumn[k];
      for (int x = std::max(j - 1, first); x <= std::min(j, last - 1); ++x) {
        if (lastRow[x - first] == row) continue;
        lastRow[x - first] = row;
        marks.push_back({x - first, row});
      }
    }
  };
  for (int i = 0; i < grid.rows; ++i) {
    const SegmentRange run = cellRun(grid, i, first, last);
    if (run.first == run.last) continue;
    if (i > 0) markRowOf(run, i - 1);
    if (i < h) markRowOf(run, i);
  }
  // Sorted by column, stably, so each column's rows stay ascending.
  std::vector<std::int32_t> start(static_cast<std::size_t>(n) + 1, 0);
  for (const Mark& mark : marks) ++start[mark.column + 1];
  for (int c = 0; c < n; ++c) start[c + 1] += start[c];
  std::vector<std::int32_t> rows(marks.size());
  std::vector<std::int32_t> at(start.begin(), start.end() - 1);
  for (const Mark& mark : marks) rows[at[mark.column]++] = mark.row;

  // A column has at most one run per seed, and one without seeds has one run.
  std::vector<SeedRun>& runs = out.pieceRuns[first];
  runs.reserve(marks.size() + static_cast<std::size_t>(n));
  std::vector<std::size_t> runFirst(static_cast<std::size_t>(n) + 1);
  std::vector<std::int32_t> parabolas;
  std::vector<float> boundaries, heights;
  for (int c = 0; c < n; ++c) {
    runFirst[c] = runs.size();
    seedEnvelope(rows.data() + start[c], start[c + 1] - start[c], h, runs, parabolas, boundaries,
                 heights);
  }
  runFirst[n] = runs.size();
  for (int c = 0; c < n; ++c) {
    out.first[first + c] = runs.data() + runFirst[c];
    out.count[first + c] = static_cast<std::int32_t>(runFirst[c + 1] - runFirst[c]);
  }
}

// What the passes after the column transform share.
struct Maps {
  int w, h;
  const ImageF& coverage;
  const SegmentGrid& grid;
  const ColumnSeeds& columns;
  float* distance;
  float* normalX;
  float* normalY;
};

// Every segment's start, direction, squared length and cell column by segment index: side by side
// for the search that takes one segment for all lanes, and as arrays for the one that gives
// neighbouring lanes neighbouring segments.
struct SegmentTerms {
  float ax, ay, ex, ey, length2;
  std::int32_t column;
};
struct SegmentTable {
  std::vector<SegmentTerms> terms;
  std::vector<float> ax, ay, ex, ey, length2;
  // From each segment on, how many segments of its cell row lie alone in their cells, in cells
  // next to each other (0 when the segment shares its cell).
  std::vector<std::int32_t> singleRun;
};

SegmentTable tabulate(const SegmentGrid& grid) {
  SegmentTable t;
  const std::size_t n = grid.segments.size();
  t.terms.resize(n);
  for (std::vector<float>* v : {&t.ax, &t.ay, &t.ex, &t.ey, &t.length2}) v->resize(n);
  t.singleRun.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Segment& s = grid.segments[i];
    const float ex = s.x1 - s.x0, ey = s.y1 - s.y0;
    t.terms[i] = {s.x0, s.y0, ex, ey, ex * ex + ey * ey, grid.segmentColumn[i]};
    t.ax[i] = s.x0;
    t.ay[i] = s.y0;
    t.ex[i] = ex;
    t.ey[i] = ey;
    t.length2[i] = t.terms[i].length2;
  }
  const std::int32_t* columns = grid.segmentColumn.data();
  for (int r = 0; r < grid.rows; ++r) {
    const int begin = grid.rowFirst[r], end = grid.rowFirst[r + 1];
    auto alone = [&](int i) {
      return (i == begin || columns[i - 1] != columns[i]) &&
             (i + 1 == end || columns[i + 1] != columns[i]);
    };
    for (int i = end - 1; i >= begin; --i) {
      const bool continues = i + 1 < end && columns[i + 1] == columns[i] + 1;
      t.singleRun[i] = !alone(i) ? 0 : 1 + (continues ? t.singleRun[i + 1] : 0);
    }
  }
  return t;
}

// Where the last search of each cell row stopped, for the pixel row it was made for. The seed
// columns of a pixel row never decrease from left to right (the row transform's arg-min is
// monotone), so within one pixel row every cell row's search mostly steps forwards.
struct RowCursor {
  int pixelRow = -1;
  int index = 0;
};

struct RowScratch {
  // Per column: its current run of nearest seed rows, that run's end and its seed row.
  std::vector<const SeedRun*> run;
  std::vector<std::int32_t> runEnd;
  std::vector<std::int32_t> nearestRow, nearestColumn, parabolas;
  std::vector<float> columnDistance, boundaries, heights;
  std::vector<RowCursor> cursors;
};

// The first segment of cell row r in a column at or after c0, searched from the cursor, and the
// row's end. A run of singly crossed cells is crossed in one step, since its columns count up by
// one per segment.
[[gnu::always_inline]] inline SegmentRange rowFrom(const SegmentGrid& grid,
                                                   const SegmentTable& table, RowScratch& s, int y,
                                                   int r, int c0) {
  const std::int32_t* columns = grid.segmentColumn.data();
  const int begin = grid.rowFirst[r];
  const int end = grid.rowFirst[r + 1];
  RowCursor& cursor = s.cursors[r];
  int i = cursor.index;
  if (cursor.pixelRow == y && (i == begin || columns[i - 1] < c0)) {
    while (i < end && columns[i] < c0) {
      const int step = c0 - columns[i];
      const int run = table.singleRun[i];
      i += run > step ? step : std::max(run, 1);
    }
  } else {
    i = static_cast<int>(std::lower_bound(columns + begin, columns + end, c0) - columns);
    cursor.pixelRow = y;
  }
  cursor.index = i;
  return {i, end};
}

// One pixel per lane: the pixel centres, and the nearest point found so far.
template <class V>
struct Search {
  V px;
  float py;
  V best, qx, qy;
};

// The point-to-segment step of the search for every lane: the segment from a along e with squared
// length l2 (0 for a point). A lane takes it when it lies strictly nearer and the lane's flag in
// allowed is set, so the first of equally near segments in search order stays.
template <class V>
[[gnu::always_inline]] inline void searchStep(Search<V>& s, const V& ax, const V& ay, const V& ex,
                                              const V& ey, const V& l2,
                                              const typename IntLanes<V>::Type& allowed) {
  const V zero = {};
  const V one = zero + 1.0f;
  V t = l2 > 0.0f ? ((s.px - ax) * ex + (s.py - ay) * ey) / l2 : zero;
  t = t < 0.0f ? zero : t;  // std::max(t, 0) then std::min(t, 1)
  t = 1.0f < t ? one : t;
  const V cx = ax + t * ex, cy = ay + t * ey;
  const V dx = s.px - cx, dy = s.py - cy;
  const V d2 = dx * dx + dy * dy;
  const typename IntLanes<V>::Type nearer = (d2 < s.best) & allowed;
  s.best = nearer ? d2 : s.best;
  s.qx = nearer ? cx : s.qx;
  s.qy = nearer ? cy : s.qy;
}

// Every segment of [run.first, run.last) up to cell column c1 once for all lanes, in stored order.
// Lanes take a segment only where rowLanes is set and its cell column is within the lane's block
// columns [lo, hi] (pass all lanes and the whole run's columns when every lane shares one block).
template <class V>
[[gnu::always_inline]] inline void searchRun(Search<V>& s, const SegmentTable& table,
                                             SegmentRange run, int c1,
                                             const typename IntLanes<V>::Type& rowLanes,
                                             const typename IntLanes<V>::Type& lo,
                                             const typename IntLanes<V>::Type& hi) {
  using I = typename IntLanes<V>::Type;
  const V zero = {};
  for (int i = run.first; i < run.last && table.terms[i].column <= c1; ++i) {
    const SegmentTerms& g = table.terms[i];
    const I column = I{} + g.column;
    searchStep(s, zero + g.ax, zero + g.ay, zero + g.ex, zero + g.ey, zero + g.length2,
               rowLanes & ~((lo > column) | (column > hi)));
  }
}

// Searches the cells of rows [r0, r1] and columns [c0, c1], the union of the lanes' 4 x 4 blocks.
// Each lane's own block is a rectangle inside the union, so a lane that takes only the segments of
// its block meets them in its own search order (cell rows top to bottom, cells left to right, a
// cell's segments as stored), and the union's segments are each computed once for all lanes.
template <class V>
[[gnu::always_inline]] inline void searchUnion(Search<V>& s, const Maps& m,
                                               const SegmentTable& table, RowScratch& scratch,
                                               int y, int r0, int r1, int c0, int c1,
                                               const typename IntLanes<V>::Type& enabled,
                                               const typename IntLanes<V>::Type& seedX,
                                               const typename IntLanes<V>::Type& seedY) {
  using I = typename IntLanes<V>::Type;
  const I lo = seedX - 1, hi = seedX + 2;
  for (int r = std::max(r0, 0); r <= std::min(r1, m.grid.rows - 1); ++r) {
    const SegmentRange run = rowFrom(m.grid, table, scratch, y, r, c0);
    if (run.first == run.last || table.terms[run.first].column > c1) continue;
    const I row = I{} + r;
    const I rowLanes = enabled & ~((seedY - 1 > row) | (row > seedY + 2));
    searchRun(s, table, run, c1, rowLanes, lo, hi);
  }
}

// Lanes whose seeds lie in one row, each one column right of the last: the pixels beside an edge
// that runs along the rows. Where a block row's cells from the first lane's block to the last
// lane's hold one segment each, lane l's block segments in that row are the first lane's shifted
// by l, so each of the four takes one vector load; other rows go through the union search.
template <class V>
[[gnu::always_inline]] inline void searchShifted(Search<V>& s, const Maps& m,
                                                 const SegmentTable& table, RowScratch& scratch,
                                                 int y, int seedX0, int seedY,
                                                 const typename IntLanes<V>::Type& seedX) {
  using I = typename IntLanes<V>::Type;
  constexpr int kL = Lanes<V>::kCount;
  const int c0 = seedX0 - 1, c1 = seedX0 + kL + 1;
  const I all = ~I{};
  for (int r = std::max(seedY - 1, 0); r <= std::min(seedY + 2, m.grid.rows - 1); ++r) {
    const SegmentRange run = rowFrom(m.grid, table, scratch, y, r, c0);
    if (run.first == run.last || table.terms[run.first].column > c1) continue;
    if (table.singleRun[run.first] >= kL + 3 && table.terms[run.first].column == c0) {
      for (int j = 0; j < 4; ++j) {
        const int i = run.first + j;
        // Loaded into values first: a reference bound to the unaligned view would be taken as
        // aligned.
        const V ax = VELLIO_VEC(V, table.ax.data() + i), ay = VELLIO_VEC(V, table.ay.data() + i);
        const V ex = VELLIO_VEC(V, table.ex.data() + i), ey = VELLIO_VEC(V, table.ey.data() + i);
        const V l2 = VELLIO_VEC(V, table.length2.data() + i);
        searchStep(s, ax, ay, ex, ey, l2, all);
      }
    } else {
      searchRun(s, table, run, c1, all, seedX - 1, seedX + 2);
    }
  }
}

// The search and the outputs of pixels x0 .. x0 + lanes - 1 of row y, one pixel per vector lane.
// Neighbouring pixels mostly share a seed or have seeds a cell or two apart, so the lanes search
// the union of their blocks together; lanes whose blocks lie far apart (across the outline's
// medial axis, or in noise) are split into runs whose union costs no more than their own blocks.
template <class V>
[[gnu::always_inline]] inline void resolveLanes(const Maps& m, const SegmentTable& table,
                                                RowScratch& scratch, int x0, int lanes, int y) {
  using I = typename IntLanes<V>::Type;
  constexpr int kL = Lanes<V>::kCount;
  constexpr int kBlockCells = 16;
  // At least one segment exists, so every row has a seed somewhere and no seed column is -1.
  // Lanes past the row's end repeat the last pixel's seed, which widens no union. Seed columns
  // never decrease along the row, so lanes a .. b - 1 have columns sx[a] .. sx[b - 1].
  alignas(sizeof(V)) std::int32_t sx[kL], sy[kL];
  int rowMin = scratch.nearestRow[scratch.nearestColumn[x0]], rowMax = rowMin;
  for (int l = 0; l < kL; ++l) {
    sx[l] = scratch.nearestColumn[x0 + std::min(l, lanes - 1)];
    sy[l] = scratch.nearestRow[sx[l]];
    rowMin = std::min(rowMin, sy[l]);
    rowMax = std::max(rowMax, sy[l]);
  }
  I seedX, seedY, lane;
  std::memcpy(&seedX, sx, sizeof seedX);
  std::memcpy(&seedY, sy, sizeof seedY);
  for (int l = 0; l < kL; ++l) lane[l] = l;

  const V zero = {};
  Search<V> s;
  for (int l = 0; l < kL; ++l) s.px[l] = static_cast<float>(x0 + l) + 0.5f;
  s.py = static_cast<float>(y) + 0.5f;
  s.best = zero + kFarDistance;
  s.qx = s.px;
  s.qy = zero + s.py;
  const int spanX = sx[kL - 1] - sx[0];
  if (rowMin == rowMax && spanX == 0) {
    // One seed for all: its block is the union, and every lane takes all of it.
    searchUnion(s, m, table, scratch, y, rowMin - 1, rowMax + 2, sx[0] - 1, sx[0] + 2, ~I{}, seedX,
                seedY);
  } else if (rowMin == rowMax && spanX == kL - 1 && lanes == kL &&
             allLanes(seedX == sx[0] + lane)) {
    searchShifted(s, m, table, scratch, y, sx[0], rowMin, seedX);
  } else if ((spanX + 4LL) * (rowMax - rowMin + 4LL) <= kBlockCells * kL) {
    searchUnion(s, m, table, scratch, y, rowMin - 1, rowMax + 2, sx[0] - 1, sx[kL - 1] + 2, ~I{},
                seedX, seedY);
  } else {
    for (int a = 0; a < lanes;) {
      int b = a + 1;
      int low = sy[a], high = sy[a];
      for (; b < lanes; ++b) {
        const int lo = std::min(low, sy[b]), hi = std::max(high, sy[b]);
        const long long cells = (sx[b] - sx[a] + 4LL) * (hi - lo + 4LL);
        if (cells > kBlockCells * (b - a + 1)) break;
        low = lo;
        high = hi;
      }
      searchUnion(s, m, table, scratch, y, low - 1, high + 2, sx[a] - 1, sx[b - 1] + 2,
                  (lane >= a) & (lane < b), seedX, seedY);
      a = b;
    }
  }
  const V& px = s.px;
  const float py = s.py;

  const int w = m.w;
  const int h = m.h;
  const std::size_t at = static_cast<std::size_t>(y) * w + x0;
  const float* cov = m.coverage.values.data();
  V coverage = zero;
  if (lanes == kL) {
    coverage = VELLIO_VEC(V, cov + at);
  } else {
    for (int l = 0; l < lanes; ++l) coverage[l] = cov[at + l];
  }
  const auto inside = coverage >= kIsoLevel;
  V d = s.best;
  sqrtLanes(d);
  d = inside ? d : -d;
  V nx = inside ? px - s.qx : s.qx - px;
  V ny = inside ? py - s.qy : s.qy - py;
  V length = nx * nx + ny * ny;
  sqrtLanes(length);
  const I close = length < kNormalFallbackDistance;
  bool fallback = false;
  for (int l = 0; l < (anyLane(close) ? lanes : 0); ++l) {
    if (!close[l]) continue;
    // On or right next to the outline the nearest point says little about the direction; the
    // coverage grows towards the inside, so its gradient does.
    const int x = x0 + l;
    const std::size_t row = static_cast<std::size_t>(y) * w;
    nx[l] = cov[row + std::min(x + 1, w - 1)] - cov[row + std::max(x - 1, 0)];
    ny[l] = cov[static_cast<std::size_t>(std::min(y + 1, h - 1)) * w + x] -
            cov[static_cast<std::size_t>(std::max(y - 1, 0)) * w + x];
    fallback = true;
  }
  if (fallback) {
    length = nx * nx + ny * ny;
    sqrtLanes(length);
  }
  const auto directed = length > 0.0f;
  nx = directed ? nx / length : zero;
  ny = directed ? ny / length : zero;
  if (lanes == kL) {
    VELLIO_VEC(V, m.distance + at) = d;
    VELLIO_VEC(V, m.normalX + at) = nx;
    VELLIO_VEC(V, m.normalY + at) = ny;
    return;
  }
  for (int l = 0; l < lanes; ++l) {
    m.distance[at + l] = d[l];
    m.normalX[at + l] = nx[l];
    m.normalY[at + l] = ny[l];
  }
}

// Moves column x's run on to row y's (runs are never empty, so one step is enough).
[[gnu::always_inline]] inline void advanceRun(RowScratch& s, int x, int y) {
  if (s.runEnd[x] > y) return;
  const SeedRun* run = ++s.run[x];
  s.runEnd[x] = run->end;
  s.nearestRow[x] = run->seed;
}

// edtRows for row y: the nearest seed column of every pixel of the row, from the column pass's
// nearest rows, whose runs the rows step through one after the other.
template <class V>
[[gnu::always_inline]] inline void edtRow(const Maps& m, int y, RowScratch& s) {
  using I = typename IntLanes<V>::Type;
  constexpr int kL = Lanes<V>::kCount;
  std::int32_t* nearestRow = s.nearestRow.data();
  const std::int32_t* runEnd = s.runEnd.data();
  float* columnDistance = s.columnDistance.data();
  // The column transform's squared distance: a seed's sample is 0, so the envelope gives the row
  // difference squared as a float plus 0.
  int x = 0;
  for (; x + kL <= m.w; x += kL) {
    I ends;
    std::memcpy(&ends, runEnd + x, sizeof ends);
    if (anyLane(ends <= y)) {
      for (int l = 0; l < kL; ++l) advanceRun(s, x + l, y);
    }
    I row;
    std::memcpy(&row, nearestRow + x, sizeof row);
    const V dy = __builtin_convertvector(y - row, V);
    const V far = V{} + kFarDistance;
    VELLIO_VEC(V, columnDistance + x) = row < 0 ? far : dy * dy + 0.0f;
  }
  for (; x < m.w; ++x) {
    advanceRun(s, x, y);
    const std::int32_t row = nearestRow[x];
    const float dy = static_cast<float>(y - row);
    columnDistance[x] = row < 0 ? kFarDistance : dy * dy + 0.0f;
  }
  lowerEnvelope(columnDistance, m.w, nullptr, s.nearestColumn.data(), s.parabolas, s.boundaries,
                s.heights);
}

// The row transform and the final search share one pass over the rows: a row's nearest seeds are
// all its search needs, so they never go through memory (two image-sized maps fewer to write and
// read back).
template <class V>
[[gnu::always_inline]] inline void resolveRows(const Maps& m, const SegmentTable& table,
                                               RowScratch& s, int first, int last) {
  constexpr int kL = Lanes<V>::kCount;
  for (int y = first; y < last; ++y) {
    edtRow<V>(m, y, s);
    for (int x0 = 0; x0 < m.w; x0 += kL)
      resolveLanes<V>(m, table, s, x0, std::min(kL, m.w - x0), y);
  }
}

void resolveRowsBase(const Maps& m, const SegmentTable& table, RowScratch& s, int first, int last) {
  resolveRows<Float4>(m, table, s, first, last);
}
VELLIO_AVX2 void resolveRowsAvx2(const Maps& m, const SegmentTable& table, RowScratch& s, int first,
                                 int last) {
  resolveRows<Float8>(m, table, s, first, last);
}

void resolveDistance(const Maps& m, const SegmentTable& table, VectorIsa isa, int first, int last) {
  RowScratch s;
  const std::size_t w = static_cast<std::size_t>(m.w);
  s.run.resize(w);
  s.runEnd.resize(w);
  s.nearestRow.resize(w);
  for (std::size_t x = 0; x < w; ++x) {
    // The run holding row first: the first whose end lies past it.
    const SeedRun* begin = m.columns.first[x];
    const SeedRun* run = std::partition_point(begin, begin + m.columns.count[x],
                                              [&](const SeedRun& r) { return r.end <= first; });
    s.run[x] = run;
    s.runEnd[x] = run->end;
    s.nearestRow[x] = run->seed;
  }
  s.nearestColumn.resize(w);
  s.columnDistance.resize(w);
  s.cursors.resize(static_cast<std::size_t>(m.grid.rows));
  (isa == VectorIsa::kAvx2 ? resolveRowsAvx2 : resolveRowsBase)(m, table, s, first, last);
}

// A segment of a band of cell rows with its cell column, kept together so that a band's storage
// grows as one vector.
struct BandSegment {
  Segment segment;
  std::int32_t column;
};
// The segments of one band of cell rows, traced by one piece of the marching pass; each row's
// segment count goes to rowCounts[i].
struct MarchBand {
  std::vector<BandSegment> segments;
};

void marchBand(const ImageF& coverage, int first, int last, std::int32_t* rowCounts,
               MarchBand& band) {
  const int w = coverage.width;
  const int h = coverage.height;
  const float* values = coverage.values.data();
  auto value = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    return values[static_cast<std::size_t>(y) * w + x];
  };
  std::vector<std::uint8_t> above(static_cast<std::size_t>(w) + 10, 0);
  std::vector<std::uint8_t> below(static_cast<std::size_t>(w) + 10, 0);
  // The pixel row above the band's first cell row, outside the image for the first band.
  if (first > 0) insideFlags(values + static_cast<std::size_t>(first - 1) * w, w, below.data());
  for (int i = first; i < last; ++i) {
    const std::size_t before = band.segments.size();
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
        for (int k = 0; k < segments.count; ++k) {
          const Point p0 = crossing(segments.ends[k][0], j, i, tl, tr, bl, br);
          const Point p1 = crossing(segments.ends[k][1], j, i, tl, tr, bl, br);
          band.segments.push_back({Segment{p0.x, p0.y, p1.x, p1.y}, j});
        }
      }
    }
    rowCounts[i] = static_cast<std::int32_t>(band.segments.size() - before);
  }
}

}  // namespace

void marchSquares(const ImageF& coverage, SegmentGrid& grid) {
  const int w = std::max(coverage.width, 0);
  const int h = std::max(coverage.height, 0);
  grid.cols = w + 1;
  grid.rows = h + 1;
  grid.rowFirst.assign(static_cast<std::size_t>(grid.rows) + 1, 0);
  grid.segmentColumn.clear();
  grid.segments.clear();
  // An image without pixels has no corner at or above the level.
  if (w == 0 || h == 0) return;

  // Bands trace in parallel into storage of their own, counting each row's segments; the counts
  // then place every row in the grid, and the rows are copied there.
  std::vector<MarchBand> bands(static_cast<std::size_t>(grid.rows));
  std::vector<std::int32_t> bandOf(static_cast<std::size_t>(grid.rows));
  std::int32_t* rowCounts = grid.rowFirst.data() + 1;
  parallelRows(grid.rows, [&](int first, int last) {
    marchBand(coverage, first, last, rowCounts, bands[first]);
    std::fill(bandOf.begin() + first, bandOf.begin() + last, first);
  });
  for (int i = 0; i < grid.rows; ++i) grid.rowFirst[i + 1] += grid.rowFirst[i];
  const std::size_t total = static_cast<std::size_t>(grid.rowFirst[grid.rows]);
  grid.segments.resize(total);
  grid.segmentColumn.resize(total);
  auto copyRows = [&](int first, int last) {
    for (int i = first; i < last; ++i) {
      const int band = bandOf[i];
      const std::size_t from = static_cast<std::size_t>(grid.rowFirst[i] - grid.rowFirst[band]);
      const std::size_t to = static_cast<std::size_t>(grid.rowFirst[i]);
      const std::size_t n = static_cast<std::size_t>(grid.rowFirst[i + 1] - grid.rowFirst[i]);
      const BandSegment* source = bands[band].segments.data() + from;
      for (std::size_t k = 0; k < n; ++k) {
        grid.segments[to + k] = source[k].segment;
        grid.segmentColumn[to + k] = source[k].column;
      }
    }
  };
  // Starting threads costs more than copying a small outline.
  if (total >= kParallelCopySegments) {
    parallelRows(grid.rows, copyRows);
  } else {
    copyRows(0, grid.rows);
  }
}

void edt1D(const float* f, int n, float* d, std::int32_t* argMin,
           std::vector<std::int32_t>& parabolaIndex, std::vector<float>& boundaries) {
  std::vector<float> heights;
  lowerEnvelope(f, n, d, argMin, parabolaIndex, boundaries, heights);
}

void seedRuns(const std::int32_t* seeds, int count, int n, std::vector<SeedRun>& runs) {
  std::vector<std::int32_t> parabolas;
  std::vector<float> boundaries, heights;
  seedEnvelope(seeds, count, n, runs, parabolas, boundaries, heights);
}

void computeSignedDistance(const ImageF& coverage, std::vector<float>& distance,
                           std::vector<float>& normalX, std::vector<float>& normalY) {
  computeSignedDistance(coverage, distance, normalX, normalY, bestVectorIsa());
}

void computeSignedDistance(const ImageF& coverage, std::vector<float>& distance,
                           std::vector<float>& normalX, std::vector<float>& normalY,
                           VectorIsa isa) {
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

  ColumnSeeds columns;
  columns.pieceRuns.resize(static_cast<std::size_t>(w));
  columns.first.resize(static_cast<std::size_t>(w));
  columns.count.resize(static_cast<std::size_t>(w));
  // The column transform costs the outline's seeds, not the image: below some thousands of
  // segments starting the threads would cost more than the whole pass.
  if (grid.segments.size() >= kParallelColumnSegments) {
    parallelRows(w, [&](int first, int last) { edtColumns(grid, h, first, last, columns); });
  } else {
    edtColumns(grid, h, 0, w, columns);
  }
  const Maps maps{w, h, coverage, grid, columns, distance.data(), normalX.data(), normalY.data()};
  const SegmentTable table = tabulate(grid);
  parallelRows(h, [&](int first, int last) { resolveDistance(maps, table, isa, first, last); });
}
