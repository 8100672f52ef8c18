#pragma once
// What one render path keeps between renders, and the hash that tells whether the source pixels
// changed. Five blocks, each stored with the values it was made from:
//   distance          signed distance (pixels, positive inside), inward unit normals, the largest
//                     distance (>= 0) and the coverage-weighted centroid (pixel centres at +0.5),
//                     all for the mask named by maskKey;
//   smoothed normals  the normals blurred with normalSigma and renormalised;
//   backdrop          the source copy, shadowed, pre-smoothed and frosted;
//   drop shadow       the blurred shadow alpha of a reduced, padded grid (channel R);
//   reflection        a blurred copy of the unshadowed source.
// Per-pixel vectors and images have the size of the image last rendered through the cache, or of
// an earlier one after a reset (see resetRenderCache).
//
// A block counts as valid only when every value it was made from compares equal and only once it
// is complete: a rebuild first spoils the block's key (kRebuilding, or an empty string) and stores
// the real key only after the last pass has finished, so a rebuild cut short by an exception never
// leaves a block that a later render would take as current.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "renderer/image.h"

// The float key of a block that has not been built (since the cache was made or last reset).
inline constexpr float kNotBuilt = -1.0f;

struct RenderCache {
  // distance block
  std::string maskKey;
  std::vector<float> distance;
  std::vector<float> normalX;
  std::vector<float> normalY;
  float maxDistance = 0;
  float centroidX = 0;
  float centroidY = 0;
  // smoothed normals; kNotBuilt, or the sigma they were smoothed with
  float normalSigma = kNotBuilt;
  std::vector<float> smoothNormalX;
  std::vector<float> smoothNormalY;
  // backdrop
  std::uint64_t backdropHash = 0;
  float backdropFrostSigma = kNotBuilt;
  float backdropPresmooth = kNotBuilt;
  std::string backdropShadowKey;  // empty: built without drop shadow
  ImageRGBA backdrop;
  // drop shadow
  std::string shadowKey;
  std::int32_t shadowPad = 0;
  std::int32_t shadowFactor = 1;
  ImageRGBA shadowGrid;
  // reflection source
  std::uint64_t reflectionHash = 0;
  float reflectionSigma = kNotBuilt;
  ImageRGBA reflectionSource;

  RenderCache() = default;
  RenderCache(const RenderCache&) = delete;
  RenderCache& operator=(const RenderCache&) = delete;
  // Member by member: strings, vectors and images move and leave the other's empty; numbers are
  // copied.
  RenderCache(RenderCache&& other) noexcept;
  RenderCache& operator=(RenderCache&& other) noexcept;
};

// Every key and number back to its initial value, so that no block is valid any more, while the
// vectors and images keep their size, contents and memory: a rebuild overwrites all it reads, and
// a new mask key mostly comes with an image of the old size, whose buffers would otherwise be
// freed and then faulted in again page by page. A block's validity thus rests on its keys alone;
// in particular a normalSigma of kNotBuilt never counts as a match, even for a sigma of -1.
void resetRenderCache(RenderCache& cache);

// Marks a float key of a block whose rebuild is under way. NaN equals nothing, not even itself,
// so the block cannot pass its validity test until the rebuild stores the real value.
inline constexpr float kRebuilding = std::numeric_limits<float>::quiet_NaN();

inline constexpr std::uint64_t kRowHashSeed = 0x14650fb0739d0383ull;
// The 64-bit FNV prime: odd, so every multiplication step of the hash is invertible.
inline constexpr std::uint64_t kHashPrime = 0x100000001b3ull;

// 64-bit hash of the image's size and the bit patterns of all its floats (modulo 2^64): each row
// is hashed on its own from kRowHashSeed, float by float in memory order, then the size and the
// row hashes are combined in row order. Every step is invertible, so changing one float always
// changes the hash. A 0 x 0 image hashes to kRowHashSeed.
std::uint64_t hashSource(const ImageRGBA& source);

// hashSource in two steps, for a pass that hashes the rows alongside other work: the hashes of
// rows [first, last) into rowHashes (one entry per row of the source), then, once every row is
// in, their combination with the size.
void hashSourceRows(const ImageRGBA& source, std::vector<std::uint64_t>& rowHashes, int first,
                    int last);
std::uint64_t combineRowHashes(const ImageRGBA& source,
                               const std::vector<std::uint64_t>& rowHashes);
