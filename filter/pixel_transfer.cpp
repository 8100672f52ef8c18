#include "filter/pixel_transfer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "renderer/parallel_rows.h"

namespace {

// Host samples may sit at any byte address (the strides are the host's), so 16-bit samples move
// through memcpy, which compiles to a plain load or store.
struct Sample8 {
  static float read(const std::uint8_t* p) { return *p; }
  static void write(std::uint8_t* p, unsigned v) { *p = static_cast<std::uint8_t>(v); }
};
struct Sample16 {
  static float read(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void write(std::uint8_t* p, unsigned v) {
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
unsigned quantize(float v, float fullScale) {
  const float c = v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
  return static_cast<unsigned>(c * fullScale + 0.5f);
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
  const std::int64_t g = planeOffset(in, 1);
  const std::int64_t b = planeOffset(in, 2);
  const std::int64_t a = planeOffset(in, rows.alphaPlane);
  const bool hasAlpha = rows.alphaPlane >= 0;
  for (int i = first; i < last; ++i) {
    const std::uint8_t* row = rowStart(in, rows.y0 + i) + columnOffset(in, rows.x0);
    float* px = source.pixels.data() + static_cast<std::size_t>(i) * source.width * 4;
    for (int j = 0; j < source.width; ++j, px += 4) {
      const std::uint8_t* p = row + static_cast<std::int64_t>(j) * in.columnBytes;
      px[0] = Sample::read(p) / in.fullScale;
      px[1] = Sample::read(p + g) / in.fullScale;
      px[2] = Sample::read(p + b) / in.fullScale;
      px[3] = hasAlpha ? Sample::read(p + a) / in.fullScale : 1.0f;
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

template <class Sample>
void writeRows(const WriteOutputRows& rows, int first, int last) {
  const HostPixels& out = rows.out;
  const FilterRegion& region = rows.region;
  const OutputSources& from = rows.from;
  const ImageRGBA& rendered = from.rendered;
  const bool draft = from.draftFactor >= 2;
  const std::int64_t g = planeOffset(out, 1);
  const std::int64_t b = planeOffset(out, 2);
  const std::int64_t alpha = planeOffset(out, from.alphaPlane);
  const bool hasAlpha = from.alphaPlane >= 0;
  const float amplitude = kGrainScale * grainAmount(from.grain);
  const unsigned opaqueAlpha = static_cast<unsigned>(out.fullScale + 0.5f);
  const auto renderedAt = [&rendered](int x, int y) {
    return rendered.pixels.data() + (static_cast<std::size_t>(y) * rendered.width + x) * 4;
  };

  for (int oy = region.y0 + first; oy < region.y0 + last; ++oy) {
    const int i = oy - from.y0;
    const Tap ty = draft ? draftTap(i, from.draftFactor, rendered.height) : Tap{i, i, 0};
    std::uint8_t* row = rowStart(out, oy);
    const float* src =
        from.source.pixels.data() + static_cast<std::size_t>(i) * from.source.width * 4;
    const float* cov =
        from.coverage.values.data() + static_cast<std::size_t>(i) * from.coverage.width;
    for (int ox = region.x0; ox < region.x1; ++ox) {
      const int j = ox - from.x0;
      float c[3];
      float a;
      if (!draft) {
        const float* p = renderedAt(j, i);
        c[0] = p[0];
        c[1] = p[1];
        c[2] = p[2];
        a = p[3];
      } else {
        const Tap tx = draftTap(j, from.draftFactor, rendered.width);
        const float* p00 = renderedAt(tx.a, ty.a);
        const float* p10 = renderedAt(tx.b, ty.a);
        const float* p01 = renderedAt(tx.a, ty.b);
        const float* p11 = renderedAt(tx.b, ty.b);
        for (int k = 0; k < 3; ++k) {
          const float top = (p10[k] - p00[k]) * tx.f + p00[k];
          const float bottom = (p11[k] - p01[k]) * tx.f + p01[k];
          c[k] = (bottom - top) * ty.f + top;
        }
        a = cov[j];
      }
      if (amplitude > 0 && a > 0) {
        const float n = grainNoise(static_cast<std::int64_t>(from.docLeft) + ox,
                                   static_cast<std::int64_t>(from.docTop) + oy);
        for (float& v : c) v += amplitude * n;
      }
      const float* s = src + static_cast<std::size_t>(j) * 4;
      if (from.opaque) {
        if (!(a > 0)) {
          c[0] = s[0];
          c[1] = s[1];
          c[2] = s[2];
        }
      } else if (!hasAlpha) {
        for (int k = 0; k < 3; ++k) c[k] = (c[k] - s[k]) * a + s[k];
      }
      std::uint8_t* p = row + columnOffset(out, ox);
      Sample::write(p, quantize(c[0], out.fullScale));
      Sample::write(p + g, quantize(c[1], out.fullScale));
      Sample::write(p + b, quantize(c[2], out.fullScale));
      if (hasAlpha) {
        Sample::write(p + alpha, from.opaque ? opaqueAlpha : quantize(a * s[3], out.fullScale));
      }
    }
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
  const ReadSourceRows rows{in, x0, y0, alphaPlane, source};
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

void clearAlphaOutside(const HostPixels& out, int width, int height, const FilterRegion& work,
                       int alphaPlane) {
  if (alphaPlane < 0) return;
  const std::int64_t alpha = planeOffset(out, alphaPlane);
  const auto clear = [&](std::uint8_t* row, int c) {
    std::uint8_t* p = row + columnOffset(out, c) + alpha;
    if (out.bitDepth == 16) {
      Sample16::write(p, 0);
    } else {
      Sample8::write(p, 0);
    }
  };
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = rowStart(out, r);
    const bool inside = r >= work.y0 && r < work.y1 && work.x0 < work.x1;
    for (int c = 0; c < width; ++c) {
      // Skip the work region's span of this row in one step.
      if (inside && c == work.x0) c = work.x1;
      if (c < width) clear(row, c);
    }
  }
}
