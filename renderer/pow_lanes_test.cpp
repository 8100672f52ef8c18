#include "renderer/pow_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

namespace d = pow_lanes_detail;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr double kMaxD = std::numeric_limits<double>::max();

std::uint32_t bitsOf(float f) {
  return std::bit_cast<std::uint32_t>(f);
}
float floatOf(std::uint32_t i) {
  return std::bit_cast<float>(i);
}

bool same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

#if defined(__x86_64__) || defined(__i386__)
VELLIO_FMA double fmaInstruction(double a, double b, double c) {
  return __builtin_fma(a, b, c);
}
#endif

bool processorHasFma() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
#else
  return false;
#endif
}

#define SKIP_UNLESS_AVX2_FMA() \
  if (!avx2FmaSupported()) GTEST_SKIP() << "the processor lacks AVX2 or FMA"
#define SKIP_UNLESS_FMA() \
  if (!processorHasFma()) GTEST_SKIP() << "the processor lacks FMA"

// Bases for the sampled comparisons: every step-th bit pattern of the positive floats, zero to
// infinity: subnormals, the main path, and the results that overflow or underflow at either end
// of each exponent's range.
std::vector<float> sampledBases(std::uint32_t step) {
  std::vector<float> bases;
  for (std::uint32_t i = 0; i <= 0x7f800000u; i += step) bases.push_back(floatOf(i));
  return bases;
}
// The shading's exponents and others across every branch of the algorithm.
constexpr float kExponents[] = {3.4f, 30.0f, 1.5f,   4.0f,  2.2f,    0.5f,   1.0f, 2.0f,   -1.5f,
                                3.0f, -3.0f, 0.001f, 1e-7f, 117.25f, -60.0f, 1e6f, -1e-3f, 5e9f};

// form(x, y) against reference(x, y) over the bases: the mismatches, the first few described.
template <class Form, class Reference>
int mismatches(const std::vector<float>& bases, float y, Form form, Reference reference) {
  std::vector<float> out(bases.size());
  form(bases.data(), y, out.data(), bases.size());
  int count = 0;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const float expected = reference(bases[i], y);
    if (same(out[i], expected)) continue;
    if (++count <= 5) {
      ADD_FAILURE() << "pow(" << std::hexfloat << bases[i] << ", " << y << ") = " << out[i]
                    << ", against " << expected << " (lane " << i % 8 << ")";
    }
  }
  return count;
}

void eightLanes(const float* x, float y, float* out, std::size_t count) {
  powLanesSpan(x, y, out, count);
}
void softwareLanes(const float* x, float y, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = d::powFloatSoftware(x[i], y);
}
float scalar(float x, float y) {
  return powFloat(x, y);
}

// Special bases, each placed in every lane among ordinary ones so that the vector result, the
// zero shortcut and the lanes patched by the scalar form meet in one vector.
std::vector<float> specialLanes() {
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
  const float ordinary[] = {0.75f, 1.25f, 0.3f, 1.9f, 0.01f, 0.999f, 1.5f};
  std::vector<float> bases;
  for (float s : specials) {
    for (int lane = 0; lane < 8; ++lane) {
      for (int i = 0; i < 8; ++i) bases.push_back(i == lane ? s : ordinary[(i + lane) % 7]);
    }
  }
  return bases;
}
constexpr float kSpecialExponents[] = {3.4f,  30.0f,   2.0f,   3.0f,   -3.0f,   -1.5f,  0.0f,
                                       -0.0f, kInf,    -kInf,  kNan,   1e-10f,  200.0f, -200.0f,
                                       1.0f,  125.99f, 126.0f, 127.5f, -149.5f, 0.5f};

// Results fixed by the definition of a power alone, whatever the library: every special case's
// rule and a few exact powers, through both scalar forms. They run on every platform.
TEST(PowFloat, SpecialCasesAndExactPowers) {
  struct Case {
    float x, y, expected;
  };
  const Case cases[] = {
      {2, 10, 1024},
      {0.5f, 30, 0x1p-30f},
      {-2, 3, -8},
      {-2, 2, 4},
      {0.25f, 0.5f, 0.5f},
      {4, -1.5f, 0.125f},
      {-8, 1.0f / 3, kNan},
      {-0.5f, 0.5f, kNan},
      {0.0f, -1, kInf},
      {-0.0f, -1, -kInf},
      {-0.0f, -2, kInf},
      {-0.0f, 3, -0.0f},
      {-0.0f, 2, 0.0f},
      {0.0f, 0.5f, 0.0f},
      {1, kNan, 1},
      {kNan, 0, 1},
      {kNan, -0.0f, 1},
      {kNan, 2, kNan},
      {2, kNan, kNan},
      {kInf, -1, 0.0f},
      {kInf, 0.5f, kInf},
      {-kInf, 3, -kInf},
      {-kInf, -3, -0.0f},
      {-kInf, 2, kInf},
      {-1, kInf, 1},
      {-1, -kInf, 1},
      {0.5f, kInf, 0.0f},
      {2, kInf, kInf},
      {0.5f, -kInf, kInf},
      {2, -kInf, 0.0f},
      {2, 128, kInf},
      {-2, 129, -kInf},
      {-2, 128, kInf},
      {2, -150, 0.0f},
      {-2, -151, -0.0f},
      {2, -149, 0x1p-149f},
      {2, -149.5f, 0x1p-149f},
      {2, -126, 0x1p-126f},
      {2, -140, 0x1p-140f},
      {0x1p-140f, 0.5f, 0x1p-70f},
      {0x1p-148f, -0.5f, 0x1p74f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " ^ " << c.y);
    EXPECT_TRUE(same(powFloat(c.x, c.y), c.expected)) << powFloat(c.x, c.y);
    EXPECT_TRUE(same(d::powFloatSoftware(c.x, c.y), c.expected));
  }
}

// One rounding, checked on results that two roundings get wrong: ties broken by bits far below
// the product's, cancellations, results that overflow only before the sum, and subnormal results.
TEST(PowFloat, SoftwareFusedMultiplyAddRoundsOnce) {
  struct Case {
    double a, b, c, expected;
  };
  const Case cases[] = {
      {1 + 0x1p-52, 1 - 0x1p-52, -1, -0x1p-104},
      {1 + 0x1p-30, 1 + 0x1p-30, -1, 0x1p-29 + 0x1p-60},
      {1, 1, 0x1p-53, 1},                          // a tie, to even
      {1, 1, 0x1p-53 + 0x1p-105, 1 + 0x1p-52},     // just past the tie
      {1 + 0x1p-52, 1, 0x1p-53, 1 + 0x1p-51},      // a tie, to even upwards
      {1 + 0x1p-52, 1 + 0x1p-52, 0, 1 + 0x1p-51},  // the product's own rounding
      {0x1p-600, 0x1p-600, 1, 1},                  // a lone sticky bit
      {-0x1p-54, 1 + 0x1p-52, 1, 1 - 0x1p-53},     // just below a tie, by bits far down
      {0x1p512, 0x1p512, -kMaxD, 0x1p971},         // the product beyond the range
      {kMaxD, 2, -kMaxD, kMaxD},
      {kMaxD, kMaxD, -kInfD, -kInfD},
      {kMaxD, 1 + 0x1p-52, 0, kInfD},
      {0x1p-1074, 0.5, 0, 0},  // half the least subnormal, to even
      {0x1p-1074, 1.5, 0, 0x1p-1073},
      {0x1p-1074, -0.75, 0, -0x1p-1074},
      {0x1.8p-1000, 0x1p-70, 0x1p-1074, 0x1.8p-1070 + 0x1p-1074},
      {0x1.8p-537, 0x1p-538, 0, 0x1p-1074},
      {0x1.8p-537, 0x1p-538, -0x1p-1074, -0.0},  // a quarter of the least subnormal
      {-1, 0, 0, 0},                             // -0 + 0 is +0
      {-1, 0, -0.0, -0.0},
      {2, 3, -6, 0},  // exact cancellation is +0
      {-2, 3, 6, 0},
      // The product is 2^-53 + 2^-131 (1 + x times 1 - x + x^2 is 1 + x^3): its leading one is
      // half of 1's last place, the other one falls out of the 128 bits when the product is
      // aligned to c. Only the bit left in its place puts the sum past the tie; without it the sum
      // rounds down to 1.
      {1 + 0x1p-26, (1 - 0x1p-26 + 0x1p-52) * 0x1p-53, 1, 1 + 0x1p-52},
      // Products halfway between two doubles (1.5 + 4.5 * 2^-52, 1.5 + 1.5 * 2^-52) and c too
      // far below to keep any of its bits: only the bit left for it breaks the tie, up for a sum
      // and down for a difference, where ties to even go the other way.
      {1 + 0x3p-52, 1.5, 0x1p-1000, 0x1.8000000000005p0},
      {1 + 0x1p-52, 1.5, -0x1p-1000, 0x1.8000000000001p0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.a << " * " << c.b << " + " << c.c);
    const double r = d::fusedMultiplyAdd(c.a, c.b, c.c);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r), std::bit_cast<std::uint64_t>(c.expected))
        << std::hexfloat << r;
  }
  EXPECT_TRUE(std::isnan(d::fusedMultiplyAdd(kInfD, 0, 1)));
  EXPECT_TRUE(std::isnan(d::fusedMultiplyAdd(kInfD, 1, -kInfD)));
  EXPECT_TRUE(std::isnan(d::fusedMultiplyAdd(1, 1, std::nan(""))));
}

// Against the processor's instruction on operands that meet in every way: magnitudes close
// (cancellation) and far apart, short significands (ties), either sign, and subnormal operands and
// results. A factor of a few bits times a full one often lands halfway between two doubles, where
// only the bits of an addend far below decide the rounding.
TEST(PowFloat, SoftwareFusedMultiplyAddMatchesTheInstruction) {
  SKIP_UNLESS_FMA();
#if defined(__x86_64__) || defined(__i386__)
  std::uint64_t state = 88172645463325252u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const auto within = [&](int width) { return static_cast<int>(next() % width) - width / 2; };
  // Field 0 gives zero or a subnormal, with the random fraction as it is.
  const auto make = [&](int field, std::uint64_t keep) {
    const std::uint64_t bits = (next() & 0x800fffffffffffffu & keep) |
                               static_cast<std::uint64_t>(std::clamp(field, 0, 2046)) << 52;
    return std::bit_cast<double>(bits);
  };
  const auto exponentOf = [](int field) { return std::clamp(field, 1, 2046) - 1023; };
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  constexpr std::uint64_t kShort = ~std::uint64_t{0xffffffff};
  constexpr std::uint64_t kFew = ~((std::uint64_t{1} << 49) - 1);  // three fraction bits
  int mismatched = 0;
  for (int i = 0; i < 480000; ++i) {
    const std::uint64_t keepB = i % 3 == 0 ? kShort : kAll;
    const std::uint64_t keepA = i % 6 == 1 ? kFew : keepB;  // a few bits times a full significand
    int fa, fb;
    if (i % 8 == 0 || i % 8 == 4) {  // products beyond the range at either end
      fa = 1023 + within(1800);
      fb = 1023 + within(1800);
    } else if (i % 8 == 2) {
      // A factor among the subnormals or the least normals, the product about the least
      // subnormal, now and then below it with both factors subnormal.
      fa = std::max(0, static_cast<int>(next() % 64) - 32);
      fb = next() % 16 == 0 ? 0 : 1023 - 1074 + within(130) - exponentOf(fa);
      if (next() & 1) std::swap(fa, fb);
    } else {
      fa = 1023 + within(12);
      fb = 1023 + within(12);
    }
    const int productExponent = exponentOf(fa) + exponentOf(fb);
    // Now and then c below the product's last place, its bits shifted out in part or in whole.
    const int ec = i % 7 == 3 ? productExponent - 54 - static_cast<int>(next() % 150)
                              : productExponent + within(130);
    const double a = make(fa, keepA);
    const double b = make(fb, keepB);
    const double c = make(ec + 1023, i % 5 == 0 ? ~std::uint64_t{0xffffff} : kAll);
    const double expected = fmaInstruction(a, b, c);
    const double r = d::fusedMultiplyAdd(a, b, c);
    if (std::bit_cast<std::uint64_t>(r) == std::bit_cast<std::uint64_t>(expected)) continue;
    if (++mismatched <= 5) {
      ADD_FAILURE() << std::hexfloat << a << " * " << b << " + " << c << " = " << r
                    << ", the instruction gives " << expected;
    }
  }
  EXPECT_EQ(mismatched, 0);
#endif
}

// The scalar form on the software multiply-add against the one on the instruction, over floats of
// either sign.
TEST(PowFloat, SoftwareFormGivesTheBitsOfTheFmaForm) {
  SKIP_UNLESS_FMA();
  std::vector<float> bases = sampledBases(65521);
  for (std::size_t i = 0, n = bases.size(); i < n; ++i) bases.push_back(-bases[i]);
  const std::vector<float> special = specialLanes();
  bases.insert(bases.end(), special.begin(), special.end());
  for (const d::PowPair& pair : d::closeCalls()) bases.push_back(floatOf(pair.x));
  for (float y : kExponents) {
    SCOPED_TRACE(y);
    EXPECT_EQ(mismatches(bases, y, softwareLanes, d::powFloatFma), 0);
  }
  for (float y : kSpecialExponents) {
    SCOPED_TRACE(y);
    EXPECT_EQ(mismatches(special, y, softwareLanes, d::powFloatFma), 0);
  }
}

// The eight-lane form against the scalar form.
TEST(PowFloat, EightLanesGiveTheScalarBitsOnSampledFloats) {
  SKIP_UNLESS_AVX2_FMA();
  const std::vector<float> bases = sampledBases(251);
  for (float y : kExponents) {
    SCOPED_TRACE(y);
    EXPECT_EQ(mismatches(bases, y, eightLanes, scalar), 0);
  }
}

// The binade the shading's cosines mostly fall in, every float of it.
TEST(PowFloat, EightLanesGiveTheScalarBitsOnEveryFloatOfOneBinade) {
  SKIP_UNLESS_AVX2_FMA();
  std::vector<float> bases;
  for (std::uint32_t i = bitsOf(0.5f); i < bitsOf(1.0f); ++i) bases.push_back(floatOf(i));
  EXPECT_EQ(mismatches(bases, 3.4f, eightLanes, scalar), 0);
}

// The results that hang on the last bits of the double before rounding, each in every lane.
TEST(PowFloat, EightLanesGiveTheScalarBitsOnCloseCalls) {
  SKIP_UNLESS_AVX2_FMA();
  for (const d::PowPair& pair : d::closeCalls()) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << floatOf(pair.x) << " ^ " << pair.y);
    std::vector<float> bases;
    for (int lane = 0; lane < 8; ++lane) {
      for (int i = 0; i < 8; ++i) bases.push_back(i == lane ? floatOf(pair.x) : 0.75f);
    }
    EXPECT_EQ(mismatches(bases, pair.y, eightLanes, scalar), 0);
  }
}

// Special bases among ordinary lanes, against special exponents.
TEST(PowFloat, EightLanesGiveTheScalarBitsOnSpecialLanes) {
  SKIP_UNLESS_AVX2_FMA();
  const std::vector<float> bases = specialLanes();
  for (float y : kSpecialExponents) {
    SCOPED_TRACE(y);
    EXPECT_EQ(mismatches(bases, y, eightLanes, scalar), 0);
  }
}

// Spans of every length up to two vectors: the padded tail writes exactly count results.
TEST(PowFloat, SpanTailWritesOnlyItsCount) {
  SKIP_UNLESS_AVX2_FMA();
  for (std::size_t count = 0; count <= 16; ++count) {
    SCOPED_TRACE(count);
    std::vector<float> x(count, 1.5f);
    std::vector<float> out(count + 1, -7.0f);
    powLanesSpan(x.data(), 2.0f, out.data(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(out[i], 2.25f);
    EXPECT_EQ(out[count], -7.0f);
  }
}

// Where glibc is the platform library on a processor with AVX2 and FMA, it runs the build the
// power repeats, so native renders keep their bits: every sampled float, the close calls (which
// tell a library that rounds one step differently) and the special lanes.
TEST(PowFloat, GlibcStdPowGivesTheSameBits) {
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
  SKIP_UNLESS_AVX2_FMA();
  const auto stdPow = [](float x, float y) { return std::pow(x, y); };
  const auto scalarLanes = [](const float* x, float y, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = powFloat(x[i], y);
  };
  std::vector<float> bases = sampledBases(251);
  for (const d::PowPair& pair : d::closeCalls()) bases.push_back(floatOf(pair.x));
  for (float y : kExponents) {
    SCOPED_TRACE(y);
    EXPECT_EQ(mismatches(bases, y, scalarLanes, stdPow), 0);
  }
  for (const d::PowPair& pair : d::closeCalls()) {
    EXPECT_TRUE(same(powFloat(floatOf(pair.x), pair.y), std::pow(floatOf(pair.x), pair.y)));
  }
  const std::vector<float> special = specialLanes();
  for (float y : kSpecialExponents) {
    SCOPED_TRACE(y);
    EXPECT_EQ(mismatches(special, y, scalarLanes, stdPow), 0);
  }
#else
  GTEST_SKIP() << "not glibc on x86: the platform's std::pow is another algorithm";
#endif
}

}  // namespace
