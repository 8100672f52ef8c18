#include "renderer/pow_lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

namespace d = pow_lanes_detail;

constexpr d::PowPair kCloseCalls[] = {
    {0x39138f10, 3.4f},  {0x31ba8eae, 3.4f},  {0x371a9d2f, 3.4f},  {0x3bda1e7c, 3.4f},
    {0x3484b822, 3.4f},  {0x3d23994f, 3.4f},  {0x3dc217a0, 3.4f},  {0x3ea7a9db, 30.0f},
    {0x3f27a9db, 30.0f}, {0x3fa7a9db, 30.0f}, {0x33e9e011, 2.2f},  {0x3fb3b2c4, 2.2f},
    {0x379e795c, 2.2f},  {0x383a98fc, 2.2f},  {0x373e0827, 2.2f},  {0x27f7d283, 2.2f},
    {0x3c47c1f5, 0.5f},  {0x3f47c1f5, 0.5f},  {0x3f7fffff, 0.5f},  {0x307fffff, 0.5f},
    {0x3ecd718a, -1.5f}, {0x3fcd718a, -1.5f}, {0x209fd0ed, -1.5f}, {0x2e9fd0ed, -1.5f},
};

// ---- The software fused multiply-add.

using Wide = unsigned __int128;

// A finite double as sign, integer significand and exponent: |v| = significand * 2^exponent.
struct Split {
  bool negative;
  std::uint64_t significand;
  int exponent;
};

Split split(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const int field = static_cast<int>(bits >> 52 & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (field == 0) return {bits >> 63 != 0, fraction, -1074};  // zero or subnormal
  return {bits >> 63 != 0, fraction | std::uint64_t{1} << 52, field - 1075};
}

int bitLength(Wide v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  const auto low = static_cast<std::uint64_t>(v);
  if (high != 0) return 128 - __builtin_clzll(high);
  return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// v shifted so that its leading one is bit 125, with exponent adjusted to keep v * 2^exponent: two
// bits of headroom for the carry of a sum. v is not zero.
void lead(Wide& v, int& exponent) {
  const int shift = 126 - bitLength(v);
  v <<= shift;
  exponent -= shift;
}

// sum * 2^exponent rounded to the nearest double, ties to even, with the sign given; sum > 0.
double rounded(Wide sum, int exponent, bool negative) {
  const int length = bitLength(sum);
  // The exponent of the result's last place: 53 bits below the leading one, or the subnormals'.
  int last = std::max(exponent + length - 53, -1074);
  const int drop = last - exponent;
  std::uint64_t significand;
  if (drop <= 0) {
    significand = static_cast<std::uint64_t>(sum << -drop);  // exact
  } else if (drop >= 128) {
    significand = 0;  // below half the least subnormal
  } else {
    const Wide kept = sum >> drop;
    const Wide rest = sum - (kept << drop);
    const Wide half = Wide{1} << (drop - 1);
    significand = static_cast<std::uint64_t>(kept);
    if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
  }
  if (significand == std::uint64_t{1} << 53) {
    significand >>= 1;
    ++last;
  }
  std::uint64_t bits = significand;  // a subnormal or zero: last is -1074, the field 0
  if (significand >= std::uint64_t{1} << 52) {
    const int field = last + 1075;
    bits = field >= 0x7ff ? std::uint64_t{0x7ff} << 52
                          : static_cast<std::uint64_t>(field) << 52 |
                                (significand & ((std::uint64_t{1} << 52) - 1));
  }
  return std::bit_cast<double>(bits | static_cast<std::uint64_t>(negative) << 63);
}

// ---- The scalar form.

// The fused steps as one rounding each.
struct SoftwareFused {
  [[gnu::always_inline]] static double apply(double a, double b, double c) {
    return d::fusedMultiplyAdd(a, b, c);
  }
};
// Inlined only into functions marked VELLIO_FMA, where on x86 the builtin is the instruction
// (elsewhere it would call the C library's fma).
struct HardwareFused {
  [[gnu::always_inline]] static double apply(double a, double b, double c) {
    return __builtin_fma(a, b, c);
  }
};

std::uint32_t bitsOf(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// Zero, infinity or NaN, from the bits: 2 * bits - 1 wraps zero round to the top.
bool zeroInfNan(std::uint32_t bits) {
  return 2 * bits - 1 >= 2u * 0x7f800000 - 1;
}

bool signalling(std::uint32_t bits) {
  return 2 * (bits ^ 0x00400000) > 2u * 0x7fc00000;
}

// For the bits of a finite non-zero float: 0 if not an integer, 1 if an odd one, 2 if even.
int integerKind(std::uint32_t bits) {
  const int e = static_cast<int>(bits >> 23 & 0xff);
  if (e < 0x7f) return 0;
  if (e > 0x7f + 23) return 2;
  if ((bits & ((1u << (0x7f + 23 - e)) - 1)) != 0) return 0;
  return (bits & (1u << (0x7f + 23 - e))) != 0 ? 1 : 2;
}

// log2 of the float with bits ix, a positive normal one or a subnormal rescaled by 2^23 with its
// exponent lowered to match (the exponent field then wraps below zero).
template <class Fused>
[[gnu::always_inline]] inline double log2Steps(std::uint32_t ix) {
  const std::uint32_t tmp = ix - d::kLog2Offset;
  const std::uint32_t i = (tmp >> (23 - 4)) % 16;
  const std::uint32_t top = tmp & 0xff800000u;
  const std::uint32_t iz = ix - top;
  const int k = static_cast<std::int32_t>(top) >> 23;
  const double invc = d::kLog2InvC[i];
  const double logc = d::kLog2LogC[i];
  const double z = static_cast<double>(std::bit_cast<float>(iz));
  const double r = Fused::apply(z, invc, -1.0);
  const double y0 = logc + static_cast<double>(k);
  const double r2 = r * r;
  const double p0 = Fused::apply(d::kLog2A0, r, d::kLog2A1);
  const double p1 = Fused::apply(d::kLog2A2, r, d::kLog2A3);
  const double r4 = r2 * r2;
  double q = Fused::apply(d::kLog2A4, r, y0);
  q = Fused::apply(p1, r2, q);
  return Fused::apply(p0, r4, q);
}

// 2^ylogx rounded to float, negated where signBit (the sign bit of a double, 1 << 63) is set.
template <class Fused>
[[gnu::always_inline]] inline float exp2Steps(double ylogx, std::uint64_t signBit) {
  double kd = ylogx + d::kExp2Shift;
  const auto ki = std::bit_cast<std::uint64_t>(kd);
  kd -= d::kExp2Shift;
  const double r = ylogx - kd;
  const double s = std::bit_cast<double>(d::kExp2Table[ki % 32] + (ki << 47) + signBit);
  const double e0 = Fused::apply(d::kExp2C0, r, d::kExp2C1);
  const double r2 = r * r;
  double e1 = Fused::apply(d::kExp2C2, r, 1.0);
  e1 = Fused::apply(e0, r2, e1);
  return static_cast<float>(e1 * s);
}

template <class Fused>
[[gnu::always_inline]] inline float powWith(float x, float y) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::uint64_t signBit = 0;
  std::uint32_t ix = bitsOf(x);
  const std::uint32_t iy = bitsOf(y);
  if (ix - 0x00800000 >= 0x7f800000 - 0x00800000 || zeroInfNan(iy)) [[unlikely]] {
    // x below the least normal, infinite or NaN, or y zero, infinite or NaN.
    if (zeroInfNan(iy)) {
      if (2 * iy == 0) return signalling(ix) ? x + y : 1.0f;
      if (ix == 0x3f800000) return signalling(iy) ? x + y : 1.0f;
      if (2 * ix > 2u * 0x7f800000 || 2 * iy > 2u * 0x7f800000) return x + y;
      if (2 * ix == 2 * 0x3f800000) return 1.0f;
      // |x| < 1 with y = +infinity, or |x| > 1 with y = -infinity.
      if ((2 * ix < 2 * 0x3f800000) == ((iy & 0x80000000) == 0)) return 0.0f;
      return y * y;
    }
    if (zeroInfNan(ix)) {
      float x2 = x * x;
      if ((ix & 0x80000000) != 0 && integerKind(iy) == 1) x2 = -x2;
      return (iy & 0x80000000) != 0 ? 1 / x2 : x2;
    }
    // x and y are finite and not zero.
    if ((ix & 0x80000000) != 0) {
      const int kind = integerKind(iy);
      if (kind == 0) {
        const float zero = x - x;
        return zero / zero;  // NaN, as the library makes it
      }
      if (kind == 1) signBit = std::uint64_t{1} << 63;
      ix &= 0x7fffffff;
    }
    if (ix < 0x00800000) {
      ix = bitsOf(x * 0x1p23f) & 0x7fffffff;
      ix -= 23u << 23;
    }
  }
  const double ylogx = static_cast<double>(y) * log2Steps<Fused>(ix);
  // The library's test of the exponent field: |ylogx| >= 126 for the values that reach it.
  if ((std::bit_cast<std::uint64_t>(ylogx) >> 47 & 0xffff) >= std::bit_cast<std::uint64_t>(126.0) >>
      47) [[unlikely]] {
    const bool negative = signBit != 0;
    if (ylogx > 0x1.fffffffd1d571p+6) return negative ? -kInf : kInf;
    if (ylogx <= -150.0) return negative ? -0.0f : 0.0f;
    if (ylogx < -149.0) return negative ? -0x1p-149f : 0x1p-149f;
  }
  return exp2Steps<Fused>(ylogx, signBit);
}

bool fmaSupported() {
#ifdef VELLIO_POW_LANES_X86
  // The runtime's query counts FMA only where the operating system saves the AVX registers.
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
  }();
  return supported;
#else
  return false;
#endif
}

}  // namespace

double pow_lanes_detail::fusedMultiplyAdd(double a, double b, double c) {
  // A product with an infinite or NaN factor, a NaN c, or a zero product: one rounding already.
  if (!std::isfinite(a) || !std::isfinite(b) || std::isnan(c) || a == 0 || b == 0) {
    return a * b + c;
  }
  if (std::isinf(c)) return c;  // the exact product is finite, however large
  const Split sa = split(a), sb = split(b), sc = split(c);
  const bool productNegative = sa.negative != sb.negative;
  Wide product = Wide{sa.significand} * sb.significand;
  int productExponent = sa.exponent + sb.exponent;
  lead(product, productExponent);
  if (sc.significand == 0) return rounded(product, productExponent, productNegative);
  Wide addend = sc.significand;
  int addendExponent = sc.exponent;
  lead(addend, addendExponent);

  // The larger magnitude first; the smaller shifted to its scale. The bits shifted out only count
  // as a sticky bit: a value whose leading one is bit 124 or higher is rounded at bit 71 or
  // higher, so bit 0 set stands for any non-zero remainder, in a sum or a difference.
  const bool productLarger =
      productExponent > addendExponent || (productExponent == addendExponent && product >= addend);
  const Wide larger = productLarger ? product : addend;
  Wide smaller = productLarger ? addend : product;
  const int exponent = productLarger ? productExponent : addendExponent;
  const int gap = exponent - (productLarger ? addendExponent : productExponent);
  if (gap >= 128) {
    smaller = 1;
  } else if (gap > 0) {
    const bool sticky = (smaller & ((Wide{1} << gap) - 1)) != 0;
    smaller = smaller >> gap | Wide{sticky};
  }
  const Wide sum = productNegative == sc.negative ? larger + smaller : larger - smaller;
  if (sum == 0) return 0.0;  // an exact cancellation is +0 when rounding to nearest
  return rounded(sum, exponent, productLarger ? productNegative : sc.negative);
}

VELLIO_FMA float pow_lanes_detail::powFloatFma(float x, float y) {
  return powWith<HardwareFused>(x, y);
}

float pow_lanes_detail::powFloatSoftware(float x, float y) {
  return powWith<SoftwareFused>(x, y);
}

float powFloat(float x, float y) {
#ifdef VELLIO_POW_LANES_X86
  if (fmaSupported()) return pow_lanes_detail::powFloatFma(x, y);
#endif
  return pow_lanes_detail::powFloatSoftware(x, y);
}

std::span<const pow_lanes_detail::PowPair> pow_lanes_detail::closeCalls() {
  return kCloseCalls;
}

void pow_lanes_detail::powScalarLanes(const float* x, float y, float* out, unsigned mask) {
  for (int lane = 0; lane < 8; ++lane) {
#ifdef VELLIO_POW_LANES_X86
    // The lanes' caller runs only where the processor has FMA.
    if (mask >> lane & 1) out[lane] = powFloatFma(x[lane], y);
#else
    if (mask >> lane & 1) out[lane] = powFloat(x[lane], y);
#endif
  }
}

VELLIO_AVX2_FMA void powLanesSpan(const float* x, float y, float* out, std::size_t count) {
  std::size_t i = 0;
  // The vectors are copied into locals first: a reference bound to an unaligned vector would be
  // taken for an aligned one.
  for (; i + 8 <= count; i += 8) {
    const Float8 lanes = VELLIO_VEC(Float8, x + i);
    VELLIO_VEC(Float8, out + i) = powLanes(lanes, y);
  }
  if (i == count) return;
  float tail[8] = {};
  float tailOut[8];
  std::memcpy(tail, x + i, (count - i) * sizeof(float));
  const Float8 lanes = VELLIO_VEC(Float8, tail);
  VELLIO_VEC(Float8, tailOut) = powLanes(lanes, y);
  std::memcpy(out + i, tailOut, (count - i) * sizeof(float));
}
