#include "renderer/blur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "renderer/parallel_rows.h"

// A pixel of two channels as one vector, for the passes that work pixel by pixel.
using Float2 = float __attribute__((vector_size(8)));
typedef float Float2Unaligned __attribute__((vector_size(8), aligned(4), may_alias));
template <>
struct Lanes<Float2> {
  using Unaligned = Float2Unaligned;
  static constexpr int kCount = 2;
};

namespace {

// Sigmas beyond this are blurred as this: it keeps the box widths and the reduction factor within
// 32-bit integers (and 3 x wl^2 within 64), and no image a host can hand over (at most 300,000
// pixels a side) is wide enough to tell the difference.
constexpr float kMaxSigma = 1e8f;

// Floats of one row strip in the vertical passes, which walk a strip of adjacent columns down the
// rows: a single column would use 16 bytes of every 64-byte line fetched. The kernel pass's strip
// keeps the rows its taps reach (at most 49 x 512 bytes) in the first-level cache; the box pass
// keeps a running sum per float and copies of 2r + 2 rows (at most 26 x 4 KB in a blur), and reads
// whole 4 KB pages.
constexpr int kKernelStrip = 128;
constexpr int kBoxStrip = 1024;

using Index = std::ptrdiff_t;

Index clampIndex(long long i, int n) {
  return static_cast<Index>(std::min<long long>(std::max<long long>(i, 0), n - 1));
}

Index rowFloats(const ImageRGBA& image) {
  return static_cast<Index>(image.width) * 4;
}
Index rowFloats(const BlurView& image) {
  return static_cast<Index>(image.width) * image.channels;
}

BlurView viewOf(ImageRGBA& image) {
  return BlurView{image.pixels.data(), image.width, image.height, 4};
}

// ---- Kernels, each a template over the vector type (see vector_lanes.h) -----------------------

// out[i] = sum over k of weights[k] * taps[k][i], for i in [0, n): every float accumulates from
// 0 in tap order; lanes run across floats (pixels and channels), never across taps.
template <class V>
[[gnu::always_inline]] inline void weightedSum(const float* const* taps, const float* weights,
                                               int count, Index offset, float* out, Index n) {
  constexpr int kL = Lanes<V>::kCount;
  Index i = 0;
  for (; i + 4 * kL <= n; i += 4 * kL) {
    V a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (int k = 0; k < count; ++k) {
      const float* s = taps[k] + offset + i;
      const float wk = weights[k];
      a0 += wk * VELLIO_VEC(V, s);
      a1 += wk * VELLIO_VEC(V, s + kL);
      a2 += wk * VELLIO_VEC(V, s + 2 * kL);
      a3 += wk * VELLIO_VEC(V, s + 3 * kL);
    }
    VELLIO_VEC(V, out + i) = a0;
    VELLIO_VEC(V, out + i + kL) = a1;
    VELLIO_VEC(V, out + i + 2 * kL) = a2;
    VELLIO_VEC(V, out + i + 3 * kL) = a3;
  }
  for (; i + kL <= n; i += kL) {
    V a = {};
    for (int k = 0; k < count; ++k) a += weights[k] * VELLIO_VEC(V, taps[k] + offset + i);
    VELLIO_VEC(V, out + i) = a;
  }
  for (; i < n; ++i) {
    float a = 0.0f;
    for (int k = 0; k < count; ++k) a += weights[k] * taps[k][offset + i];
    out[i] = a;
  }
}

// sums[i] += add[i] - sub[i] (the difference first); out[i] = scale * sums[i].
template <class V>
[[gnu::always_inline]] inline void slideWindow(float* sums, const float* add, const float* sub,
                                               float scale, float* out, Index n) {
  constexpr int kL = Lanes<V>::kCount;
  Index i = 0;
  for (; i + kL <= n; i += kL) {
    const V s = VELLIO_VEC(V, sums + i) + (VELLIO_VEC(V, add + i) - VELLIO_VEC(V, sub + i));
    VELLIO_VEC(V, sums + i) = s;
    VELLIO_VEC(V, out + i) = scale * s;
  }
  for (; i < n; ++i) {
    sums[i] = sums[i] + (add[i] - sub[i]);
    out[i] = scale * sums[i];
  }
}

// out[i] = (prev[i] + next[i]) * weight + centre * mid[i].
template <class V>
[[gnu::always_inline]] inline void threeTaps(const float* prev, const float* mid, const float* next,
                                             float weight, float centre, float* out, Index n) {
  constexpr int kL = Lanes<V>::kCount;
  Index i = 0;
  for (; i + kL <= n; i += kL) {
    VELLIO_VEC(V, out + i) = (VELLIO_VEC(V, prev + i) + VELLIO_VEC(V, next + i)) * weight +
                             centre * VELLIO_VEC(V, mid + i);
  }
  for (; i < n; ++i) out[i] = (prev[i] + next[i]) * weight + centre * mid[i];
}

// out[i] = (bottom[i] - top[i]) * f + top[i]. The output is a whole image row that is not read
// again here, so where it is aligned it is streamed past the caches: otherwise every line written
// would first be read from memory.
void lerpLines(const float* top, const float* bottom, float f, float* out, Index n) {
  if (reinterpret_cast<std::uintptr_t>(out) % sizeof(Float4) != 0) {
    for (Index i = 0; i < n; ++i) out[i] = (bottom[i] - top[i]) * f + top[i];
    return;
  }
  Index i = 0;
  for (; i + 4 <= n; i += 4) {
    const Float4 t = VELLIO_VEC(Float4, top + i);
    const Float4 v = (VELLIO_VEC(Float4, bottom + i) - t) * f + t;
    streamFloat4(out + i, v);
  }
  for (; i < n; ++i) out[i] = (bottom[i] - top[i]) * f + top[i];
  streamFence();
}

// ---- Passes -------------------------------------------------------------------------------------
//
// The kernel and box passes may write over their own source: along rows they read each row from
// a copy of it, down the columns each strip's rows from a ring of copies of the rows still needed.
// So the in-place blurs need no temporary image: a fresh image-sized buffer per call cost more in
// page faults (first touch of 256 MB at 4096 x 4096) than the whole kernel blur.

// How many rows ahead a vertical pass asks for its strip's next rows. Each row's strip lies on
// another page, where the hardware's prefetcher does not follow; fetched only when needed, every
// row cost a memory latency, and the kernel pass down the columns took 1.7 times as long as the
// pass along the rows (4 to 16 rows ahead all removed the difference).
constexpr int kPrefetchRows = 8;

// Copies of the rows of one column strip that a vertical pass still needs: row y sits in slot
// y % slots, and rows are loaded in order, each exactly once.
struct StripRing {
  float* slots;
  int slotCount;
  Index width;
  int loaded;

  const float* row(Index y) const { return slots + (y % slotCount) * width; }
  void loadThrough(int y, const float* source, Index rowFloats, Index first, int rows) {
    for (; loaded < y; ++loaded) {
      const int next = loaded + 1;
      if (next + kPrefetchRows < rows) {
        const float* ahead = source + (next + kPrefetchRows) * rowFloats + first;
        for (Index i = 0; i < width; i += 16) __builtin_prefetch(ahead + i);
      }
      std::memcpy(slots + (next % slotCount) * width, source + next * rowFloats + first,
                  static_cast<std::size_t>(width) * sizeof(float));
    }
  }
};

// Slots a ring needs for a window of `window` rows: all rows when the image has fewer.
int ringSlots(long long window, int h) {
  return static_cast<int>(std::min<long long>(window, h));
}

struct KernelPass {
  const BlurView& source;
  const BlurView& destination;
  const std::vector<float>& weights;
  int radius;
};

// gaussianLines along rows [first, last): each row is copied with radius clamped pixels on both
// sides, so every tap of a row is a plain offset into that copy.
template <class V>
[[gnu::always_inline]] inline void gaussianRowsAcross(const KernelPass& p, float* padded,
                                                      const float** taps, int first, int last) {
  const int w = p.source.width;
  const int r = p.radius;
  const Index c = p.source.channels;
  const Index n = rowFloats(p.source);
  const std::size_t pixelBytes = static_cast<std::size_t>(c) * sizeof(float);
  for (int y = first; y < last; ++y) {
    const float* row = p.source.data + y * n;
    for (int x = 0; x < r; ++x) std::memcpy(padded + c * x, row, pixelBytes);
    std::memcpy(padded + c * r, row, static_cast<std::size_t>(n) * sizeof(float));
    for (int x = 0; x < r; ++x) {
      std::memcpy(padded + c * (r + w + x), row + c * (w - 1), pixelBytes);
    }
    weightedSum<V>(taps, p.weights.data(), 2 * r + 1, 0, p.destination.data + y * n, n);
  }
}

// gaussianLines along the columns [first, last), strip by strip down all rows: each destination
// row of a strip from the clamped rows above and below it.
template <class V>
[[gnu::always_inline]] inline void gaussianColumns(const KernelPass& p, float* ringMemory,
                                                   const float** taps, int first, int last) {
  const int h = p.source.height;
  const int r = p.radius;
  const Index c = p.source.channels;
  const Index n = rowFloats(p.source);
  const int slots = ringSlots(2LL * r + 1, h);
  for (Index s0 = c * first; s0 < c * last; s0 += kKernelStrip) {
    StripRing ring{ringMemory, slots, std::min<Index>(kKernelStrip, c * last - s0), -1};
    for (int y = 0; y < h; ++y) {
      ring.loadThrough(std::min(y + r, h - 1), p.source.data, n, s0, h);
      if (y == 0) {
        for (int k = 0; k <= 2 * r; ++k) taps[k] = ring.row(clampIndex(k - r, h));
      } else {
        // Row y's taps are row y - 1's moved up by one, clamped rows included, plus one new row:
        // no clamp and ring division for each of them.
        std::memmove(taps, taps + 1, static_cast<std::size_t>(2 * r) * sizeof(*taps));
        taps[2 * r] = ring.row(clampIndex(y + r, h));
      }
      weightedSum<V>(taps, p.weights.data(), 2 * r + 1, 0, p.destination.data + y * n + s0,
                     ring.width);
    }
  }
}

void gaussianAcrossBase(const KernelPass& p, float* padded, const float** taps, int first,
                        int last) {
  gaussianRowsAcross<Float4>(p, padded, taps, first, last);
}
VELLIO_AVX2 void gaussianAcrossAvx2(const KernelPass& p, float* padded, const float** taps,
                                    int first, int last) {
  gaussianRowsAcross<Float8>(p, padded, taps, first, last);
}
void gaussianColumnsBase(const KernelPass& p, float* ring, const float** taps, int first,
                         int last) {
  gaussianColumns<Float4>(p, ring, taps, first, last);
}
VELLIO_AVX2 void gaussianColumnsAvx2(const KernelPass& p, float* ring, const float** taps,
                                     int first, int last) {
  gaussianColumns<Float8>(p, ring, taps, first, last);
}

void gaussianPass(const KernelPass& p, bool horizontal, VectorIsa isa) {
  const bool wide = isa == VectorIsa::kAvx2;
  const int taps = 2 * p.radius + 1;
  if (horizontal) {
    parallelRows(p.source.height, [&](int first, int last) {
      const int c = p.source.channels;
      std::vector<float> padded((static_cast<std::size_t>(p.source.width) + 2 * p.radius) * c);
      std::vector<const float*> tapRows(static_cast<std::size_t>(taps));
      for (int k = 0; k < taps; ++k) tapRows[k] = padded.data() + c * k;
      (wide ? gaussianAcrossAvx2 : gaussianAcrossBase)(p, padded.data(), tapRows.data(), first,
                                                       last);
    });
    return;
  }
  parallelRows(p.source.width, [&](int first, int last) {
    std::vector<float> ring(static_cast<std::size_t>(ringSlots(taps, p.source.height)) *
                            kKernelStrip);
    std::vector<const float*> tapRows(static_cast<std::size_t>(taps));
    (wide ? gaussianColumnsAvx2 : gaussianColumnsBase)(p, ring.data(), tapRows.data(), first, last);
  });
}

// Weights of the kernel method: exp(-d^2 / (2 sigma^2)) for d = -radius..radius, divided by their
// sum accumulated in index order.
std::vector<float> gaussianWeights(float sigma, int radius) {
  std::vector<float> weights(static_cast<std::size_t>(2 * radius + 1));
  float sum = 0.0f;
  for (int k = 0; k <= 2 * radius; ++k) {
    const float d = static_cast<float>(k - radius);
    weights[k] = std::exp(((d * -0.5f) * d) / (sigma * sigma));
    sum += weights[k];
  }
  for (float& weight : weights) weight /= sum;
  return weights;
}

// boxBlurLines along rows [first, last): one running sum per channel, carried across the whole
// row, read from a copy of the row. P is one pixel's channels as a vector.
template <class P>
void boxRows(const BlurView& source, const BlurView& destination, int radius, float scale,
             float* line, int first, int last) {
  constexpr int kC = Lanes<P>::kCount;
  const int w = source.width;
  const Index n = rowFloats(source);
  auto at = [&](long long x) { return line + kC * clampIndex(x, w); };
  for (int y = first; y < last; ++y) {
    std::memcpy(line, source.data + y * n, static_cast<std::size_t>(n) * sizeof(float));
    float* out = destination.data + y * n;
    P sum = VELLIO_VEC(P, at(-static_cast<long long>(radius) - 1));
    for (long long x = -radius; x < radius; ++x) sum += VELLIO_VEC(P, at(x));
    for (int x = 0; x < w; ++x) {
      sum = sum + (VELLIO_VEC(P, at(static_cast<long long>(x) + radius)) -
                   VELLIO_VEC(P, at(static_cast<long long>(x) - radius - 1)));
      VELLIO_VEC(P, out + kC * x) = scale * sum;
    }
  }
}

// boxBlurLines along the columns [first, last): strip by strip, one running sum per float of the
// strip, carried down all rows.
template <class V>
[[gnu::always_inline]] inline void boxColumns(const BlurView& source, const BlurView& destination,
                                              int radius, float scale, float* sums,
                                              float* ringMemory, int first, int last) {
  const int h = source.height;
  const Index c = source.channels;
  const Index n = rowFloats(source);
  const long long r = radius;
  const int slots = ringSlots(2 * r + 2, h);
  float* dst = destination.data;
  for (Index s0 = c * first; s0 < c * last; s0 += kBoxStrip) {
    StripRing ring{ringMemory, slots, std::min<Index>(kBoxStrip, c * last - s0), -1};
    const Index width = ring.width;
    ring.loadThrough(static_cast<int>(std::min<long long>(std::max<long long>(r - 1, 0), h - 1)),
                     source.data, n, s0, h);
    std::memcpy(sums, ring.row(clampIndex(-r - 1, h)),
                static_cast<std::size_t>(width) * sizeof(float));
    for (long long y = -r; y < r; ++y) {
      const float* add = ring.row(clampIndex(y, h));
      for (Index i = 0; i < width; ++i) sums[i] += add[i];
    }
    for (int y = 0; y < h; ++y) {
      ring.loadThrough(static_cast<int>(std::min<long long>(y + r, h - 1)), source.data, n, s0, h);
      slideWindow<V>(sums, ring.row(clampIndex(y + r, h)), ring.row(clampIndex(y - r - 1, h)),
                     scale, dst + y * n + s0, width);
    }
  }
}

void boxColumnsBase(const BlurView& source, const BlurView& destination, int radius, float scale,
                    float* sums, float* ring, int first, int last) {
  boxColumns<Float4>(source, destination, radius, scale, sums, ring, first, last);
}
VELLIO_AVX2 void boxColumnsAvx2(const BlurView& source, const BlurView& destination, int radius,
                                float scale, float* sums, float* ring, int first, int last) {
  boxColumns<Float8>(source, destination, radius, scale, sums, ring, first, last);
}

// One box pass; source and destination may be the same image.
void boxPass(const BlurView& source, const BlurView& destination, int radius, bool horizontal,
             VectorIsa isa) {
  const float scale = 1.0f / static_cast<float>(2LL * radius + 1);
  if (horizontal) {
    parallelRows(source.height, [&](int first, int last) {
      std::vector<float> line(static_cast<std::size_t>(rowFloats(source)));
      (source.channels == 2 ? boxRows<Float2> : boxRows<Float4>)(source, destination, radius, scale,
                                                                 line.data(), first, last);
    });
    return;
  }
  const bool wide = isa == VectorIsa::kAvx2;
  parallelRows(source.width, [&](int first, int last) {
    std::vector<float> sums(kBoxStrip);
    std::vector<float> ring(static_cast<std::size_t>(ringSlots(2LL * radius + 2, source.height)) *
                            kBoxStrip);
    (wide ? boxColumnsAvx2 : boxColumnsBase)(source, destination, radius, scale, sums.data(),
                                             ring.data(), first, last);
  });
}

// threeTapLines over rows [first, last), along rows or columns.
template <class V>
[[gnu::always_inline]] inline void threeTapRows(const ImageRGBA& source, ImageRGBA& destination,
                                                float weight, float centre, bool horizontal,
                                                int first, int last) {
  const int w = source.width;
  const int h = source.height;
  const Index n = rowFloats(source);
  for (int y = first; y < last; ++y) {
    const float* mid = source.pixels.data() + y * n;
    float* out = destination.pixels.data() + y * n;
    if (!horizontal) {
      threeTaps<V>(source.pixels.data() + std::max(y - 1, 0) * n, mid,
                   source.pixels.data() + std::min(y + 1, h - 1) * n, weight, centre, out, n);
      continue;
    }
    // The first and last pixels have a clamped neighbour; between them the neighbours are the
    // floats 4 before and 4 after.
    threeTaps<V>(mid, mid, mid + 4 * std::min(1, w - 1), weight, centre, out, 4);
    if (w > 1) {
      threeTaps<V>(mid + 4 * (w - 2), mid + 4 * (w - 1), mid + 4 * (w - 1), weight, centre,
                   out + 4 * (w - 1), 4);
    }
    if (w > 2) threeTaps<V>(mid, mid + 4, mid + 8, weight, centre, out + 4, n - 8);
  }
}

void threeTapBase(const ImageRGBA& source, ImageRGBA& destination, float weight, float centre,
                  bool horizontal, int first, int last) {
  threeTapRows<Float4>(source, destination, weight, centre, horizontal, first, last);
}
VELLIO_AVX2 void threeTapAvx2(const ImageRGBA& source, ImageRGBA& destination, float weight,
                              float centre, bool horizontal, int first, int last) {
  threeTapRows<Float8>(source, destination, weight, centre, horizontal, first, last);
}

// downsampleBox over rows [first, last) of the small image: each block summed row by row, left
// to right, from 0, then divided by its pixel count. P is one pixel's channels as a vector.
template <class P>
void downsampleBox(const BlurView& image, int factor, const BlurView& small, float* sums, int first,
                   int last) {
  constexpr int kC = Lanes<P>::kCount;
  const int w = image.width;
  const int h = image.height;
  const Index n = rowFloats(image);
  for (int i = first; i < last; ++i) {
    const int y0 = i * factor;
    const int y1 = std::min(y0 + factor, h);
    std::fill(sums, sums + kC * static_cast<Index>(small.width), 0.0f);
    for (int y = y0; y < y1; ++y) {
      const float* row = image.data + y * n;
      for (int j = 0; j < small.width; ++j) {
        const int x1 = std::min((j + 1) * factor, w);
        P sum = VELLIO_VEC(P, sums + kC * j);
        for (int x = j * factor; x < x1; ++x) sum += VELLIO_VEC(P, row + kC * x);
        VELLIO_VEC(P, sums + kC * j) = sum;
      }
    }
    float* out = small.data + static_cast<Index>(i) * rowFloats(small);
    for (int j = 0; j < small.width; ++j) {
      const long long count =
          static_cast<long long>(y1 - y0) * (std::min((j + 1) * factor, w) - j * factor);
      VELLIO_VEC(P, out + kC * j) = VELLIO_VEC(P, sums + kC * j) / static_cast<float>(count);
    }
  }
}

// The reduction into `small`, which has ceil(w / factor) x ceil(h / factor) pixels.
void reduceInto(const BlurView& image, int factor, const BlurView& small) {
  parallelRows(small.height, [&](int first, int last) {
    std::vector<float> sums(static_cast<std::size_t>(rowFloats(small)));
    (image.channels == 2 ? downsampleBox<Float2> : downsampleBox<Float4>)(image, factor, small,
                                                                          sums.data(), first, last);
  });
}

// Where pixel centre c of the full image falls on the small grid: the two neighbouring cells and
// the share of the second.
struct GridTap {
  int i0, i1;
  float f;
};
GridTap gridTap(int c, int factor, int cells) {
  const float g = std::clamp((static_cast<float>(c) + 0.5f) / static_cast<float>(factor) - 0.5f,
                             0.0f, static_cast<float>(cells - 1));
  const int i0 = static_cast<int>(g);
  return GridTap{i0, std::min(i0 + 1, cells - 1), g - static_cast<float>(i0)};
}

// One row of the small image interpolated across to the full width.
template <class P>
void interpolateAcross(const float* smallRow, const std::vector<GridTap>& columns, float* out) {
  constexpr int kC = Lanes<P>::kCount;
  for (std::size_t x = 0; x < columns.size(); ++x) {
    const P a = VELLIO_VEC(P, smallRow + kC * columns[x].i0);
    const P b = VELLIO_VEC(P, smallRow + kC * columns[x].i1);
    VELLIO_VEC(P, out + kC * x) = (b - a) * columns[x].f + a;
  }
}

struct Enlargement {
  const BlurView& small;
  const BlurView& image;
  int factor;
  const std::vector<GridTap>& columns;
};

// upsampleBilinear over rows [first, last) of the full image. A small row interpolated across is
// the same for every image row that reads it, so each is made once per run of such rows.
template <class P>
void upsampleBilinear(const Enlargement& e, float* top, float* bottom, int first, int last) {
  const Index n = rowFloats(e.image);
  const Index smallRow = rowFloats(e.small);
  int topRow = -1;
  int bottomRow = -1;
  for (int y = first; y < last; ++y) {
    const GridTap t = gridTap(y, e.factor, e.small.height);
    if (t.i0 != topRow) {
      if (t.i0 == bottomRow) {
        std::swap(top, bottom);
        bottomRow = -1;
      } else {
        interpolateAcross<P>(e.small.data + t.i0 * smallRow, e.columns, top);
      }
      topRow = t.i0;
    }
    if (t.i1 != bottomRow) {
      interpolateAcross<P>(e.small.data + t.i1 * smallRow, e.columns, bottom);
      bottomRow = t.i1;
    }
    lerpLines(top, bottom, t.f, e.image.data + y * n, n);
  }
}

}  // namespace

BoxWidths boxBlurWidths(float sigma) {
  // Below 0 (or NaN) the widths of sigma 0; above kMaxSigma those of kMaxSigma.
  sigma = sigma >= 0.0f ? std::min(sigma, kMaxSigma) : 0.0f;
  const float twelveSigma2 = 12.0f * sigma * sigma;
  const float ideal = std::sqrt(twelveSigma2 / 3.0f + 1.0f);
  std::int64_t wl = static_cast<std::int64_t>(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const float q =
      (((twelveSigma2 - static_cast<float>(3 * wl * wl)) - static_cast<float>(12 * wl)) - 9.0f) /
      static_cast<float>(-4 * wl - 4);
  const long m = std::lround(q);
  BoxWidths widths{};
  for (int i = 0; i < 3; ++i) widths[i] = static_cast<int>(i < m ? wl : wl + 2);
  return widths;
}

ImageRGBA boxReduce(const ImageRGBA& image, int factor) {
  // A factor below 1 has no blocks; 1 keeps every pixel.
  factor = std::max(factor, 1);
  ImageRGBA small((image.width + factor - 1) / factor, (image.height + factor - 1) / factor);
  // Only read through the view.
  const BlurView from{const_cast<float*>(image.pixels.data()), image.width, image.height, 4};
  reduceInto(from, factor, viewOf(small));
  return small;
}

int reductionFactor(float sigma) {
  if (!(sigma > 0.0f)) return 0;  // nothing to reduce for (and NaN has no factor)
  return static_cast<int>(0.25f * std::min(sigma, kMaxSigma));
}

float reducedSigma(float sigma, int factor) {
  const float m = static_cast<float>(factor);
  const float correction = m * m / 6.0f + (m * m - 1.0f) / 12.0f;
  return std::sqrt(std::max(sigma * sigma - correction, 0.25f)) / m;
}

void threeTapPass(const ImageRGBA& source, ImageRGBA& destination, float weight, bool horizontal,
                  VectorIsa isa) {
  // The pass reads neighbours from its source, so a destination that is the source reads a copy.
  if (&source == &destination) {
    const ImageRGBA copy = source;
    threeTapPass(copy, destination, weight, horizontal, isa);
    return;
  }
  ensureSize(destination, source.width, source.height);
  if (source.pixels.empty()) return;  // a row or column of no pixels has nothing to filter
  const float centre = 1.0f - (weight + weight);
  const bool wide = isa == VectorIsa::kAvx2;
  parallelRows(source.height, [&](int first, int last) {
    (wide ? threeTapAvx2 : threeTapBase)(source, destination, weight, centre, horizontal, first,
                                         last);
  });
}

void threeTapPass(const ImageRGBA& source, ImageRGBA& destination, float weight, bool horizontal) {
  threeTapPass(source, destination, weight, horizontal, bestVectorIsa());
}

void boxBlurPass(const ImageRGBA& source, ImageRGBA& destination, int radius, bool horizontal,
                 VectorIsa isa) {
  // A negative radius has no window; the narrowest one is a single sample.
  radius = std::max(radius, 0);
  if (&source != &destination) ensureSize(destination, source.width, source.height);
  if (source.pixels.empty()) return;  // a row or column of no pixels has nothing to filter
  const BlurView from{const_cast<float*>(source.pixels.data()), source.width, source.height, 4};
  boxPass(from, viewOf(destination), radius, horizontal, isa);
}

void boxBlurPass(const ImageRGBA& source, ImageRGBA& destination, int radius, bool horizontal) {
  boxBlurPass(source, destination, radius, horizontal, bestVectorIsa());
}

void gaussianBlurDirect(BlurView image, float sigma, VectorIsa isa) {
  // No blur for sigma 0, below or NaN, nor for an image without pixels; a sigma whose square
  // vanishes in float is a kernel of one tap, the identity.
  if (!(sigma > 0.0f) || !(sigma * sigma > 0.0f) || image.width <= 0 || image.height <= 0) return;
  sigma = std::min(sigma, kMaxSigma);
  if (sigma <= kKernelMaxSigma) {
    const int radius = static_cast<int>(std::ceil(3.0f * sigma));
    const std::vector<float> weights = gaussianWeights(sigma, radius);
    const KernelPass pass{image, image, weights, radius};
    gaussianPass(pass, true, isa);
    gaussianPass(pass, false, isa);
    return;
  }
  for (const int width : boxBlurWidths(sigma)) {
    const int radius = (width - 1) / 2;
    boxPass(image, image, radius, true, isa);
    boxPass(image, image, radius, false, isa);
  }
}

void gaussianBlurDirect(ImageRGBA& image, float sigma, VectorIsa isa) {
  gaussianBlurDirect(viewOf(image), sigma, isa);
}

void gaussianBlurDirect(ImageRGBA& image, float sigma) {
  gaussianBlurDirect(image, sigma, bestVectorIsa());
}

void gaussianBlur(BlurView image, float sigma, VectorIsa isa) {
  if (!(sigma > 0.0f) || image.width <= 0 || image.height <= 0) return;
  sigma = std::min(sigma, kMaxSigma);
  if (sigma <= kBoxMaxSigma) {
    gaussianBlurDirect(image, sigma, isa);
    return;
  }
  const int factor = reductionFactor(sigma);
  const int smallWidth = (image.width + factor - 1) / factor;
  const int smallHeight = (image.height + factor - 1) / factor;
  std::vector<float> smallValues(static_cast<std::size_t>(smallWidth) * smallHeight *
                                 image.channels);
  const BlurView small{smallValues.data(), smallWidth, smallHeight, image.channels};
  reduceInto(image, factor, small);
  gaussianBlurDirect(small, reducedSigma(sigma, factor), isa);

  std::vector<GridTap> columns(static_cast<std::size_t>(image.width));
  for (int x = 0; x < image.width; ++x) columns[x] = gridTap(x, factor, small.width);
  const Enlargement enlargement{small, image, factor, columns};
  parallelRows(image.height, [&](int first, int last) {
    std::vector<float> lines(static_cast<std::size_t>(rowFloats(image)) * 2);
    (image.channels == 2 ? upsampleBilinear<Float2>
                         : upsampleBilinear<Float4>)(enlargement, lines.data(),
                                                     lines.data() + rowFloats(image), first, last);
  });
}

void gaussianBlur(BlurView image, float sigma) {
  gaussianBlur(image, sigma, bestVectorIsa());
}

void gaussianBlur(ImageRGBA& image, float sigma, VectorIsa isa) {
  gaussianBlur(viewOf(image), sigma, isa);
}

void gaussianBlur(ImageRGBA& image, float sigma) {
  gaussianBlur(image, sigma, bestVectorIsa());
}
