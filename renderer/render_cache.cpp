/*
 * Implements the cache's member-wise move, its reset, and the source hash. The move assignment
 * hands every string, vector and image to the target and leaves them empty in the other cache,
 * while numbers are copied. The reset restores only keys and numbers and leaves all buffers in
 * place. The hash is built in two steps: hashSourceRows fills one 64-bit entry per row for a range
 * of rows, through parallelRows in hashSource, and combineRowHashes folds those entries with the
 * image size in row order, so the result does not depend on how the rows were split.
 */
#include "renderer/render_cache.h"

#include <bit>
#include <cstddef>
#include <utility>

#include "renderer/parallel_rows.h"

// Members start at their initialisers and are then overwritten by the move assignment.
RenderCache::RenderCache(RenderCache&& other) noexcept {
  *this = std::move(other);
}

RenderCache& RenderCache::operator=(RenderCache&& other) noexcept {
  // A self-move returns at once, so no member is moved onto itself.
  if (this == &other) return *this;
  // std::exchange sets the other's string to empty outright, instead of leaving it in a moved-from
  // string's unspecified state.
  maskKey = std::exchange(other.maskKey, {});
  distance = std::exchange(other.distance, {});
  normalX = std::exchange(other.normalX, {});
  normalY = std::exchange(other.normalY, {});
  // Plain numbers are copied, so the other cache keeps its keys and sizes while its storage is
  // gone.
  maxDistance = other.maxDistance;
  centroidX = other.centroidX;
  centroidY = other.centroidY;
  normalSigma = other.normalSigma;
  smoothNormalX = std::exchange(other.smoothNormalX, {});
  smoothNormalY = std::exchange(other.smoothNormalY, {});
  backdropHash = other.backdropHash;
  backdropFrostSigma = other.backdropFrostSigma;
  backdropPresmooth = other.backdropPresmooth;
  backdropShadowKey = std::exchange(other.backdropShadowKey, {});
  backdrop = std::move(other.backdrop);
  shadowKey = std::exchange(other.shadowKey, {});
  shadowPad = other.shadowPad;
  shadowFactor = other.shadowFactor;
  shadowGrid = std::move(other.shadowGrid);
  reflectionHash = other.reflectionHash;
  reflectionSigma = other.reflectionSigma;
  reflectionSource = std::move(other.reflectionSource);
  return *this;
}

// The initial values come from a default-constructed cache, so they follow the member
// initialisers.
void resetRenderCache(RenderCache& cache) {
  const RenderCache initial;
  // clear() empties the key but keeps the string's capacity.
  cache.maskKey.clear();
  cache.maxDistance = initial.maxDistance;
  cache.centroidX = initial.centroidX;
  cache.centroidY = initial.centroidY;
  cache.normalSigma = initial.normalSigma;
  cache.backdropHash = initial.backdropHash;
  cache.backdropFrostSigma = initial.backdropFrostSigma;
  cache.backdropPresmooth = initial.backdropPresmooth;
  cache.backdropShadowKey.clear();
  cache.shadowKey.clear();
  cache.shadowPad = initial.shadowPad;
  cache.shadowFactor = initial.shadowFactor;
  cache.reflectionHash = initial.reflectionHash;
  cache.reflectionSigma = initial.reflectionSigma;
}

namespace {

// Rows hashed side by side. One row's hash is a chain of dependent multiplications; four
// independent chains keep the multiplier busy instead of waiting on its latency.
constexpr int kRowsAtOnce = 4;

// bit_cast hashes the exact bit pattern, so 0.0f and -0.0f give different steps even though they
// compare equal.
std::uint64_t step(std::uint64_t h, float value) {
  return (h ^ std::bit_cast<std::uint32_t>(value)) * kHashPrime;
}

}  // namespace

void hashSourceRows(const ImageRGBA& source, std::vector<std::uint64_t>& rowHashes, int first,
                    int last) {
  // Four floats per pixel. size_t keeps width times 4 and the row offsets from overflowing int.
  const std::size_t rowFloats = static_cast<std::size_t>(source.width) * 4;
  const float* pixels = source.pixels.data();
  int y = first;
  // Whole groups of four while they fit in [first, last). For first 0 and last 7, rows 0 to 3 go
  // here and rows 4 to 6 go to the tail loop.
  for (; y + kRowsAtOnce <= last; y += kRowsAtOnce) {
    const float* r0 = pixels + static_cast<std::size_t>(y) * rowFloats;
    const float* r1 = r0 + rowFloats;
    const float* r2 = r1 + rowFloats;
    const float* r3 = r2 + rowFloats;
    // Each chain starts from the seed, as a lone row does, so grouping leaves every row hash
    // unchanged.
    std::uint64_t h0 = kRowHashSeed, h1 = kRowHashSeed, h2 = kRowHashSeed, h3 = kRowHashSeed;
    for (std::size_t i = 0; i < rowFloats; ++i) {
      h0 = step(h0, r0[i]);
      h1 = step(h1, r1[i]);
      h2 = step(h2, r2[i]);
      h3 = step(h3, r3[i]);
    }
    // Only entries in [first, last) are written, so ranges handled apart never share an entry.
    rowHashes[static_cast<std::size_t>(y)] = h0;
    rowHashes[static_cast<std::size_t>(y) + 1] = h1;
    rowHashes[static_cast<std::size_t>(y) + 2] = h2;
    rowHashes[static_cast<std::size_t>(y) + 3] = h3;
  }
  for (; y < last; ++y) {
    const float* row = pixels + static_cast<std::size_t>(y) * rowFloats;
    std::uint64_t h = kRowHashSeed;
    for (std::size_t i = 0; i < rowFloats; ++i) h = step(h, row[i]);
    rowHashes[static_cast<std::size_t>(y)] = h;
  }
}

std::uint64_t hashSource(const ImageRGBA& source) {
  std::vector<std::uint64_t> rowHashes(static_cast<std::size_t>(source.height));
  parallelRows(source.height,
               [&](int first, int last) { hashSourceRows(source, rowHashes, first, last); });
  return combineRowHashes(source, rowHashes);
}

std::uint64_t combineRowHashes(const ImageRGBA& source,
                               const std::vector<std::uint64_t>& rowHashes) {
  // Width goes in the high 32 bits and height in the low 32 bits. A 3 x 2 image gives
  // 0x0000000300000002, which keeps it apart from 6 x 1 with the same floats.
  const std::uint64_t size = (std::uint64_t{static_cast<std::uint32_t>(source.width)} << 32) |
                             static_cast<std::uint32_t>(source.height);
  std::uint64_t t = size ^ kRowHashSeed;
  // Each row hash is folded in row order, so swapping two rows changes the result.
  for (const std::uint64_t rowHash : rowHashes) t = (t ^ rowHash) * kHashPrime;
  return t;
}
