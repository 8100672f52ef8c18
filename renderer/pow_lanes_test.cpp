#include "renderer/pow_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bitsOf(float f) {
  std::uint32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i;
}

float floatOf(std::uint32_t i) {
  float f;
  std::memcpy(&f, &i, sizeof f);
  return f;
}

bool same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

#define SKIP_UNLESS_EXACT()                                                                    \
  if (!powLanesExact())                                                                        \
  GTEST_SKIP() << "powLanes does not reproduce this platform's std::pow (no AVX2 and FMA, or " \
                  "another library than the one it follows); callers use std::pow here"

// powLanes over the bases against std::pow; the mismatches, the first few described in the
// failure message.
int mismatches(const std::vector<float>& bases, float y) {
  std::vector<float> out(bases.size());
  powLanesSpan(bases.data(), y, out.data(), bases.size());
  int count = 0;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const float expected = std::pow(bases[i], y);
    if (same(out[i], expected)) continue;
    if (++count <= 5) {
      ADD_FAILURE() << "pow(" << std::hexfloat << bases[i] << ", " << y << ") = " << out[i]
                    << ", std::pow gives " << expected << " (lane " << i % 8 << ")";
    }
  }
  return count;
}

TEST(PowLanes, ExactWithThisMachinesLibrary) {
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
  if (!avx2FmaSupported()) GTEST_SKIP() << "the processor lacks AVX2 or FMA";
  // glibc on a processor with both picks the very build powLanes follows.
  EXPECT_TRUE(powLanesExact());
#else
  GTEST_SKIP() << "not glibc on x86: powLanesExact() may rightly be false";
#endif
}

// Every 251st bit pattern of the positive floats, zero to infinity: subnormals, the main path,
// and the results that overflow or underflow at either end of each exponent's range.
TEST(PowLanes, SampledPositiveFloatsMatchStdPow) {
  SKIP_UNLESS_EXACT();
  std::vector<float> bases;
  for (std::uint32_t i = 0; i <= 0x7f800000u; i += 251) bases.push_back(floatOf(i));
  const float exponents[] = {3.4f, 30.0f, 1.5f,   4.0f,  2.2f,    0.5f,   1.0f, 2.0f,   -1.5f,
                             3.0f, -3.0f, 0.001f, 1e-7f, 117.25f, -60.0f, 1e6f, -1e-3f, 5e9f};
  for (float y : exponents) {
    SCOPED_TRACE(y);
    EXPECT_EQ(mismatches(bases, y), 0);
  }
}

// The binade the shading's cosines mostly fall in, every float of it.
TEST(PowLanes, EveryFloatOfOneBinadeMatchesStdPow) {
  SKIP_UNLESS_EXACT();
  std::vector<float> bases;
  for (std::uint32_t i = bitsOf(0.5f); i < bitsOf(1.0f); ++i) bases.push_back(floatOf(i));
  EXPECT_EQ(mismatches(bases, 3.4f), 0);
}

// The results that hang on the last bits of the double before rounding, each in every lane.
TEST(PowLanes, CloseCallsMatchStdPow) {
  SKIP_UNLESS_EXACT();
  for (const pow_lanes_detail::PowPair& pair : pow_lanes_detail::closeCalls()) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << floatOf(pair.x) << " ^ " << pair.y);
    std::vector<float> bases;
    for (int lane = 0; lane < 8; ++lane) {
      for (int i = 0; i < 8; ++i) bases.push_back(i == lane ? floatOf(pair.x) : 0.75f);
    }
    EXPECT_EQ(mismatches(bases, pair.y), 0);
  }
}

// Special bases, each placed in every lane among ordinary ones so that the vector result, the
// zero shortcut and the lanes patched by std::pow meet in one vector, against special exponents.
TEST(PowLanes, SpecialLanesMatchStdPow) {
  SKIP_UNLESS_EXACT();
  const float specials[] = {0.0f,
                            -0.0f,
                            floatOf(1),
                            -floatOf(1),
                            floatOf(0x007fffff),
                            1e-40f,
                            1.17549435e-38f,
                            -1.17549435e-38f,
                            1.0f,
                            -1.0f,
                            -2.0f,
                            -0.5f,
                            2.0f,
                            0.5f,
                            1e30f,
                            1e-30f,
                            3.4e38f,
                            kInf,
                            -kInf,
                            kNan,
                            -kNan,
                            floatOf(0x7fa00000) /* signalling */};
  const float exponents[] = {3.4f,  30.0f,   2.0f,   3.0f,   -3.0f,   -1.5f,  0.0f,
                             -0.0f, kInf,    -kInf,  kNan,   1e-10f,  200.0f, -200.0f,
                             1.0f,  125.99f, 126.0f, 127.5f, -149.5f, 0.5f};
  const float ordinary[] = {0.75f, 1.25f, 0.3f, 1.9f, 0.01f, 0.999f, 1.5f};
  std::vector<float> bases;
  for (float s : specials) {
    for (int lane = 0; lane < 8; ++lane) {
      for (int i = 0; i < 8; ++i) bases.push_back(i == lane ? s : ordinary[(i + lane) % 7]);
    }
  }
  for (float y : exponents) {
    SCOPED_TRACE(y);
    EXPECT_EQ(mismatches(bases, y), 0);
  }
}

// Spans of every length up to two vectors: the padded tail writes exactly count results.
TEST(PowLanes, SpanTailWritesOnlyItsCount) {
  SKIP_UNLESS_EXACT();
  for (std::size_t count = 0; count <= 16; ++count) {
    SCOPED_TRACE(count);
    std::vector<float> x(count, 1.5f);
    std::vector<float> out(count + 1, -7.0f);
    powLanesSpan(x.data(), 2.0f, out.data(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(out[i], 2.25f);
    EXPECT_EQ(out[count], -7.0f);
  }
}

}  // namespace
