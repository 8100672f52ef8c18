#include "renderer/render.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/blur.h"
#include "renderer/distance.h"
#include "renderer/drop_shadow.h"
#include "renderer/parallel_rows.h"
#include "renderer/pow_lanes.h"
#include "renderer/shading.h"
#include "renderer/vector_lanes.h"

namespace {

// Largest distance in the field, 0 when none is above 0. Maxima are exact in any order, so the
// rows are scanned in parallel and their maxima combined afterwards.
float largestDistance(const std::vector<float>& distance, int width, int height) {
  std::vector<float> rowMax(static_cast<std::size_t>(height));
  parallelRows(height, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const float* row = distance.data() + static_cast<std::size_t>(y) * width;
      float m = 0;
      for (int x = 0; x < width; ++x) m = row[x] > m ? row[x] : m;
      rowMax[static_cast<std::size_t>(y)] = m;
    }
  });
  float m = 0;
  for (const float v : rowMax) m = v > m ? v : m;
  return m;
}

// Copies of source-sized data go into the cache's existing buffers, row ranges side by side: a
// copy on one thread into fresh memory cost as much as the passes that follow it.
void copyRows(const float* from, float* to, std::size_t rowFloats, int rows) {
  parallelRows(rows, [&](int first, int last) {
    std::memcpy(to + static_cast<std::size_t>(first) * rowFloats,
                from + static_cast<std::size_t>(first) * rowFloats,
                static_cast<std::size_t>(last - first) * rowFloats * sizeof(float));
  });
}

// Makes `to` hold `count` floats, keeping its memory when that is large enough; the values are
// left to the caller to overwrite.
void fitCount(std::vector<float>& to, std::size_t count) {
  if (to.size() == count) return;
  if (count > to.capacity()) to = std::vector<float>();  // no old values carried into the new
  to.resize(count);
}

void copyPlane(const std::vector<float>& from, std::vector<float>& to, int w, int h) {
  fitCount(to, from.size());
  copyRows(from.data(), to.data(), static_cast<std::size_t>(w), h);
}

void copyImage(const ImageRGBA& from, ImageRGBA& to) {
  if (to.pixels.size() != from.pixels.size()) {
    // 0 x 0 until the buffer has its new size, so that a failed allocation leaves a valid image.
    to.width = 0;
    to.height = 0;
    fitCount(to.pixels, from.pixels.size());
  }
  to.width = from.width;
  to.height = from.height;
  copyRows(from.pixels.data(), to.pixels.data(), static_cast<std::size_t>(from.width) * 4,
           from.height);
}

// Lowest power of two that divides the finite a >= 0, at most 0.5 (0.5 for a zero).
double lowestUnit(double a) {
  if (a == 0) return 0.5;
  int exponent = 0;
  const double fraction = std::frexp(a, &exponent);  // a = fraction * 2^exponent
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  return std::min(0.5, std::ldexp(1.0, exponent - 53 + std::countr_zero(significand)));
}

// Adds the n terms of a run that are all positive multiples of 0.5 with the total
// twiceTotal / 2, as the additions one by one would, and true; false (nothing added) when
// some addition of the one-by-one sequence could round. With q the lowest unit of the sum and
// no more than 0.5, every partial sum is a multiple of q; below 2^53 q each one is exact, so
// the sequence never rounds and its result is the exact total.
bool addRunExactly(double& sum, std::int64_t twiceTotal) {
  if (!(sum >= 0) || !std::isfinite(sum) || twiceTotal >= (std::int64_t{1} << 53)) return false;
  const double total = static_cast<double>(twiceTotal) * 0.5;
  const double next = sum + total;  // rounding is monotone: next < bound only if exact sum is
  if (!(next < std::ldexp(lowestUnit(sum), 53))) return false;
  sum = next;
  return true;
}

// A stretch of a coverage row: `full` when every value in it is exactly 1, otherwise any
// values, zeros among them. Rows' zeros outside the stretches are left out.
struct CoverageSpan {
  int begin;
  int end;
  bool full;
};

// Full stretches shorter than this are summed pixel by pixel with their neighbours, and zero
// gaps no longer than it are walked rather than starting a new span.
constexpr int kShortSpan = 16;

void findSpans(const float* row, int width, std::vector<CoverageSpan>& spans) {
  spans.clear();
  auto addMixed = [&](int begin, int end) {
    if (!spans.empty() && !spans.back().full && begin - spans.back().end <= kShortSpan) {
      spans.back().end = end;
    } else {
      spans.push_back({begin, end, false});
    }
  };
  int x = 0;
  while (x < width) {
    const float m = row[x];
    if (m == 0) {
      ++x;
    } else if (m == 1.0f) {
      int end = x + 1;
      while (end < width && row[end] == 1.0f) ++end;
      if (end - x >= kShortSpan) {
        spans.push_back({x, end, true});
      } else {
        addMixed(x, end);
      }
      x = end;
    } else {
      addMixed(x, x + 1);
      ++x;
    }
  }
}

// The coverage-weighted sums of the centroid (weight, weight * column centre, weight * row
// centre), in double in row-major order skipping zero weights: the order is part of the result.
// Rows are split into spans on all threads; the sums then walk the spans in order on one thread,
// adding a full span in closed form wherever that gives the same bits as adding it pixel by pixel
// (each of its terms is then a multiple of 0.5), and pixel by pixel elsewhere.
void addCoverageMoments(const ImageF& mask, double& s, double& sx, double& sy) {
  const int w = mask.width;
  const int h = mask.height;
  std::vector<std::vector<CoverageSpan>> rowSpans(static_cast<std::size_t>(h));
  parallelRows(h, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      findSpans(mask.values.data() + static_cast<std::size_t>(y) * w, w,
                rowSpans[static_cast<std::size_t>(y)]);
    }
  });
  for (int y = 0; y < h; ++y) {
    const float* row = mask.values.data() + static_cast<std::size_t>(y) * w;
    const double cy = y + 0.5;
    for (const CoverageSpan& span : rowSpans[static_cast<std::size_t>(y)]) {
      if (!span.full) {
        for (int x = span.begin; x < span.end; ++x) {
          const double m = row[x];
          if (m == 0) continue;
          s += m;
          sx += m * (x + 0.5);
          sy += m * cy;
        }
        continue;
      }
      // A weight of exactly 1 adds 1, x + 0.5 and y + 0.5 to the three sums.
      const std::int64_t n = span.end - span.begin;
      if (!addRunExactly(s, 2 * n)) {
        for (std::int64_t i = 0; i < n; ++i) s += 1.0;
      }
      if (!addRunExactly(sx, n * (2 * std::int64_t{span.begin} + n))) {
        for (int x = span.begin; x < span.end; ++x) sx += x + 0.5;
      }
      if (!addRunExactly(sy, n * (2 * std::int64_t{y} + 1))) {
        for (std::int64_t i = 0; i < n; ++i) sy += cy;
      }
    }
  }
}

// The distance block for a new mask key: every other block is made invalid first, so each is
// rebuilt from the new distance data; the key is stored last, once the block is complete.
void rebuildDistance(const ImageF& mask, std::string key, RenderCache& cache) {
  resetRenderCache(cache);
  computeSignedDistance(mask, cache.distance, cache.normalX, cache.normalY);
  const int w = mask.width;
  const int h = mask.height;
  cache.maxDistance = largestDistance(cache.distance, w, h);

  double s = 0, sx = 0, sy = 0;
  addCoverageMoments(mask, s, sx, sy);
  if (s > 0) {
    cache.centroidX = static_cast<float>(sx / s);
    cache.centroidY = static_cast<float>(sy / s);
  } else {
    cache.centroidX = static_cast<float>(w) * 0.5f;
    cache.centroidY = static_cast<float>(h) * 0.5f;
  }
  cache.maskKey = std::move(key);
}

// Smoothed normals: the normals blurred as the two channels of a pixel and renormalised; where
// the blur cancels them out (length not above 1e-4) the unsmoothed normal stays. The pairs are
// packed into the first half of the scratch image, which holds four floats per pixel.
void rebuildSmoothNormals(int w, int h, float sigma, ImageRGBA& scratch, RenderCache& cache) {
  cache.normalSigma = kRebuilding;
  if (!(sigma > 0)) {
    copyPlane(cache.normalX, cache.smoothNormalX, w, h);
    copyPlane(cache.normalY, cache.smoothNormalY, w, h);
    cache.normalSigma = sigma;
    return;
  }
  fitCount(cache.smoothNormalX, cache.normalX.size());
  fitCount(cache.smoothNormalY, cache.normalY.size());
  float* packed = scratch.pixels.data();
  parallelRows(h, [&](int first, int last) {
    for (std::size_t i = static_cast<std::size_t>(first) * w;
         i < static_cast<std::size_t>(last) * w; ++i) {
      packed[i * 2] = cache.normalX[i];
      packed[i * 2 + 1] = cache.normalY[i];
    }
  });
  gaussianBlur(BlurView{packed, w, h, 2}, sigma);
  parallelRows(h, [&](int first, int last) {
    std::size_t i = static_cast<std::size_t>(first) * w;
    const std::size_t end = static_cast<std::size_t>(last) * w;
#if defined(__SSE__)
    // Four pixels at a time: the same single-precision operations per lane, so the same bits.
    const Float4 threshold = {0.0001f, 0.0001f, 0.0001f, 0.0001f};
    for (; i + 4 <= end; i += 4) {
      const Float4 a = VELLIO_VEC(Float4, packed + i * 2);      // r0 g0 r1 g1
      const Float4 b = VELLIO_VEC(Float4, packed + i * 2 + 4);  // r2 g2 r3 g3
      const Float4 r = __builtin_shufflevector(a, b, 0, 2, 4, 6);
      const Float4 g = __builtin_shufflevector(a, b, 1, 3, 5, 7);
      const Float4 len = __builtin_ia32_sqrtps(r * r + g * g);
      const auto keep = len > threshold;
      VELLIO_VEC(Float4, cache.smoothNormalX.data() + i) =
          keep ? r / len : VELLIO_VEC(Float4, cache.normalX.data() + i);
      VELLIO_VEC(Float4, cache.smoothNormalY.data() + i) =
          keep ? g / len : VELLIO_VEC(Float4, cache.normalY.data() + i);
    }
#endif
    for (; i < end; ++i) {
      const float r = packed[i * 2];
      const float g = packed[i * 2 + 1];
      const float len = std::sqrt(r * r + g * g);
      if (len > 0.0001f) {
        cache.smoothNormalX[i] = r / len;
        cache.smoothNormalY[i] = g / len;
      } else {
        cache.smoothNormalX[i] = cache.normalX[i];
        cache.smoothNormalY[i] = cache.normalY[i];
      }
    }
  });
  cache.normalSigma = sigma;
}

// Backdrop chain: source copy, drop shadow, 3-tap pre-smoothing, frost.
void rebuildBackdrop(const ImageRGBA& source, const RenderParams& params,
                     const RenderTuning& tuning, float frostSigma, std::uint64_t sourceHash,
                     std::string shadowLookKey, ImageRGBA& scratch, RenderCache& cache) {
  cache.backdropFrostSigma = kRebuilding;
  copyImage(source, cache.backdrop);
  if (params.shadowOpacity > 0) applyShadow(cache.backdrop, params, cache);
  if (tuning.presmoothWeight > 0) {
    threeTapPass(cache.backdrop, scratch, tuning.presmoothWeight, true);
    threeTapPass(scratch, cache.backdrop, tuning.presmoothWeight, false);
  }
  if (frostSigma > 0) gaussianBlur(cache.backdrop, frostSigma);
  cache.backdropHash = sourceHash;
  cache.backdropPresmooth = tuning.presmoothWeight;
  cache.backdropShadowKey = std::move(shadowLookKey);
  cache.backdropFrostSigma = frostSigma;
}

// What the edge reflection samples: a blurred copy of the source without the drop shadow.
void rebuildReflection(const ImageRGBA& source, float sigma, std::uint64_t sourceHash,
                       RenderCache& cache) {
  cache.reflectionSigma = kRebuilding;
  copyImage(source, cache.reflectionSource);
  if (sigma > 0) gaussianBlur(cache.reflectionSource, sigma);
  cache.reflectionHash = sourceHash;
  cache.reflectionSigma = sigma;
}

// The shading pass hands out its rows in blocks of at most this many.
constexpr int kShadeBlock = 8;

// The shading pass over rows [0, h); with rowHashes, the rows of `hashed` are hashed in the same
// pass. It is one parallelRows pass over the h rows, so it is split whenever a pass of h lines
// is. The costly pixels gather in bands along the outline, so the fixed pieces of the pass would
// take very unequal times (and a thread the machine serves late holds up the rest). Each worker
// instead takes the next block of rows until none is left. Rows stay together in blocks because
// neighbouring rows read the same rows of the backdrop; blocks shrink on short images so that
// every worker of a split pass (at most kMaxWorkers) finds one: h / kMaxWorkers rows make at
// least kMaxWorkers blocks once h reaches kParallelMinLines. Pixels and row hashes do not depend
// on each other, so who shades or hashes which block changes none of them.
void shadeAllRows(const ShadeInputs& inputs, int h, const ImageRGBA* hashed,
                  std::vector<std::uint64_t>* rowHashes) {
  const int blockRows = std::clamp(h / static_cast<int>(kMaxWorkers), 1, kShadeBlock);
  const int blocks = (h + blockRows - 1) / blockRows;
  std::atomic<int> nextBlock{0};
  parallelRows(h, [&](int, int) {
    for (int block = nextBlock++; block < blocks; block = nextBlock++) {
      const int y = block * blockRows;
      const int end = std::min(y + blockRows, h);
      shadePixels(inputs, y, end);
      if (rowHashes != nullptr) hashSourceRows(*hashed, *rowHashes, y, end);
    }
  });
}

}  // namespace

RenderValues renderValues(const RenderParams& params, const RenderTuning& tuning,
                          float maxDistance) {
  RenderValues v{};
  // The proportional rule applied to the glass's largest inside distance in full-size pixels;
  // with proportional scaling off the factor is exactly 1.
  v.renderScale = params.pixelScale * proportionalScale(params, maxDistance / params.pixelScale);
  const float scale = v.renderScale;
  v.scaledParams = params;
  v.scaledParams.depth = params.depth * scale;
  v.scaledParams.frost = params.frost * scale;
  v.scaledTuning = tuning;
  v.scaledTuning.refractDepthBias = tuning.refractDepthBias * scale;
  v.scaledTuning.refractBevelBase = tuning.refractBevelBase * scale;
  v.scaledTuning.normalBlurBase = tuning.normalBlurBase * scale;
  v.scaledTuning.shadeBevelBase = tuning.shadeBevelBase * scale;
  const float depth = v.scaledParams.depth;
  const float frost = v.scaledParams.frost;
  const RenderTuning& t = v.scaledTuning;

  v.normalSigma = t.normalBlurBase + t.normalBlurPerDepth * depth;
  v.frostSigma = frost > 0 ? t.frostSigmaScale * powFloat(frost, t.frostSigmaExp) : 0.0f;
  v.reflectionOn = params.lightIntensity > 0 && params.reflection > 0;
  v.reflectionSigma = t.reflectionBlur * scale;
  v.reflectionOffsetPx = t.reflectionOffset * scale;

  const float angle = params.lightAngle * kPiF / 180.0f;
  v.lightDirX = std::sin(angle);
  v.lightDirY = -std::cos(angle);
  v.refractStrength = (t.refractDepthBias + depth) * params.refraction;
  v.refractBevel = (1 + t.splayRefractBevel * params.splay) *
                   (t.refractBevelBase + t.refractBevelPerDepth * depth);
  v.shadeBevel =
      (t.shadeBevelBase + t.shadeBevelPerDepth * depth) * (1 + t.splayShadeBevel * params.splay);
  v.edgeZoneWidth = scale * (std::max(params.rimGlow, 0.0f) + t.edgeZoneBase);
  v.bevelGateDistance = v.edgeZoneWidth + 0.5f;
  const float elevation = kPiF * t.lightElevation / 180.0f;
  v.sinElevation = std::sin(elevation);
  v.cosElevation = std::cos(elevation);
  return v;
}

void renderPane(const ImageRGBA& source, const ImageF& mask, const RenderParams& params,
                ImageRGBA& output, const RenderTuning& tuning, RenderCache* cache,
                std::string_view keyPrefix) {
  const int w = source.width;
  const int h = source.height;
  ensureSize(output, w, h);
  RenderCache temporary;
  RenderCache& work = cache != nullptr ? *cache : temporary;

  // The passes before the shading need one source-sized image of scratch (the normals packed
  // for their blur, the backdrop between its two pre-smoothing passes). The output serves: its
  // contents do not matter until the shading pass overwrites every pixel, and a fresh image of
  // that size would cost an allocation, a zero fill and the page faults of first use at every
  // rebuild. Only an output that is the source itself cannot be used.
  ImageRGBA ownScratch;
  auto scratch = [&]() -> ImageRGBA& {
    if (&output != &source) return output;
    ensureSize(ownScratch, w, h);
    return ownScratch;
  };

  std::string maskKey = std::string(keyPrefix) + "|" + std::to_string(w) + "x" + std::to_string(h);
  if (cache == nullptr || keyPrefix.empty() || work.maskKey != maskKey) {
    rebuildDistance(mask, std::move(maskKey), work);
  }
  // No pixel to shade. The key step above still ran: the next render under the same prefix must
  // not find the distance data of a mask from before this one.
  if (w == 0 || h == 0) return;

  const RenderValues v = renderValues(params, tuning, work.maxDistance);

  // Valid only when built since the last reset: a reset leaves kNotBuilt, which no sigma matches,
  // and a rebuild leaves the smoothed normals as long as the distance field.
  if (!(work.normalSigma == v.normalSigma && work.normalSigma != kNotBuilt &&
        work.smoothNormalX.size() == work.distance.size() &&
        work.smoothNormalY.size() == work.distance.size())) {
    rebuildSmoothNormals(w, h, v.normalSigma, scratch(), work);
  }

  std::string shadowLookKey = prepareShadowGrid(mask, params, tuning, work);

  const ShadeInputs inputs{
      .width = w,
      .mask = mask,
      .params = v.scaledParams,
      .output = output,
      .distance = work.distance,
      .shadeBevel = v.shadeBevel,
      .bevelGateDistance = v.bevelGateDistance,
      .refractBevel = v.refractBevel,
      .refractStrength = v.refractStrength,
      .tuning = v.scaledTuning,
      .smoothNormalX = work.smoothNormalX,
      .smoothNormalY = work.smoothNormalY,
      .centroidX = work.centroidX,
      .centroidY = work.centroidY,
      .backdrop = work.backdrop,
      .edgeZoneWidth = v.edgeZoneWidth,
      .lightDirX = v.lightDirX,
      .lightDirY = v.lightDirY,
      .cosElevation = v.cosElevation,
      .sinElevation = v.sinElevation,
      .reflectionOn = v.reflectionOn,
      .reflectionSource = work.reflectionSource,
      .reflectionOffsetPx = v.reflectionOffsetPx,
  };

  // The size tests add nothing while the hash (which covers the size) matches; they only keep a
  // default-state image from ever being read as one of the source's size.
  auto backdropValid = [&](std::uint64_t sourceHash) {
    return cache != nullptr && work.backdropHash == sourceHash &&
           work.backdropFrostSigma == v.frostSigma &&
           work.backdropPresmooth == tuning.presmoothWeight &&
           work.backdropShadowKey == shadowLookKey && work.backdrop.width == w &&
           work.backdrop.height == h;
  };
  auto reflectionValid = [&](std::uint64_t sourceHash) {
    return !v.reflectionOn ||
           (cache != nullptr && work.reflectionHash == sourceHash &&
            work.reflectionSigma == v.reflectionSigma && work.reflectionSource.width == w &&
            work.reflectionSource.height == h);
  };

  // On a kept cache the backdrop and the reflection source are usually this very source's, but
  // only its hash, a whole pass over it, can say so. When every other key matches, that pass runs
  // together with the shading, whose result stands if the hash confirms the cached images; else
  // they are rebuilt and the pane is shaded again. An output that is the source itself is not
  // written before the source is hashed.
  std::uint64_t sourceHash = 0;
  if (cache != nullptr) {
    const std::uint64_t cachedHash = work.backdropHash;
    if (&output != &source && backdropValid(cachedHash) && reflectionValid(cachedHash)) {
      std::vector<std::uint64_t> rowHashes(static_cast<std::size_t>(h));
      shadeAllRows(inputs, h, &source, &rowHashes);
      sourceHash = combineRowHashes(source, rowHashes);
      if (sourceHash == cachedHash) return;
    } else {
      sourceHash = hashSource(source);
    }
  }
  if (!backdropValid(sourceHash)) {
    rebuildBackdrop(source, params, tuning, v.frostSigma, sourceHash, std::move(shadowLookKey),
                    scratch(), work);
  }
  if (!reflectionValid(sourceHash)) {
    rebuildReflection(source, v.reflectionSigma, sourceHash, work);
  }
  shadeAllRows(inputs, h, nullptr, nullptr);
}
