/*
 * Checks how renderParamsFor turns a parameter record into renderer units and how roundToFloat
 * behaves at the edges of the float range. Each test starts from a default PaneSettings and
 * changes only the fields under test, so the defaults themselves are pinned first. A table of
 * one-field cases covers clamping, pass-through and the shadow switch. The sign of zero offsets is
 * checked both on the floats and in the key text that prepareShadowGrid builds from them. Every
 * comparison is exact float equality, so expected values are ones the double-to-float rounding
 * reaches exactly.
 */
#include "filter/render_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "renderer/drop_shadow.h"
#include "renderer/image.h"
#include "renderer/render_cache.h"

namespace {

// A NaN setting must come out as 0 for clamped shares and shadow offsets, and must switch the
// shadow off when it is the opacity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kInfF = std::numeric_limits<float>::infinity();

PaneSettings withShadow() {
  PaneSettings s;
  s.DrOn = true;
  return s;
}

}  // namespace

// Every field of the default pane is listed, so any change to a default in the record or the
// conversion shows up here.
TEST(RenderSettings, DefaultsConvertToTheDefaultPane) {
  const RenderParams p = renderParamsFor(PaneSettings{});
  EXPECT_EQ(p.lightAngle, -45);
  EXPECT_EQ(p.lightIntensity, 0.8f);
  EXPECT_EQ(p.refraction, 0.8f);
  EXPECT_EQ(p.depth, 20);
  EXPECT_EQ(p.dispersion, 0.5f);
  EXPECT_EQ(p.frost, 4);
  EXPECT_EQ(p.fillColor, (Rgb{1, 1, 1}));
  EXPECT_EQ(p.fillOpacity, 0);
  EXPECT_EQ(p.lightColor, (Rgb{1, 1, 1}));
  EXPECT_EQ(p.splay, 0);
  EXPECT_EQ(p.rimGlow, 0);
  EXPECT_EQ(p.reflection, 0);
  // The shadow is off by default: all its fields 0.
  EXPECT_EQ(p.shadowOpacity, 0);
  EXPECT_EQ(p.shadowColor, (Rgb{0, 0, 0}));
  EXPECT_EQ(p.shadowOffsetX, 0);
  EXPECT_EQ(p.shadowOffsetY, 0);
  EXPECT_EQ(p.shadowSize, 0);
  EXPECT_EQ(p.shadowSpread, 0);
  EXPECT_EQ(p.proportionalRef, 100);
  EXPECT_EQ(p.proportionalMin, 0.2f);
  EXPECT_EQ(p.proportionalMax, 40);
  EXPECT_EQ(p.pixelScale, 1);
  EXPECT_FALSE(p.shadeOutside);

  const RenderParams shadow = renderParamsFor(withShadow());
  EXPECT_EQ(shadow.shadowOpacity, 0.35f);
  EXPECT_EQ(shadow.shadowOffsetX, 8);  // 12 along -45 degrees: 8.49 right and down
  EXPECT_EQ(shadow.shadowOffsetY, 8);
  // DrSz passes through unchanged here, since 24 lies between 0 and the 2^30 hold.
  EXPECT_EQ(shadow.shadowSize, 24);
  EXPECT_EQ(shadow.shadowSpread, 0);
}

// Each case sets one or two fields on a fresh default record and reads one result field.
TEST(RenderSettings, SharesAreClampedAndOtherValuesPassThrough) {
  struct Case {
    const char* what;
    std::function<void(PaneSettings&)> set;
    std::function<float(const RenderParams&)> field;
    float expected;
  };
  const auto lightRed = [](const RenderParams& p) { return p.lightColor[0]; };
  const auto offsetX = [](const RenderParams& p) { return p.shadowOffsetX; };
  const auto offsetY = [](const RenderParams& p) { return p.shadowOffsetY; };
  const auto opacity = [](const RenderParams& p) { return p.shadowOpacity; };
  // For example, LcOp 200 clamps to 1 and LcRd 51 gives (0.2 - 1) * 1 + 1 = 0.2 before rounding to
  // 0.2f; DrAn 90 with DrDs 1e300 gives -1e300, held to -2^31, which a float holds exactly.
  const Case cases[] = {
      {"splay 150", [](PaneSettings& s) { s.Sply = 150; }, [](auto& p) { return p.splay; }, 1},
      {"splay -5", [](PaneSettings& s) { s.Sply = -5; }, [](auto& p) { return p.splay; }, 0},
      {"splay NaN", [](PaneSettings& s) { s.Sply = kNaN; }, [](auto& p) { return p.splay; }, 0},
      {"reflection 250", [](PaneSettings& s) { s.PnRf = 250; },
       [](auto& p) { return p.reflection; }, 1},
      {"rim glow 10: 0.4 pixels a unit", [](PaneSettings& s) { s.PnRg = 10; },
       [](auto& p) { return p.rimGlow; }, 4},
      {"rim glow -3", [](PaneSettings& s) { s.PnRg = -3; }, [](auto& p) { return p.rimGlow; }, 0},
      {"light colour half way", [](PaneSettings& s) { s.LcOp = 50, s.LcRd = 0; }, lightRed, 0.5f},
      {"light colour amount beyond 100", [](PaneSettings& s) { s.LcOp = 200, s.LcRd = 51; },
       lightRed, 0.2f},
      {"light colour amount NaN", [](PaneSettings& s) { s.LcOp = kNaN, s.LcRd = 0; }, lightRed, 1},
      {"light colour beyond 255 passes", [](PaneSettings& s) { s.LcOp = 100, s.LcRd = 510; },
       lightRed, 2},
      {"intensity 150 passes", [](PaneSettings& s) { s.LgtI = 150; },
       [](auto& p) { return p.lightIntensity; }, 1.5f},
      {"negative refraction passes", [](PaneSettings& s) { s.Rfrc = -100; },
       [](auto& p) { return p.refraction; }, -1},
      {"fill beyond 255 passes", [](PaneSettings& s) { s.FlGr = 510; },
       [](auto& p) { return p.fillColor[1]; }, 2},
      {"proportional off", [](PaneSettings& s) { s.PnPr = false; },
       [](auto& p) { return p.proportionalRef; }, 0},
      {"huge depth rounds to infinity", [](PaneSettings& s) { s.Dpth = 1e300; },
       [](auto& p) { return p.depth; }, kInfF},
      {"shadow opacity 0 switches it off",
       [](PaneSettings& s) { s.DrOn = true, s.DrOp = 0, s.DrDs = 30; }, offsetY, 0},
      {"shadow opacity NaN switches it off",
       [](PaneSettings& s) { s.DrOn = true, s.DrOp = kNaN, s.DrSz = 5; },
       [](auto& p) { return p.shadowSize; }, 0},
      {"shadow off keeps its colour at 0", [](PaneSettings& s) { s.DrRd = 255; },
       [](auto& p) { return p.shadowColor[0]; }, 0},
      {"shadow opacity 250", [](PaneSettings& s) { s.DrOn = true, s.DrOp = 250; }, opacity, 1},
      {"shadow colour 300", [](PaneSettings& s) { s.DrOn = true, s.DrRd = 300; },
       [](auto& p) { return p.shadowColor[0]; }, 1},
      {"shadow colour -1", [](PaneSettings& s) { s.DrOn = true, s.DrBl = -1; },
       [](auto& p) { return p.shadowColor[2]; }, 0},
      {"shadow to the left at 90 degrees",
       [](PaneSettings& s) { s.DrOn = true, s.DrAn = 90, s.DrDs = 10; }, offsetX, -10},
      {"no vertical offset at 90 degrees",
       [](PaneSettings& s) { s.DrOn = true, s.DrAn = 90, s.DrDs = 10; }, offsetY, 0},
      {"upwards at 180 degrees", [](PaneSettings& s) { s.DrOn = true, s.DrAn = 180, s.DrDs = 10; },
       offsetY, -10},
      {"halves round away from zero",
       [](PaneSettings& s) { s.DrOn = true, s.DrAn = 0, s.DrDs = 2.5; }, offsetY, 3},
      {"negative halves too", [](PaneSettings& s) { s.DrOn = true, s.DrAn = 0, s.DrDs = -2.5; },
       offsetY, -3},
      {"offset beyond 32 bits is held",
       [](PaneSettings& s) { s.DrOn = true, s.DrAn = 90, s.DrDs = 1e300; }, offsetX,
       -2147483648.0f},
      {"offset of a NaN angle", [](PaneSettings& s) { s.DrOn = true, s.DrAn = kNaN; }, offsetX, 0},
      {"negative size", [](PaneSettings& s) { s.DrOn = true, s.DrSz = -5; },
       [](auto& p) { return p.shadowSize; }, 0},
      {"huge size is held", [](PaneSettings& s) { s.DrOn = true, s.DrSz = 1e300; },
       [](auto& p) { return p.shadowSize; }, 1073741824.0f},
      {"spread 50", [](PaneSettings& s) { s.DrOn = true, s.DrSp = 50; },
       [](auto& p) { return p.shadowSpread; }, 0.5f},
  };
  // The record is rebuilt for each case so that no setting carries over into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaneSettings s;
    c.set(s);
    EXPECT_EQ(c.field(renderParamsFor(s)), c.expected);
  }
}

// An offset that rounds to nothing is +0 from whichever side it came: the sign of a -0 would show
// in the shadow's look key and make equal looks differ.
TEST(RenderSettings, ShadowOffsetsThatRoundToNothingArePositiveZero) {
  // Each case leaves exactly one offset at zero; the other is a whole distance or, for 0.4, is not
  // checked.
  struct Case {
    double angle, distance;
    bool xIsZero;  // otherwise the y offset is the zero one
  };
  const Case cases[] = {
      {0, 12, true},      // sin(0) times -12 is -0
      {90, 12, false},    // the angles come from a shortened pi: cos is a hair off 0
      {180, 12, true},    // and so is sin here, on the negative side once times -12
      {270, 12, false},   // and cos here
      {45, 0.4, true},    // -0.28 rounds to nothing
      {135, 0.4, false},  // so does this
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " degrees, distance " << c.distance);
    PaneSettings s = withShadow();
    s.DrAn = c.angle;
    s.DrDs = c.distance;
    const RenderParams p = renderParamsFor(s);
    // Only the offset that must round to nothing is read.
    const float zero = c.xIsZero ? p.shadowOffsetX : p.shadowOffsetY;
    EXPECT_EQ(zero, 0);
    // EXPECT_EQ alone cannot tell -0 from +0, since they compare equal, so the sign bit is checked
    // separately.
    EXPECT_FALSE(std::signbit(zero));
  }

  // What the sign changed: the text that keys the shadowed backdrop.
  PaneSettings s = withShadow();
  // At 270 degrees and distance 12 the x offset is sin(270) times -12, which is 12, while the y
  // offset is a hair off 0 and must become +0.
  s.DrAn = 270;
  s.DrDs = 12;
  // A fresh cache means the key is built from these parameters, not taken from an earlier entry.
  RenderCache cache;
  const std::string key =
      prepareShadowGrid(ImageF(8, 8), renderParamsFor(s), kDefaultRenderTuning, cache);
  // The key must end in the offsets 12 and 0; a -0 y offset would print differently and break this
  // match.
  EXPECT_TRUE(key.ends_with(",12,0")) << key;
}

TEST(RenderSettings, RoundingToFloatIsDefinedBeyondTheFloatRange) {
  // An ordinary value rounds to the same float that the literal gives.
  EXPECT_EQ(roundToFloat(0.1), 0.1f);
  EXPECT_EQ(roundToFloat(static_cast<double>(kFloatMax)), kFloatMax);
  // Halfway to the next power of two rounds to even, which is the infinity.
  EXPECT_EQ(roundToFloat(0x1.ffffffp+127), kInfF);
  // One step below the halfway point still rounds down to the largest float rather than to
  // infinity.
  EXPECT_EQ(roundToFloat(std::nextafter(0x1.ffffffp+127, 0.0)), kFloatMax);
  EXPECT_EQ(roundToFloat(-0x1.ffffffp+127), -kInfF);
  EXPECT_EQ(roundToFloat(1e300), kInfF);
  EXPECT_EQ(roundToFloat(-1e300), -kInfF);
  // NaN is not caught by either overflow test and passes through the plain conversion as NaN.
  EXPECT_TRUE(std::isnan(roundToFloat(kNaN)));
}
