#include "renderer/shading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "renderer/vector_lanes.h"

namespace {

// The float overloads: every power and root of the shading is single precision.
static_assert(std::is_same_v<decltype(std::pow(1.0f, 1.0f)), float>);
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

// std::pow(base, e), without the call where the result is known: +0 raised to a positive power is
// +0. Half of the edge zone's power terms have such a base (a light facing away, one of the two
// rim directions), and the call is a large part of a pixel's cost there.
inline float powSparingZero(float base, float e) {
  if (base == 0 && !std::signbit(base) && e > 0) return 0.0f;
  return std::pow(base, e);
}

}  // namespace

void shadePixels(const ShadeInputs& in, int first, int last) {
  // Everything read per pixel is copied into locals first: the output is written through a float
  // pointer, which could otherwise alias every float of the two records and force reloads.
  const RenderParams& params = in.params;
  const RenderTuning& tuning = in.tuning;
  const bool shadeOutside = params.shadeOutside;
  const float depth = params.depth;
  const float splay = params.splay;
  const float fillOpacity = params.fillOpacity;
  const float lightIntensity = params.lightIntensity;
  const float reflection = params.reflection;
  const Rgb fill = params.fillColor;
  const Rgb light = params.lightColor;

  const float shadeBevel = in.shadeBevel;
  const float bevelGate = in.bevelGateDistance;
  const float refractBevel = in.refractBevel;
  const float refractStrength = in.refractStrength;
  const float refractFalloffExp = tuning.refractFalloffExp;
  const float centroidX = in.centroidX;
  const float centroidY = in.centroidY;
  const float gain = tuning.backdropGain;
  const float offset = tuning.backdropOffset;
  const float specularExp = tuning.specularExp;
  const float mirrorWeight = tuning.mirrorSpecularWeight;
  const float diffuseWeight = tuning.diffuseWeight;
  const float reflectionGain = tuning.reflectionGain;
  const float rimFalloffExp = tuning.rimFalloffExp;
  const float rimBase = tuning.rimBase;
  const float rimToward = tuning.rimTowardWeight;
  const float rimAway = tuning.rimAwayWeight;
  const float rimFacingExp = tuning.rimFacingExp;
  const float lightDirX = in.lightDirX;
  const float lightDirY = in.lightDirY;
  const bool reflectionOn = in.reflectionOn;
  const float reflectionOffsetPx = in.reflectionOffsetPx;

  // Per-pass constants; each is the same expression the per-pixel steps name, formed once.
  const float splayBend = tuning.splayBend * splay;
  const float splayShadeBend = tuning.splayShadeBend * splayBend;
  const float splayBoost = splay * tuning.splayRefractBoost + 1;
  const float channelShift[3] = {tuning.dispersionRed * params.dispersion + 1,
                                 tuning.dispersionGreen * params.dispersion + 1,
                                 tuning.dispersionBlue * params.dispersion + 1};
  const float zoneWidth = std::max(in.edgeZoneWidth, 0.5f);
  const float lx = in.lightDirX * in.cosElevation;
  const float ly = in.cosElevation * in.lightDirY;
  const float lz = in.sinElevation;
  const float halfLength = std::sqrt((lz + 1) * (lz + 1) + (lx * lx + ly * ly));
  const float specularAmount = tuning.specularWeight * lightIntensity;
  const float rimAmount = tuning.rimStrength * lightIntensity;

  // Most covered pixels lie beyond both bevels and the edge zone: their colour is the tinted
  // backdrop pixel put through the combination with zero light. Those light amounts are the
  // expressions below with a zero term, so such pixels take the same arithmetic, formed once;
  // they run it with the four channels side by side in one vector (lane 3, alpha, is replaced
  // by the coverage).
  const float plainLight = 0.0f * lightIntensity;
  const float plainSpecular = std::min(0.0f * specularAmount, 1.0f);
  const float plainRim = std::min(rimAmount * 0.0f, 1.0f);
  const Float4 gainV = {gain, gain, gain, gain};
  const Float4 offsetV = {offset, offset, offset, offset};
  const Float4 fillV = {fill[0], fill[1], fill[2], 0};
  const Float4 fillOpacityV = {fillOpacity, fillOpacity, fillOpacity, fillOpacity};
  const Float4 lightV = {light[0], light[1], light[2], 0};
  const Float4 zeroV = {0, 0, 0, 0};
  const Float4 oneV = {1, 1, 1, 1};

  const int width = in.width;
  const float* mask = in.mask.values.data();
  const float* distance = in.distance.data();
  const float* normalX = in.smoothNormalX.data();
  const float* normalY = in.smoothNormalY.data();
  const float* backdrop = in.backdrop.pixels.data();
  float* output = in.output.pixels.data();
  const Sampler backdropSampler(in.backdrop);
  const Sampler reflectionSampler(in.reflectionSource);

  for (int y = first; y < last; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    // Every pixel is written whole, once, and not read again by the pass: where the row is
    // aligned the pixels are streamed past the caches, sparing the read of each line before it
    // is written.
    const float* rowOut =
        output + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    const bool stream = reinterpret_cast<std::uintptr_t>(rowOut) % sizeof(Float4) == 0;
    auto put = [stream](float* out, const Float4& v) {
      if (stream) {
        streamFloat4(out, v);
      } else {
        VELLIO_VEC(Float4, out) = v;
      }
    };
    for (int x = 0; x < width; ++x) {
      const std::size_t l = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x);
      float* out = output + l * 4;
      const float cov = mask[l];
      if (cov <= 0 && !shadeOutside) {
        put(out, zeroV);
        continue;
      }
      const float px = static_cast<float>(x) + 0.5f;
      const float d = std::max(distance[l], 0.0f);

      // Refraction strength across the refraction bevel. For a bevel above 0 and d >= 0,
      // 1 - d / bevel > 0 holds exactly when d < bevel (the quotient of a smaller float rounds
      // below 1), so the comparison spares the division wherever the bevel does not reach.
      float c = 0;
      if (refractBevel > 0 && depth > 0 && d < refractBevel) {
        const float t = 1 - d / refractBevel;
        if (t > 0) c = std::pow(t, refractFalloffExp) * refractStrength;
      }
      // Likewise d / zoneWidth < 1 exactly when d < zoneWidth.
      const bool inZone = d < zoneWidth;

      if (c == 0 && !inZone) {
        Float4 v = VELLIO_VEC(Float4, backdrop + l * 4) * gainV + offsetV;
        v = (fillV - v) * fillOpacityV + v;
        if (plainLight >= 0) {
          v = ((oneV - v) * plainLight) * lightV + v;
        } else {
          v = v * (plainLight + 1);
        }
        v = ((oneV - v) * plainRim) * lightV + v;
        v = ((oneV - v) * plainSpecular) * lightV + v;
        v = v < zeroV ? zeroV : v;  // max(v, 0) and min(.., 1) as std::max and std::min pick
        v = oneV < v ? oneV : v;
        v[3] = cov;
        put(out, v);
        continue;
      }

      // The normals matter only to a refracted sample or to the edge zone's lighting: elsewhere
      // they are not even read, and neither is the splay, which can only bend them (and scale a
      // zero c).
      float nrx = 0, nry = 0;  // refraction normal
      float nsx = 0, nsy = 0;  // shading normal
      if (c != 0 || inZone) {
        const float nx = normalX[l];
        const float ny = normalY[l];
        nrx = nsx = nx;
        nry = nsy = ny;
        // Inside the shading bevel (1 - d / shadeBevel > 0, again d < shadeBevel) or else
        // within half a pixel beyond the edge zone.
        const bool inBevel = (shadeBevel > 0 && d < shadeBevel) || d < bevelGate;
        if (splay > 0 && (c > 0 || inBevel)) {
          const float vx = centroidX - px;
          const float vy = centroidY - py;
          const float len = std::sqrt(vx * vx + vy * vy);
          if (len > 0.001f) {
            const float ux = vx / len;
            const float uy = vy / len;
            bend(splayBend, ux, uy, nx, ny, nrx, nry);
            bend(splayShadeBend, ux, uy, nx, ny, nsx, nsy);
          }
          c = c * splayBoost;
        }
      }

      // Backdrop colour, refracted per channel, then gain, offset and the fill tint.
      float col[3];
      if (c == 0) {
        col[0] = backdrop[l * 4];
        col[1] = backdrop[l * 4 + 1];
        col[2] = backdrop[l * 4 + 2];
      } else {
        for (int k = 0; k < 3; ++k) {
          const float s = channelShift[k] * c;
          const float qx = s * nrx + px + -0.5f;
          const float qy = s * nry + py + -0.5f;
          col[k] = backdropSampler.channel(backdropSampler.taps(qx, qy), k);
        }
      }
      for (int k = 0; k < 3; ++k) {
        const float v = col[k] * gain + offset;
        col[k] = (fill[k] - v) * fillOpacity + v;
      }

      // Edge zone: a surface that turns from the image plane at the edge to facing the viewer at
      // the zone's inner end, lit by the light and its mirror image.
      float diff = 0, spec = 0, rim = 0;
      if (inZone) {
        const float a = 1 - d / zoneWidth;
        const float rise = std::sqrt(std::max(1 - a * a, 0.0f));
        const float surfaceX = -nsx * a;
        const float surfaceY = -nsy * a;
        const float dot = lx * surfaceX + ly * surfaceY;
        const float dotMirror = (-lx) * surfaceX + (-ly) * surfaceY;
        diff = ((rise * lz + dot) - lz) * diffuseWeight;
        const float nh = ((lz + 1) * rise + dot) / halfLength;
        const float nhMirror = ((lz + 1) * rise + dotMirror) / halfLength;
        spec = powSparingZero(nh > 0 ? nh : 0.0f, specularExp) +
               mirrorWeight * powSparingZero(nhMirror > 0 ? nhMirror : 0.0f, specularExp);
        const float facing = nsx * lightDirX + nsy * lightDirY;
        const float rimDir = rimBase +
                             rimToward * powSparingZero(std::max(-facing, 0.0f), rimFacingExp) +
                             rimAway * powSparingZero(std::max(facing, 0.0f), rimFacingExp);
        rim = std::pow(a, rimFalloffExp) * rimDir;
      }
      const float e = diff * lightIntensity;
      const float specular = std::min(spec * specularAmount, 1.0f);
      const float rimLight = std::min(rimAmount * rim, 1.0f);

      // The rim takes the light colour, pulled towards the surroundings seen just beyond the edge.
      float rimColour[3] = {light[0], light[1], light[2]};
      if (reflectionOn && rimLight > 0) {
        const float reach = d + reflectionOffsetPx;
        const float qx = px - nsx * reach + -0.5f;
        const float qy = py - nsy * reach + -0.5f;
        const Sampler::Taps taps = reflectionSampler.taps(qx, qy);
        for (int k = 0; k < 3; ++k) {
          const float r = reflectionSampler.channel(taps, k);
          const float seen = std::min(reflectionGain * (1 - (1 - r) * (1 - r)), 1.0f);
          rimColour[k] = light[k] + reflection * (seen - light[k]);
        }
      }

      Float4 result = {0, 0, 0, cov};
      for (int k = 0; k < 3; ++k) {
        float v = col[k];
        if (e >= 0) {
          v = ((1 - v) * e) * light[k] + v;
        } else {
          v = v * (e + 1);
        }
        v = ((1 - v) * rimLight) * rimColour[k] + v;
        v = ((1 - v) * specular) * light[k] + v;
        result[k] = std::min(std::max(v, 0.0f), 1.0f);
      }
      put(out, result);
    }
    if (stream) streamFence();
  }
}
