#include "filter/render_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "renderer/outline.h"

namespace {

// Halfway between the largest float and the next power of two: from here on the nearest float is
// an infinity (the tie goes to the even neighbour, which is the infinity).
constexpr double kFloatOverflow = 0x1.ffffffp+127;

// max with 0 first, then min with 1; NaN gives 0.
double clamp01(double v) {
  if (!(v > 0)) return 0;
  return v < 1 ? v : 1;
}

// Shadow sizes are held here: the renderer's shadow grid takes about one cell per three blur
// sigmas, a cell count that has to fit an int, and a shadow 500 times wider than the largest
// image the filter accepts (2,000,000 pixels) is already thinner than one level everywhere.
constexpr double kMaxShadowSize = 1 << 30;

double atLeastZero(double v) {
  return v > 0 ? v : 0;
}

// Rounded half away from zero to a whole pixel count; held inside the 32-bit range first (NaN
// to 0), where the rounding cannot be asked for values it has no result for. The count passes
// through an integer so that a small negative value gives +0, not -0, which would print
// differently in the shadow's look key.
float wholePixels(double v) {
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (!(v == v)) return 0;
  const double held = v < -kMax - 1 ? -kMax - 1 : (v > kMax ? kMax : v);
  return static_cast<float>(static_cast<std::int32_t>(std::lround(held)));
}

}  // namespace

float roundToFloat(double v) {
  if (v >= kFloatOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kFloatOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);  // NaN stays NaN
}

RenderParams renderParamsFor(const PaneSettings& s) {
  RenderParams p;
  p.lightAngle = roundToFloat(s.LgtA);
  p.lightIntensity = roundToFloat(s.LgtI / 100);
  p.refraction = roundToFloat(s.Rfrc / 100);
  p.depth = roundToFloat(s.Dpth);
  p.dispersion = roundToFloat(s.Dspr / 100);
  p.frost = roundToFloat(s.Frst);
  p.fillColor = {roundToFloat(s.FlRd / 255), roundToFloat(s.FlGr / 255),
                 roundToFloat(s.FlBl / 255)};
  p.fillOpacity = roundToFloat(s.FlOp / 100);
  // The light colour mixes from white towards the chosen colour by its amount.
  const double t = clamp01(s.LcOp / 100);
  p.lightColor = {roundToFloat((s.LcRd / 255 - 1) * t + 1),
                  roundToFloat((s.LcGr / 255 - 1) * t + 1),
                  roundToFloat((s.LcBl / 255 - 1) * t + 1)};
  p.splay = roundToFloat(clamp01(s.Sply / 100));
  // The rim glow amount widens the lit edge by 0.4 pixels per unit.
  p.rimGlow = roundToFloat(atLeastZero(s.PnRg) * 0.4);
  p.reflection = roundToFloat(clamp01(s.PnRf / 100));
  // All nine shadow fields stay 0 when the shadow is off, which is what switches it off.
  if (s.DrOn && s.DrOp > 0) {
    p.shadowOpacity = roundToFloat(std::min(s.DrOp / 100, 1.0));
    p.shadowColor = {roundToFloat(clamp01(s.DrRd / 255)), roundToFloat(clamp01(s.DrGr / 255)),
                     roundToFloat(clamp01(s.DrBl / 255))};
    // The shadow falls away from the light: angle 0 points up, so an angle of -45 degrees and a
    // distance of 12 put it 8 pixels right and 8 down.
    const double a = s.DrAn * kPi / 180;
    p.shadowOffsetX = wholePixels(std::sin(a) * (-s.DrDs));
    p.shadowOffsetY = wholePixels(std::cos(a) * s.DrDs);
    p.shadowSize = roundToFloat(std::min(atLeastZero(s.DrSz), kMaxShadowSize));
    p.shadowSpread = roundToFloat(clamp01(s.DrSp / 100));
  }
  p.proportionalRef = s.PnPr ? 100.0f : 0.0f;
  p.proportionalMin = 0.2f;
  p.proportionalMax = 40.0f;
  p.pixelScale = 1;
  p.shadeOutside = false;
  return p;
}
