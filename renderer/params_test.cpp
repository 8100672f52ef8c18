/*
 * Checks that proportionalScale clamps its factor and turns off for a non-positive reference. Also
 * checks the byte layout of both parameter records and the exact float bits of chosen default
 * tuning values.
 */
#include "renderer/params.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Params, ProportionalScaleHoldsTheFactorBetweenItsBounds) {
  RenderParams on;
  on.proportionalRef = 100;
  on.proportionalMin = 0.2f;
  on.proportionalMax = 40;
  // The copies differ from on only in the reference, so only that field decides the off and
  // negative results.
  RenderParams off = on;
  off.proportionalRef = 0;
  RenderParams negative = on;
  negative.proportionalRef = -100;

  struct Case {
    const RenderParams* params;
    float size, expected;
  };
  const Case cases[] = {
      {&off, 0, 1.0f},       {&off, 50, 1.0f},      {&off, 10000, 1.0f},
      {&negative, 50, 1.0f}, {&on, 0, 0.2f},        {&on, 50, 0.5f},
      {&on, 100, 1.0f},      {&on, 4000, 40.0f},    {&on, 10000, 40.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ref " << c.params->proportionalRef << " size " << c.size);
    // Exact equality holds here: 50 / 100 is exactly 0.5, and 10000 / 100 gives 100, which is
    // clamped to 40.
    EXPECT_EQ(proportionalScale(*c.params, c.size), c.expected);
  }
}

TEST(Params, RecordsHaveTheirDocumentedShape) {
  // 28 floats and one flag byte; the tuning is 37 floats.
  EXPECT_EQ(offsetof(RenderParams, shadeOutside), 28 * sizeof(float));
  EXPECT_EQ(sizeof(RenderTuning), 37 * sizeof(float));
}

TEST(Params, DefaultTuningHoldsTheNearestFloats) {
  const RenderTuning& t = kDefaultRenderTuning;
  // backdropOffset is one unit in the last place above the float nearest 0.6 / 255.
  const float nearest = static_cast<float>(0.6 / 255.0);
  // For a positive float, one more in its bit pattern is the next larger float, so the integer
  // compare pins the offset to exactly one step.
  std::uint32_t a, b;
  std::memcpy(&a, &t.backdropOffset, 4);
  std::memcpy(&b, &nearest, 4);
  EXPECT_EQ(a, b + 1);
  EXPECT_EQ(t.presmoothWeight, 0.185f);
  EXPECT_EQ(t.frostSigmaScale, 0.41f);
  EXPECT_EQ(t.dispersionBlue, -0.05f);
  EXPECT_EQ(t.shadowSigmaScale, 0.425f);
  EXPECT_EQ(t.lightElevation, 35.0f);
}
