#include "renderer/shading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "renderer/pow_lanes.h"
#include "renderer/vector_lanes.h"

namespace {

// The float overload: every root of the shading is single precision (and every power powFloat's).
static_assert(std::is_same_v<decltype(std::sqrt(1.0f)), float>);

// Bilinear reads of an RGBA image with the position first clamped into [0, W - 1] x [0, H - 1],
// so refraction and reflection positions beyond the image read the nearest edge pixels. A NaN
// position fails both clamp comparisons' "below" test and lands on the last pixel, never outside.
struct Sampler {
  const float* pixels;
  int width;
  int height;
  float lastX;
  float lastY;

  explicit Sampler(const ImageRGBA& image)
      : pixels(image.pixels.data()),
        width(image.width),
        height(image.height),
        lastX(static_cast<float>(image.width - 1)),
        lastY(static_cast<float>(image.height - 1)) {}

  struct Taps {
    std::size_t i00, i10, i01, i11;  // float index of channel 0 of the four neighbours
    float fx, fy;
  };

  Taps taps(float qx, float qy) const {
    qx = std::max(qx, 0.0f);
    if (!(qx < lastX)) qx = lastX;
    qy = std::max(qy, 0.0f);
    if (!(qy < lastY)) qy = lastY;
    const int x0 = static_cast<int>(qx);
    const int y0 = static_cast<int>(qy);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const std::size_t row0 = static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
    const std::size_t row1 = static_cast<std::size_t>(y1) * static_cast<std::size_t>(width);
    return Taps{(row0 + static_cast<std::size_t>(x0)) * 4,
                (row0 + static_cast<std::size_t>(x1)) * 4,
                (row1 + static_cast<std::size_t>(x0)) * 4,
                (row1 + static_cast<std::size_t>(x1)) * 4,
                qx - static_cast<float>(x0),
                qy - static_cast<float>(y0)};
  }

  float channel(const Taps& t, int k) const {
    const float tl = pixels[t.i00 + k], tr = pixels[t.i10 + k];
    const float bl = pixels[t.i01 + k], br = pixels[t.i11 + k];
    const float top = (tr - tl) * t.fx + tl;
    const float bottom = (br - bl) * t.fx + bl;
    return (bottom - top) * t.fy + top;
  }
};

// The normal (nx, ny) bent towards the unit vector (ux, uy) by `strength`, renormalised into
// (outX, outY); left as it was when the two nearly cancel.
inline void bend(float strength, float ux, float uy, float nx, float ny, float& outX, float& outY) {
  const float bx = strength * ux + nx;
  const float by = strength * uy + ny;
  const float len = std::sqrt(bx * bx + by * by);
  if (len > 0.0001f) {
    outX = bx / len;
    outY = by / len;
  }
}

// powFloat(base, e), without the call where the result is known: +0 raised to a positive power is
// +0. Half of the edge zone's power terms have such a base (a light facing away, one of the two
// rim directions), and the call is a large part of a pixel's cost there.
inline float powSparingZero(float base, float e) {
  if (base == 0 && !std::signbit(base) && e > 0) return 0.0f;
  return powFloat(base, e);
}

// Everything the pass reads per pixel, copied out of the two records once: the output is written
// through a float pointer, which could otherwise alias every float of the records and force
// reloads. Each derived value is the expression the per-pixel steps name, formed once.
struct ShadeConstants {
  bool shadeOutside;
  float depth;
  float splay;
  float fillOpacity;
  float lightIntensity;
  float reflection;
  Rgb fill;
  Rgb light;

  float shadeBevel;
  float bevelGate;
  float refractBevel;
  float refractStrength;
  float refractFalloffExp;
  float centroidX;
  float centroidY;
  float gain;
  float offset;
  float specularExp;
  float mirrorWeight;
  float diffuseWeight;
  float reflectionGain;
  float rimFalloffExp;
  float rimBase;
  float rimToward;
  float rimAway;
  float rimFacingExp;
  float lightDirX;
  float lightDirY;
  bool reflectionOn;
  float reflectionOffsetPx;

  float splayBend;
  float splayShadeBend;
  float splayBoost;
  float channelShift[3];
  float zoneWidth;
  float lx, ly, lz;
  float halfLength;
  float specularAmount;
  float rimAmount;
  // Whether a pixel at distance d can take more than the plain path: it is refracted (d inside
  // the refraction bevel) or lit (d inside the edge zone).
  bool refractOn;
  float slowBelow;

  // Most covered pixels lie beyond both bevels and the edge zone: their colour is the tinted
  // backdrop pixel put through the combination with zero light. Those light amounts are the
  // expressions below with a zero term, so such pixels take the same arithmetic, formed once;
  // they run it with the four channels side by side in one vector (lane 3, alpha, is replaced
  // by the coverage).
  float plainLight;
  float plainSpecular;
  float plainRim;

  int width;
  const float* mask;
  const float* distance;
  const float* normalX;
  const float* normalY;
  const float* backdrop;
  float* output;
  Sampler backdropSampler;
  Sampler reflectionSampler;
};

ShadeConstants shadeConstants(const ShadeInputs& in) {
  const RenderParams& params = in.params;
  const RenderTuning& tuning = in.tuning;
  const float splayBend = tuning.splayBend * params.splay;
  const float lx = in.lightDirX * in.cosElevation;
  const float ly = in.cosElevation * in.lightDirY;
  const float lz = in.sinElevation;
  const float zoneWidth = std::max(in.edgeZoneWidth, 0.5f);
  const float specularAmount = tuning.specularWeight * params.lightIntensity;
  const float rimAmount = tuning.rimStrength * params.lightIntensity;
  const bool refractOn = in.refractBevel > 0 && params.depth > 0;
  return ShadeConstants{
      .shadeOutside = params.shadeOutside,
      .depth = params.depth,
      .splay = params.splay,
      .fillOpacity = params.fillOpacity,
      .lightIntensity = params.lightIntensity,
      .reflection = params.reflection,
      .fill = params.fillColor,
      .light = params.lightColor,
      .shadeBevel = in.shadeBevel,
      .bevelGate = in.bevelGateDistance,
      .refractBevel = in.refractBevel,
      .refractStrength = in.refractStrength,
      .refractFalloffExp = tuning.refractFalloffExp,
      .centroidX = in.centroidX,
      .centroidY = in.centroidY,
      .gain = tuning.backdropGain,
      .offset = tuning.backdropOffset,
      .specularExp = tuning.specularExp,
      .mirrorWeight = tuning.mirrorSpecularWeight,
      .diffuseWeight = tuning.diffuseWeight,
      .reflectionGain = tuning.reflectionGain,
      .rimFalloffExp = tuning.rimFalloffExp,
      .rimBase = tuning.rimBase,
      .rimToward = tuning.rimTowardWeight,
      .rimAway = tuning.rimAwayWeight,
      .rimFacingExp = tuning.rimFacingExp,
      .lightDirX = in.lightDirX,
      .lightDirY = in.lightDirY,
      .reflectionOn = in.reflectionOn,
      .reflectionOffsetPx = in.reflectionOffsetPx,
      .splayBend = splayBend,
      .splayShadeBend = tuning.splayShadeBend * splayBend,
      .splayBoost = params.splay * tuning.splayRefractBoost + 1,
      .channelShift = {tuning.dispersionRed * params.dispersion + 1,
                       tuning.dispersionGreen * params.dispersion + 1,
                       tuning.dispersionBlue * params.dispersion + 1},
      .zoneWidth = zoneWidth,
      .lx = lx,
      .ly = ly,
      .lz = lz,
      .halfLength = std::sqrt((lz + 1) * (lz + 1) + (lx * lx + ly * ly)),
      .specularAmount = specularAmount,
      .rimAmount = rimAmount,
      .refractOn = refractOn,
      // Refraction needs d < refractBevel (for a bevel above 0 and d >= 0, 1 - d / bevel > 0
      // holds exactly then: the quotient of a smaller float rounds below 1); the zone needs
      // d < zoneWidth (likewise exactly d / zoneWidth < 1). A pixel at or beyond both is plain.
      .slowBelow = refractOn ? std::max(in.refractBevel, zoneWidth) : zoneWidth,
      .plainLight = 0.0f * params.lightIntensity,
      .plainSpecular = std::min(0.0f * specularAmount, 1.0f),
      .plainRim = std::min(rimAmount * 0.0f, 1.0f),
      .width = in.width,
      .mask = in.mask.values.data(),
      .distance = in.distance.data(),
      .normalX = in.smoothNormalX.data(),
      .normalY = in.smoothNormalY.data(),
      .backdrop = in.backdrop.pixels.data(),
      .output = in.output.pixels.data(),
      .backdropSampler = Sampler(in.backdrop),
      .reflectionSampler = Sampler(in.reflectionSource),
  };
}

// Output pixel writes: where the row is aligned the pixels are streamed past the caches (every
// pixel is written whole, once, and not read again by the pass), sparing the read of each line
// before it is written.
struct RowWriter {
  bool stream;
  void put(float* out, const Float4& v) const {
    if (stream) {
      streamFloat4(out, v);
    } else {
      VELLIO_VEC(Float4, out) = v;
    }
  }
};

[[gnu::always_inline]] inline void shadePlain(const ShadeConstants& k, std::size_t l, float cov,
                                              const RowWriter& writer) {
  const Float4 gainV = {k.gain, k.gain, k.gain, k.gain};
  const Float4 offsetV = {k.offset, k.offset, k.offset, k.offset};
  const Float4 fillV = {k.fill[0], k.fill[1], k.fill[2], 0};
  const Float4 fillOpacityV = {k.fillOpacity, k.fillOpacity, k.fillOpacity, k.fillOpacity};
  const Float4 lightV = {k.light[0], k.light[1], k.light[2], 0};
  const Float4 zeroV = {0, 0, 0, 0};
  const Float4 oneV = {1, 1, 1, 1};
  Float4 v = VELLIO_VEC(Float4, k.backdrop + l * 4) * gainV + offsetV;
  v = (fillV - v) * fillOpacityV + v;
  if (k.plainLight >= 0) {
    v = ((oneV - v) * k.plainLight) * lightV + v;
  } else {
    v = v * (k.plainLight + 1);
  }
  v = ((oneV - v) * k.plainRim) * lightV + v;
  v = ((oneV - v) * k.plainSpecular) * lightV + v;
  v = v < zeroV ? zeroV : v;  // max(v, 0) and min(.., 1) as std::max and std::min pick
  v = oneV < v ? oneV : v;
  v[3] = cov;
  writer.put(k.output + l * 4, v);
}

// One pixel that may be refracted or lit, one at a time: the reference form of the arithmetic,
// which the eight-lane form below repeats operation for operation.
void shadeEdgePixel(const ShadeConstants& k, int x, int y, const RowWriter& writer) {
  const std::size_t l =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(k.width) + static_cast<std::size_t>(x);
  const float cov = k.mask[l];
  const float px = static_cast<float>(x) + 0.5f;
  const float py = static_cast<float>(y) + 0.5f;
  const float d = std::max(k.distance[l], 0.0f);

  // Refraction strength across the refraction bevel.
  float c = 0;
  if (k.refractOn && d < k.refractBevel) {
    const float t = 1 - d / k.refractBevel;
    if (t > 0) c = powFloat(t, k.refractFalloffExp) * k.refractStrength;
  }
  const bool inZone = d < k.zoneWidth;
  if (c == 0 && !inZone) {
    shadePlain(k, l, cov, writer);
    return;
  }

  // The normals matter only to a refracted sample or to the edge zone's lighting; the splay can
  // only bend them (and scale c).
  const float nx = k.normalX[l];
  const float ny = k.normalY[l];
  float nrx = nx, nry = ny;  // refraction normal
  float nsx = nx, nsy = ny;  // shading normal
  // Inside the shading bevel (1 - d / shadeBevel > 0, again d < shadeBevel) or else within half a
  // pixel beyond the edge zone.
  const bool inBevel = (k.shadeBevel > 0 && d < k.shadeBevel) || d < k.bevelGate;
  if (k.splay > 0 && (c > 0 || inBevel)) {
    const float vx = k.centroidX - px;
    const float vy = k.centroidY - py;
    const float len = std::sqrt(vx * vx + vy * vy);
    if (len > 0.001f) {
      const float ux = vx / len;
      const float uy = vy / len;
      bend(k.splayBend, ux, uy, nx, ny, nrx, nry);
      bend(k.splayShadeBend, ux, uy, nx, ny, nsx, nsy);
    }
    c = c * k.splayBoost;
  }

  // Backdrop colour, refracted per channel, then gain, offset and the fill tint.
  float col[3];
  if (c == 0) {
    col[0] = k.backdrop[l * 4];
    col[1] = k.backdrop[l * 4 + 1];
    col[2] = k.backdrop[l * 4 + 2];
  } else {
    for (int ch = 0; ch < 3; ++ch) {
      const float s = k.channelShift[ch] * c;
      const float qx = s * nrx + px + -0.5f;
      const float qy = s * nry + py + -0.5f;
      col[ch] = k.backdropSampler.channel(k.backdropSampler.taps(qx, qy), ch);
    }
  }
  for (int ch = 0; ch < 3; ++ch) {
    const float v = col[ch] * k.gain + k.offset;
    col[ch] = (k.fill[ch] - v) * k.fillOpacity + v;
  }

  // Edge zone: a surface that turns from the image plane at the edge to facing the viewer at the
  // zone's inner end, lit by the light and its mirror image.
  float diff = 0, spec = 0, rim = 0;
  if (inZone) {
    const float a = 1 - d / k.zoneWidth;
    const float rise = std::sqrt(std::max(1 - a * a, 0.0f));
    const float surfaceX = -nsx * a;
    const float surfaceY = -nsy * a;
    const float dot = k.lx * surfaceX + k.ly * surfaceY;
    const float dotMirror = (-k.lx) * surfaceX + (-k.ly) * surfaceY;
    diff = ((rise * k.lz + dot) - k.lz) * k.diffuseWeight;
    const float nh = ((k.lz + 1) * rise + dot) / k.halfLength;
    const float nhMirror = ((k.lz + 1) * rise + dotMirror) / k.halfLength;
    spec = powSparingZero(nh > 0 ? nh : 0.0f, k.specularExp) +
           k.mirrorWeight * powSparingZero(nhMirror > 0 ? nhMirror : 0.0f, k.specularExp);
    const float facing = nsx * k.lightDirX + nsy * k.lightDirY;
    const float rimDir = k.rimBase +
                         k.rimToward * powSparingZero(std::max(-facing, 0.0f), k.rimFacingExp) +
                         k.rimAway * powSparingZero(std::max(facing, 0.0f), k.rimFacingExp);
    rim = powFloat(a, k.rimFalloffExp) * rimDir;
  }
  const float e = diff * k.lightIntensity;
  const float specular = std::min(spec * k.specularAmount, 1.0f);
  const float rimLight = std::min(k.rimAmount * rim, 1.0f);

  // The rim takes the light colour, pulled towards the surroundings seen just beyond the edge.
  float rimColour[3] = {k.light[0], k.light[1], k.light[2]};
  if (k.reflectionOn && rimLight > 0) {
    const float reach = d + k.reflectionOffsetPx;
    const float qx = px - nsx * reach + -0.5f;
    const float qy = py - nsy * reach + -0.5f;
    const Sampler::Taps taps = k.reflectionSampler.taps(qx, qy);
    for (int ch = 0; ch < 3; ++ch) {
      const float r = k.reflectionSampler.channel(taps, ch);
      const float seen = std::min(k.reflectionGain * (1 - (1 - r) * (1 - r)), 1.0f);
      rimColour[ch] = k.light[ch] + k.reflection * (seen - k.light[ch]);
    }
  }

  Float4 result = {0, 0, 0, cov};
  for (int ch = 0; ch < 3; ++ch) {
    float v = col[ch];
    if (e >= 0) {
      v = ((1 - v) * e) * k.light[ch] + v;
    } else {
      v = v * (e + 1);
    }
    v = ((1 - v) * rimLight) * rimColour[ch] + v;
    v = ((1 - v) * specular) * k.light[ch] + v;
    result[ch] = std::min(std::max(v, 0.0f), 1.0f);
  }
  writer.put(k.output + l * 4, result);
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

using Int8 = IntLanes<Float8>::Type;

[[gnu::always_inline]] VELLIO_AVX2_FMA inline Float8 splat(float v) {
  return Float8{v, v, v, v, v, v, v, v};
}

// std::max(v, 0.0f), std::min(v, 1.0f) and their kin as the scalar code picks: the first
// argument unless the comparison holds, so a NaN passes through where it does there.
[[gnu::always_inline]] VELLIO_AVX2_FMA inline Float8 maxZero(const Float8& v) {
  return v < 0.0f ? Float8{} : v;
}
[[gnu::always_inline]] VELLIO_AVX2_FMA inline Float8 minOne(const Float8& v) {
  return 1.0f < v ? splat(1.0f) : v;
}

// Sampler::taps and Sampler::channel for eight positions. The float indices are 32-bit: the wide
// form is taken only for images whose floats they can all address.
struct Taps8 {
  Int8 i00, i10, i01, i11;
  Float8 fx, fy;
};

[[gnu::always_inline]] VELLIO_AVX2_FMA inline void taps8(const Sampler& s, Float8 qx, Float8 qy,
                                                         Taps8& t) {
  qx = maxZero(qx);
  qx = qx < s.lastX ? qx : splat(s.lastX);
  qy = maxZero(qy);
  qy = qy < s.lastY ? qy : splat(s.lastY);
  const Int8 x0 = __builtin_convertvector(qx, Int8);
  const Int8 y0 = __builtin_convertvector(qy, Int8);
  const Int8 x1 = x0 + 1 > s.width - 1 ? Int8{} + (s.width - 1) : x0 + 1;
  const Int8 y1 = y0 + 1 > s.height - 1 ? Int8{} + (s.height - 1) : y0 + 1;
  t.fx = qx - __builtin_convertvector(x0, Float8);
  t.fy = qy - __builtin_convertvector(y0, Float8);
  const Int8 row0 = y0 * s.width;
  const Int8 row1 = y1 * s.width;
  t.i00 = (row0 + x0) * 4;
  t.i10 = (row0 + x1) * 4;
  t.i01 = (row1 + x0) * 4;
  t.i11 = (row1 + x1) * 4;
}

[[gnu::always_inline]] VELLIO_AVX2_FMA inline Float8 gather8(const float* base, const Int8& at) {
  return _mm256_i32gather_ps(base, reinterpret_cast<const __m256i&>(at), 4);
}

[[gnu::always_inline]] VELLIO_AVX2_FMA inline Float8 channel8(const Sampler& s, const Taps8& t,
                                                              int ch) {
  const float* base = s.pixels + ch;
  const Float8 tl = gather8(base, t.i00), tr = gather8(base, t.i10);
  const Float8 bl = gather8(base, t.i01), br = gather8(base, t.i11);
  const Float8 top = (tr - tl) * t.fx + tl;
  const Float8 bottom = (br - bl) * t.fx + bl;
  return (bottom - top) * t.fy + top;
}

// bend() on eight lanes, applied where `apply` is set.
[[gnu::always_inline]] VELLIO_AVX2_FMA inline void bend8(float strength, const Float8& ux,
                                                         const Float8& uy, const Float8& nx,
                                                         const Float8& ny, const Int8& apply,
                                                         Float8& outX, Float8& outY) {
  const Float8 bx = strength * ux + nx;
  const Float8 by = strength * uy + ny;
  Float8 len = bx * bx + by * by;
  sqrtLanes(len);
  const Int8 take = apply & (len > 0.0001f);
  outX = take ? bx / len : outX;
  outY = take ? by / len : outY;
}

// shadeEdgePixel for `count` (1 to 8) pixels of row y at columns xs, each lane through the same
// operations in the same order; lanes past count repeat the last pixel and are not written.
VELLIO_AVX2_FMA void shadeEdgeLanes(const ShadeConstants& k, const int* xs, int count, int y,
                                    const RowWriter& writer) {
  const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(k.width);
  // Edge pixels mostly come in runs along the row: a full group of neighbours is read with
  // vector loads, any other group lane by lane (its last pixel repeated).
  const bool run = count == 8 && xs[7] - xs[0] == 7;
  Int8 column;
  for (int i = 0; i < 8; ++i) column[i] = xs[std::min(i, count - 1)];
  const Float8 px = __builtin_convertvector(column, Float8) + 0.5f;
  const Int8 at = static_cast<std::int32_t>(rowStart) + column;
  Float8 cov, d, nx, ny;
  Float8 col[3];
  if (run) {
    const std::size_t first = rowStart + static_cast<std::size_t>(xs[0]);
    cov = VELLIO_VEC(Float8, k.mask + first);
    d = VELLIO_VEC(Float8, k.distance + first);
    nx = VELLIO_VEC(Float8, k.normalX + first);
    ny = VELLIO_VEC(Float8, k.normalY + first);
    const Int8 step = Int8{0, 4, 8, 12, 16, 20, 24, 28};
    for (int ch = 0; ch < 3; ++ch) col[ch] = gather8(k.backdrop + first * 4 + ch, step);
  } else {
    cov = gather8(k.mask, at);
    d = gather8(k.distance, at);
    nx = gather8(k.normalX, at);
    ny = gather8(k.normalY, at);
    for (int ch = 0; ch < 3; ++ch) col[ch] = gather8(k.backdrop + ch, at * 4);
  }
  const Float8 py = splat(static_cast<float>(y) + 0.5f);
  d = maxZero(d);
  const Float8 zero = {};
  const Float8 one = splat(1.0f);

  Float8 c = zero;
  if (k.refractOn) {
    const Float8 t = 1 - d / k.refractBevel;
    const Int8 refracted = (d < k.refractBevel) & (t > 0.0f);
    c = refracted ? powLanes(refracted ? t : one, k.refractFalloffExp) * k.refractStrength : zero;
  }
  const Int8 inZone = d < k.zoneWidth;
  const Int8 active = (c != 0.0f) | inZone;

  Float8 nrx = nx, nry = ny, nsx = nx, nsy = ny;
  if (k.splay > 0) {
    const Int8 inBevel = (k.shadeBevel > 0 ? d < k.shadeBevel : Int8{}) | (d < k.bevelGate);
    const Int8 splayed = active & ((c > 0.0f) | inBevel);
    const Float8 vx = k.centroidX - px;
    const Float8 vy = k.centroidY - py;
    Float8 len = vx * vx + vy * vy;
    sqrtLanes(len);
    const Int8 bent = splayed & (len > 0.001f);
    const Float8 ux = vx / len;
    const Float8 uy = vy / len;
    bend8(k.splayBend, ux, uy, nx, ny, bent, nrx, nry);
    bend8(k.splayShadeBend, ux, uy, nx, ny, bent, nsx, nsy);
    c = splayed ? c * k.splayBoost : c;
  }

  const Int8 sampled = c != 0.0f;
  if (anyLane(sampled)) {
    for (int ch = 0; ch < 3; ++ch) {
      const Float8 s = k.channelShift[ch] * c;
      const Float8 qx = s * nrx + px + -0.5f;
      const Float8 qy = s * nry + py + -0.5f;
      Taps8 taps;
      taps8(k.backdropSampler, qx, qy, taps);
      col[ch] = sampled ? channel8(k.backdropSampler, taps, ch) : col[ch];
    }
  }
  for (int ch = 0; ch < 3; ++ch) {
    const Float8 v = col[ch] * k.gain + k.offset;
    col[ch] = (k.fill[ch] - v) * k.fillOpacity + v;
  }

  Float8 diff = zero, spec = zero, rim = zero;
  if (anyLane(inZone)) {
    const Float8 a = 1 - d / k.zoneWidth;
    Float8 rise = maxZero(1 - a * a);
    sqrtLanes(rise);
    const Float8 surfaceX = -nsx * a;
    const Float8 surfaceY = -nsy * a;
    const Float8 dot = k.lx * surfaceX + k.ly * surfaceY;
    const Float8 dotMirror = (-k.lx) * surfaceX + (-k.ly) * surfaceY;
    const Float8 zoneDiff = ((rise * k.lz + dot) - k.lz) * k.diffuseWeight;
    const Float8 nh = ((k.lz + 1) * rise + dot) / k.halfLength;
    const Float8 nhMirror = ((k.lz + 1) * rise + dotMirror) / k.halfLength;
    // Lanes outside the zone raise 1 instead, whose power costs nothing and is not used.
    const Float8 zoneSpec =
        powLanes(inZone ? (nh > 0.0f ? nh : zero) : one, k.specularExp) +
        k.mirrorWeight *
            powLanes(inZone ? (nhMirror > 0.0f ? nhMirror : zero) : one, k.specularExp);
    const Float8 facing = nsx * k.lightDirX + nsy * k.lightDirY;
    const Float8 rimDir = k.rimBase +
                          k.rimToward * powLanes(inZone ? maxZero(-facing) : one, k.rimFacingExp) +
                          k.rimAway * powLanes(inZone ? maxZero(facing) : one, k.rimFacingExp);
    const Float8 zoneRim = powLanes(inZone ? a : one, k.rimFalloffExp) * rimDir;
    diff = inZone ? zoneDiff : zero;
    spec = inZone ? zoneSpec : zero;
    rim = inZone ? zoneRim : zero;
  }
  const Float8 e = diff * k.lightIntensity;
  const Float8 specular = minOne(spec * k.specularAmount);
  const Float8 rimLight = minOne(k.rimAmount * rim);

  Float8 rimColour[3] = {splat(k.light[0]), splat(k.light[1]), splat(k.light[2])};
  const Int8 reflected = k.reflectionOn ? rimLight > 0.0f : Int8{};
  if (anyLane(reflected)) {
    const Float8 reach = d + k.reflectionOffsetPx;
    const Float8 qx = px - nsx * reach + -0.5f;
    const Float8 qy = py - nsy * reach + -0.5f;
    Taps8 taps;
    taps8(k.reflectionSampler, qx, qy, taps);
    for (int ch = 0; ch < 3; ++ch) {
      const Float8 r = channel8(k.reflectionSampler, taps, ch);
      const Float8 seen = minOne(k.reflectionGain * (1 - (1 - r) * (1 - r)));
      rimColour[ch] = reflected ? k.light[ch] + k.reflection * (seen - k.light[ch]) : rimColour[ch];
    }
  }

  const Int8 brighten = e >= 0.0f;
  Float8 result[3];
  for (int ch = 0; ch < 3; ++ch) {
    Float8 v = col[ch];
    v = brighten ? ((1 - v) * e) * k.light[ch] + v : v * (e + 1);
    v = ((1 - v) * rimLight) * rimColour[ch] + v;
    v = ((1 - v) * specular) * k.light[ch] + v;
    result[ch] = minOne(maxZero(v));
  }
  // Channel vectors to pixels: a 4 x 4 transpose in each half.
  const Float8 rg0 = __builtin_shufflevector(result[0], result[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const Float8 rg1 = __builtin_shufflevector(result[0], result[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const Float8 ba0 = __builtin_shufflevector(result[2], cov, 0, 8, 1, 9, 4, 12, 5, 13);
  const Float8 ba1 = __builtin_shufflevector(result[2], cov, 2, 10, 3, 11, 6, 14, 7, 15);
  Float8 pairs[4];  // pixels (0, 4), (1, 5), (2, 6), (3, 7)
  pairs[0] = __builtin_shufflevector(rg0, ba0, 0, 1, 8, 9, 4, 5, 12, 13);
  pairs[1] = __builtin_shufflevector(rg0, ba0, 2, 3, 10, 11, 6, 7, 14, 15);
  pairs[2] = __builtin_shufflevector(rg1, ba1, 0, 1, 8, 9, 4, 5, 12, 13);
  pairs[3] = __builtin_shufflevector(rg1, ba1, 2, 3, 10, 11, 6, 7, 14, 15);
  for (int i = 0; i < count; ++i) {
    const Float8& pair = pairs[i % 4];
    const Float4 pixel = i < 4 ? __builtin_shufflevector(pair, pair, 0, 1, 2, 3)
                               : __builtin_shufflevector(pair, pair, 4, 5, 6, 7);
    writer.put(k.output + (rowStart + static_cast<std::size_t>(xs[i])) * 4, pixel);
  }
}

#endif

// Rows [first, last). The wide form gathers the row's edge pixels into groups of eight and shades
// each group's lanes side by side; the plain pixels between them take the same path as ever.
template <bool kWide>
[[gnu::always_inline]] inline void shadeRows(const ShadeConstants& k, int first, int last) {
  for (int y = first; y < last; ++y) {
    const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(k.width);
    const RowWriter writer{
        reinterpret_cast<std::uintptr_t>(k.output + rowStart * 4) % sizeof(Float4) == 0};
    [[maybe_unused]] int pending[8];
    [[maybe_unused]] int pendingCount = 0;
    for (int x = 0; x < k.width; ++x) {
      const std::size_t l = rowStart + static_cast<std::size_t>(x);
      const float cov = k.mask[l];
      if (cov <= 0 && !k.shadeOutside) {
        writer.put(k.output + l * 4, Float4{0, 0, 0, 0});
        continue;
      }
      if (!(std::max(k.distance[l], 0.0f) < k.slowBelow)) {
        shadePlain(k, l, cov, writer);
        continue;
      }
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (kWide) {
        pending[pendingCount++] = x;
        if (pendingCount == 8) {
          shadeEdgeLanes(k, pending, 8, y, writer);
          pendingCount = 0;
        }
        continue;
      }
#endif
      shadeEdgePixel(k, x, y, writer);
    }
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (kWide) {
      if (pendingCount > 0) shadeEdgeLanes(k, pending, pendingCount, y, writer);
    }
#endif
    if (writer.stream) streamFence();
  }
}

void shadeRowsBase(const ShadeConstants& k, int first, int last) {
  shadeRows<false>(k, first, last);
}

#if defined(__x86_64__) || defined(__i386__)
VELLIO_AVX2_FMA void shadeRowsWide(const ShadeConstants& k, int first, int last) {
  shadeRows<true>(k, first, last);
}
#endif

}  // namespace

void shadePixels(const ShadeInputs& in, int first, int last) {
  shadePixels(in, first, last, bestVectorIsa());
}

bool shadesEightLanes(const ShadeInputs& in, VectorIsa isa) {
#if defined(__x86_64__) || defined(__i386__)
  constexpr std::size_t kIndexable = std::size_t{1} << 31;
  const bool indexable =
      in.backdrop.pixels.size() < kIndexable && in.reflectionSource.pixels.size() < kIndexable;
  return isa == VectorIsa::kAvx2 && indexable && avx2FmaSupported();
#else
  return false;
#endif
}

void shadePixels(const ShadeInputs& in, int first, int last, VectorIsa isa) {
#if defined(__x86_64__) || defined(__i386__)
  if (shadesEightLanes(in, isa)) {
    shadeRowsWide(shadeConstants(in), first, last);
    return;
  }
#endif
  shadeRowsBase(shadeConstants(in), first, last);
}
