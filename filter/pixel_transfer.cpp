#include "filter/pixel_transfer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "renderer/parallel_rows.h"

namespace {

// Host samples may sit at any byte address (the strides are the host's), so 16-bit samples move
// through memcpy, which compiles to a plain load or store.
struct Sample8 {
  static unsigned read(const std::uint8_t* p) { return *p; }
  static void write(std::uint8_t* p, std::int32_t v) { *p = static_cast<std::uint8_t>(v); }
};
struct Sample16 {
  static unsigned read(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void write(std::uint8_t* p, std::int32_t v) {
    const auto s = static_cast<std::uint16_t>(v);
    std::memcpy(p, &s, sizeof s);
  }
};

// Start of filter row r in the buffer, at the buffer's first column.
std::uint8_t* rowStart(const HostPixels& view, int r) {
  return view.data + static_cast<std::int64_t>(r - view.originY) * view.rowBytes;
}
std::int64_t columnOffset(const HostPixels& view, int c) {
  return static_cast<std::int64_t>(c - view.originX) * view.columnBytes;
}
std::int64_t planeOffset(const HostPixels& view, int p) {
  return static_cast<std::int64_t>(p) * view.planeBytes;
}

// 0..1 with NaN going to 0, scaled and rounded half up: the stored sample.
std::int32_t quantize(float v, float fullScale) {
  const float low = v > 0 ? v : 0.0f;
  const float c = low < 1 ? low : 1.0f;
  return static_cast<std::int32_t>(c * fullScale + 0.5f);
}

// The grain parameter (0..100) as a share 0..1, held there in double; NaN counts as 0.
float grainAmount(double grain) {
  double c = grain / 100;
  if (!(c >= 0)) c = 0;
  if (c > 1) c = 1;
  return static_cast<float>(c);
}

template <class Sample>
void readRows(const ReadSourceRows& rows, int first, int last) {
  const HostPixels& in = rows.in;
  ImageRGBA& source = rows.source;
  const float* value = rows.values;
  const std::int64_t g = planeOffset(in, 1);
  const std::int64_t b = planeOffset(in, 2);
  const std::int64_t a = planeOffset(in, rows.alphaPlane);
  const bool hasAlpha = rows.alphaPlane >= 0;
  for (int i = first; i < last; ++i) {
    const std::uint8_t* p = rowStart(in, rows.y0 + i) + columnOffset(in, rows.x0);
    float* px = source.pixels.data() + static_cast<std::size_t>(i) * source.width * 4;
    for (int j = 0; j < source.width; ++j, px += 4, p += in.columnBytes) {
      px[0] = value[Sample::read(p)];
      px[1] = value[Sample::read(p + g)];
      px[2] = value[Sample::read(p + b)];
      px[3] = hasAlpha ? value[Sample::read(p + a)] : 1.0f;
    }
  }
}

// The box mean of one draft pixel, channel by channel: the block summed in float, row by row and
// left to right, divided by the block's pixel count.
template <int kChannels>
void reduceRows(const float* source, int width, int height, int factor, float* draft, int draftW,
                int first, int last) {
  for (int r = first; r < last; ++r) {
    const int rowEnd = std::min((r + 1) * factor, height);
    for (int c = 0; c < draftW; ++c) {
      const int colEnd = std::min((c + 1) * factor, width);
      std::array<float, kChannels> sum{};
      for (int y = r * factor; y < rowEnd; ++y) {
        const float* p = source + (static_cast<std::size_t>(y) * width + c * factor) * kChannels;
        for (int x = c * factor; x < colEnd; ++x, p += kChannels) {
          for (int k = 0; k < kChannels; ++k) sum[k] += p[k];
        }
      }
      const auto count = static_cast<float>((rowEnd - r * factor) * (colEnd - c * factor));
      float* d = draft + (static_cast<std::size_t>(r) * draftW + c) * kChannels;
      for (int k = 0; k < kChannels; ++k) d[k] = sum[k] / count;
    }
  }
}

int reducedSize(int size, int factor) {
  return (size + factor - 1) / factor;
}

// The draft render's cell and weight for a work column or row: the pixel centre mapped into the
// draft grid, held inside it, so the edges repeat the last draft pixel.
struct Tap {
  int a, b;  // neighbouring draft pixels, b = a + 1 except at the far edge
  float f;   // weight of b
};

Tap draftTap(int index, int factor, int size) {
  float u = (static_cast<float>(index) + 0.5f) / static_cast<float>(factor) - 0.5f;
  if (!(u >= 0)) u = 0;
  const auto last = static_cast<float>(size - 1);
  if (!(u < last)) u = last;
  const int a = static_cast<int>(u);
  return {a, std::min(a + 1, size - 1), u - static_cast<float>(a)};
}

enum class Mode { kOpaque, kComposite, kStraight };

// One output row: each pixel's colour and alpha from the render (or the draft render), grain,
// the output mode, then its samples through the buffer's strides.
template <class Sample, Mode kMode, bool kDraft>
void writeRow(const WriteOutputRows& rows, int oy, float amplitude) {
  const HostPixels& out = rows.out;
  const FilterRegion& region = rows.region;
  const OutputSources& from = rows.from;
  const ImageRGBA& rendered = from.rendered;
  const int i = oy - from.y0;
  const int j0 = region.x0 - from.x0;
  const int count = region.x1 - region.x0;
  const float* src =
      from.source.pixels.data() + (static_cast<std::size_t>(i) * from.source.width + j0) * 4;
  const float* cov =
      from.coverage.values.data() + static_cast<std::size_t>(i) * from.coverage.width + j0;
  // Full size: the render's own row. Draft: the two draft rows the row's centre falls between.
  const Tap ty = kDraft ? draftTap(i, from.draftFactor, rendered.height) : Tap{i, i, 0};
  const float* top = rendered.pixels.data() + static_cast<std::size_t>(ty.a) * rendered.width * 4;
  const float* bottom =
      rendered.pixels.data() + static_cast<std::size_t>(ty.b) * rendered.width * 4;
  const std::int64_t docY = static_cast<std::int64_t>(from.docTop) + oy;
  const std::int64_t docX = static_cast<std::int64_t>(from.docLeft) + region.x0;
  const std::int64_t g = planeOffset(out, 1);
  const std::int64_t b = planeOffset(out, 2);
  const std::int64_t alpha = planeOffset(out, from.alphaPlane);
  const bool hasAlpha = from.alphaPlane >= 0;
  const float scale = out.fullScale;
  std::uint8_t* p = rowStart(out, oy) + columnOffset(out, region.x0);

  for (int k = 0; k < count; ++k, p += out.columnBytes) {
    float c[3];
    float a;
    if constexpr (kDraft) {
      const Tap tx = draftTap(j0 + k, from.draftFactor, rendered.width);
      const float* p00 = top + tx.a * 4;
      const float* p10 = top + tx.b * 4;
      const float* p01 = bottom + tx.a * 4;
      const float* p11 = bottom + tx.b * 4;
      for (int n = 0; n < 3; ++n) {
        const float t = (p10[n] - p00[n]) * tx.f + p00[n];
        const float u = (p11[n] - p01[n]) * tx.f + p01[n];
        c[n] = (u - t) * ty.f + t;
      }
      a = cov[k];  // the full-size coverage, not the draft's alpha
    } else {
      const float* r = top + static_cast<std::size_t>(j0 + k) * 4;
      c[0] = r[0];
      c[1] = r[1];
      c[2] = r[2];
      a = r[3];
    }
    if (amplitude > 0 && a > 0) {  // transparent pixels stay exact
      const float n = grainNoise(docX + k, docY);
      for (float& v : c) v += amplitude * n;
    }
    const float* s = src + static_cast<std::size_t>(k) * 4;
    float stored = 0;
    if constexpr (kMode == Mode::kOpaque) {
      if (!(a > 0)) {
        c[0] = s[0];
        c[1] = s[1];
        c[2] = s[2];
      }
      stored = 1;  // the integer part of fullScale + 0.5
    } else if constexpr (kMode == Mode::kComposite) {
      for (int n = 0; n < 3; ++n) c[n] = (c[n] - s[n]) * a + s[n];
    } else {
      stored = a * s[3];
    }
    Sample::write(p, quantize(c[0], scale));
    Sample::write(p + g, quantize(c[1], scale));
    Sample::write(p + b, quantize(c[2], scale));
    if (kMode != Mode::kComposite && hasAlpha) Sample::write(p + alpha, quantize(stored, scale));
  }
}

template <class Sample, Mode kMode>
void writeRows(const WriteOutputRows& rows, int first, int last) {
  const float amplitude = kGrainScale * grainAmount(rows.from.grain);
  for (int oy = rows.region.y0 + first; oy < rows.region.y0 + last; ++oy) {
    if (rows.from.draftFactor >= 2) {
      writeRow<Sample, kMode, true>(rows, oy, amplitude);
    } else {
      writeRow<Sample, kMode, false>(rows, oy, amplitude);
    }
  }
}

template <class Sample>
void writeRows(const WriteOutputRows& rows, int first, int last) {
  if (rows.from.opaque) {
    writeRows<Sample, Mode::kOpaque>(rows, first, last);
  } else if (rows.from.alphaPlane < 0) {
    writeRows<Sample, Mode::kComposite>(rows, first, last);
  } else {
    writeRows<Sample, Mode::kStraight>(rows, first, last);
  }
}

}  // namespace

float grainNoise(std::int64_t x, std::int64_t y) {
  // Constants of a common integer hash for 2-D lattice noise (27D4EB2F, 165667B1, 4BF19F61).
  std::uint32_t h =
      static_cast<std::uint32_t>(y) * 668265263u + static_cast<std::uint32_t>(x) * 374761393u;
  h = h ^ (h >> 13);
  h = h * 1274126177u;
  return static_cast<float>((h & 0xffffu) ^ (h >> 16)) / 65535.0f - 0.5f;
}

void readSource(const HostPixels& in, int x0, int y0, int alphaPlane, ImageRGBA& source) {
  // Every sample's float, divided once here instead of once per pixel: the same quotients, and
  // the division was most of the pass's time.
  std::vector<float> values(in.bitDepth == 16 ? 65536 : 256);
  for (std::size_t v = 0; v < values.size(); ++v) {
    values[v] = static_cast<float>(v) / in.fullScale;
  }
  const ReadSourceRows rows{in, x0, y0, alphaPlane, source, values.data()};
  parallelRows(source.height, rows);
}

void ReadSourceRows::operator()(int first, int last) const {
  if (in.bitDepth == 16) {
    readRows<Sample16>(*this, first, last);
  } else {
    readRows<Sample8>(*this, first, last);
  }
}

void downsampleSource(const ImageRGBA& source, int factor, ImageRGBA& draft) {
  ensureSize(draft, reducedSize(source.width, factor), reducedSize(source.height, factor));
  parallelRows(draft.height, [&](int first, int last) {
    reduceRows<4>(source.pixels.data(), source.width, source.height, factor, draft.pixels.data(),
                  draft.width, first, last);
  });
}

void downsampleCoverage(const ImageF& coverage, int factor, ImageF& draft) {
  ensureSize(draft, reducedSize(coverage.width, factor), reducedSize(coverage.height, factor));
  parallelRows(draft.height, [&](int first, int last) {
    reduceRows<1>(coverage.values.data(), coverage.width, coverage.height, factor,
                  draft.values.data(), draft.width, first, last);
  });
}

void writeOutput(const HostPixels& out, const FilterRegion& region, const OutputSources& from) {
  // An empty region writes nothing; its row count must not go negative either.
  if (region.empty()) return;
  const WriteOutputRows rows{out, region, from};
  parallelRows(region.y1 - region.y0, rows);
}

void WriteOutputRows::operator()(int first, int last) const {
  if (out.bitDepth == 16) {
    writeRows<Sample16>(*this, first, last);
  } else {
    writeRows<Sample8>(*this, first, last);
  }
}

namespace {

// Zeroes plane `alpha` of `count` pixels from p on.
template <class Sample>
void clearSpan(std::uint8_t* p, int count, std::int32_t columnBytes) {
  for (int k = 0; k < count; ++k, p += columnBytes) Sample::write(p, 0);
}

template <class Sample>
void clearRows(const HostPixels& out, int width, int height, const FilterRegion& work,
               int alphaPlane) {
  const std::int64_t alpha = planeOffset(out, alphaPlane);
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = rowStart(out, r) + columnOffset(out, 0) + alpha;
    if (work.empty() || r < work.y0 || r >= work.y1) {
      clearSpan<Sample>(row, width, out.columnBytes);
    } else {
      // Left and right of the work region's span of this row.
      clearSpan<Sample>(row, work.x0, out.columnBytes);
      if (work.x1 < width) {
        clearSpan<Sample>(row + (columnOffset(out, work.x1) - columnOffset(out, 0)),
                          width - work.x1, out.columnBytes);
      }
    }
  }
}

}  // namespace

void clearAlphaOutside(const HostPixels& out, int width, int height, const FilterRegion& work,
                       int alphaPlane) {
  if (alphaPlane < 0) return;
  if (out.bitDepth == 16) {
    clearRows<Sample16>(out, width, height, work, alphaPlane);
  } else {
    clearRows<Sample8>(out, width, height, work, alphaPlane);
  }
}
