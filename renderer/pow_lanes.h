#pragma once
// The renderer's float power: powFloat(x, y) for one float and powLanes(x, y) for the eight lanes
// of a Float8. Both forms run one algorithm, operation for operation, so they give the same bits,
// and they give them on every platform: no power of the renderer depends on the C library.
//
// The algorithm is glibc's single-precision pow as built for processors with FMA (the variant
// x86-64 glibc selects at run time where AVX2 and FMA are present), repeated step by step, so that
// on such a machine every power equals glibc's std::pow bit for bit. It takes log2 x in double
// precision through a 16-entry table and a degree-5 polynomial, multiplies by y and takes exp2
// through a 32-entry table and a degree-3 polynomial, rounding once to float at the end. Every
// a * b + c of that build is one fused multiply-add and every other operation is rounded on its
// own; the project compiles with -ffp-contract=off, so the fused steps below are spelt out and the
// rest stays unfused, in the library's order. Special cases (zero, infinite and NaN operands,
// negative bases, overflow and underflow) give the library's results in the default rounding
// mode; neither form sets errno.
//
// Why not std::pow: another library rounds differently somewhere, and mingw-w64's powf, which the
// Windows module would otherwise call, is slow: on the development machine under Wine, 80 to
// 120 ns a call for bases in [0, 1] to the power 3.4 (11 to 15 ns to the power 30), against 4 to
// 7 ns for glibc's and for powFloat, and 2.3 to 2.7 ns a lane for powLanes.
//
// The fused steps need one rounding each. The scalar form takes the FMA instruction where the
// processor has it and otherwise fusedMultiplyAdd below, an exactly rounded integer version (same
// bits, but about 200 ns a call); never the C library's fma, which mingw-w64 does not round once
// (about one result in five differed from the instruction's in a sample of ordinary operands).
// The eight-lane form needs AVX2 and FMA: call it from a kernel marked VELLIO_AVX2_FMA, chosen
// where avx2FmaSupported() holds.
//
// The eight-lane form covers the main path (x a positive normal finite float, y finite and
// non-zero, y log2 x < 126) including its underflow side, where small bases raised to large
// exponents (a specular term) give subnormal or zero results, and a zero base with a positive
// exponent, common in lighting terms. The other lanes (negative, subnormal, infinite or NaN bases,
// results that overflow) go to the scalar form, one lane at a time; an exponent that is zero,
// infinite or NaN sends every lane there.

#include <cstddef>
#include <cstdint>
#include <span>

#include "renderer/vector_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELLIO_AVX2_FMA __attribute__((target("avx2,fma")))
#define VELLIO_FMA __attribute__((target("fma")))
#define VELLIO_POW_LANES_X86 1
#else
#define VELLIO_AVX2_FMA
#define VELLIO_FMA
#endif

// x^y for any two floats. Thread-safe; the processor's FMA is detected once.
float powFloat(float x, float y);

// powLanes over count floats, count any size (the tail goes through a padded vector). Needs a
// processor with AVX2 and FMA; used by the tests and the exhaustive check.
void powLanesSpan(const float* x, float y, float* out, std::size_t count);

namespace pow_lanes_detail {

// A base (as float bits) and an exponent.
struct PowPair {
  std::uint32_t x;
  float y;
};

// The scalar form with its fused steps on the FMA instruction (call it only on a processor with
// FMA), and on fusedMultiplyAdd; powFloat calls one of them.
float powFloatFma(float x, float y);
float powFloatSoftware(float x, float y);

// a * b + c rounded once, to nearest with ties to even, from integer arithmetic alone: the
// fallback for processors without FMA.
double fusedMultiplyAdd(double a, double b, double c);

// Pairs whose main-path result in double lies within four units of its last place of the midpoint
// between two floats (found by the exhaustive check's --hard scan of all bases below 2): there the
// float result depends on the last bits of the double, so a step rounded differently from the
// library (a multiply-add fused or not, a table entry) shows. Elsewhere such a difference shows in
// about one result in a billion.
std::span<const PowPair> closeCalls();

// powFloat for the lanes of x whose bit is set in mask, written into the same lanes of out.
void powScalarLanes(const float* x, float y, float* out, unsigned mask);

// log2 of the table's centres c: 1 / c and log2(c), for x's mantissa split into 16 intervals
// starting at kLog2Offset (a float's bits).
constexpr std::uint32_t kLog2Offset = 0x3f330000;
alignas(64) inline constexpr double kLog2InvC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0,
    0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8eap+0,
    0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1p+0,
    0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1,
    0x1.886e6037841edp-1, 0x1.767dcf5534862p-1,
};
alignas(64) inline constexpr double kLog2LogC[16] = {
    -0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2,
    -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2,
    -0x1.01d9bf3f2b631p-2, -0x1.97c1d1b3b7afp-3,
    -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4,
    -0x1.a6f9db6475fcep-5, 0x0p+0,
    0x1.338ca9f24f53dp-4,  0x1.476a9543891bap-3,
    0x1.e840b4ac4e4d2p-3,  0x1.40645f0c6651cp-2,
    0x1.88e9c2c1b9ff8p-2,  0x1.ce0a44eb17bccp-2,
};
// log1p(r) / ln 2 ~ A0 r^5 + A1 r^4 + A2 r^3 + A3 r^2 + A4 r.
constexpr double kLog2A0 = 0x1.27616c9496e0bp-2;
constexpr double kLog2A1 = -0x1.71969a075c67ap-2;
constexpr double kLog2A2 = 0x1.ec70a6ca7baddp-2;
constexpr double kLog2A3 = -0x1.7154748bef6c8p-1;
constexpr double kLog2A4 = 0x1.71547652ab82bp+0;

// 2^(j/32) for j = 0..31, as bits with j << 47 subtracted, so that adding the integer part k of
// 32 x shifted to the exponent field (k << 47) gives 2^(k/32) whatever k's low five bits are.
alignas(64) inline constexpr std::uint64_t kExp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
// Adding 1.5 * 2^52 / 32 rounds a double in [-2^46, 2^46] to a multiple of 1/32 and leaves
// 32 times that multiple in the low bits.
constexpr double kExp2Shift = 0x1.8p+47;
// 2^r ~ C0 r^3 + C1 r^2 + C2 r + 1 for |r| <= 1/64.
constexpr double kExp2C0 = 0x1.c6af84b912394p-5;
constexpr double kExp2C1 = 0x1.ebfce50fac4f3p-3;
constexpr double kExp2C2 = 0x1.62e42ff0c52d6p-1;

// The tables as 32-bit words for lookups by permutes: low[j] and high[j] are the low and high
// halves of entry j. Eight lanes' lookups cost a few permutes rather than gathers, which are slow
// and sit on the critical path on several processors.
template <std::size_t N>
struct SplitTable {
  alignas(32) std::uint32_t low[N];
  alignas(32) std::uint32_t high[N];
};
template <std::size_t N>
constexpr SplitTable<N> splitTable(const std::uint64_t (&entries)[N]) {
  SplitTable<N> t{};
  for (std::size_t j = 0; j < N; ++j) {
    t.low[j] = static_cast<std::uint32_t>(entries[j]);
    t.high[j] = static_cast<std::uint32_t>(entries[j] >> 32);
  }
  return t;
}
template <std::size_t N>
constexpr SplitTable<N> splitTable(const double (&entries)[N]) {
  std::uint64_t bits[N]{};
  for (std::size_t j = 0; j < N; ++j) bits[j] = __builtin_bit_cast(std::uint64_t, entries[j]);
  return splitTable(bits);
}
inline constexpr SplitTable<16> kLog2InvCWords = splitTable(kLog2InvC);
inline constexpr SplitTable<16> kLog2LogCWords = splitTable(kLog2LogC);
inline constexpr SplitTable<32> kExp2Words = splitTable(kExp2Table);

#ifdef VELLIO_POW_LANES_X86

// Words [0, 16) of a table for eight indices (bits 0-3 of each lane; higher bits are ignored).
[[gnu::always_inline]] VELLIO_AVX2_FMA inline __m256 pick16(const std::uint32_t* words,
                                                            const __m256i& index) {
  const __m256 a = _mm256_permutevar8x32_ps(
      _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words))), index);
  const __m256 b = _mm256_permutevar8x32_ps(
      _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 8))), index);
  return _mm256_blendv_ps(a, b, _mm256_castsi256_ps(_mm256_slli_epi32(index, 28)));
}

// The entries of a 16- or 32-entry table (index bits 0-3 or 0-4) for eight lanes whose indices
// are in the order 0 1 4 5 2 3 6 7, unpacked into doubles: lanes 0-3 in low, 4-7 in high.
template <std::size_t N>
[[gnu::always_inline]] VELLIO_AVX2_FMA inline void lookup(const SplitTable<N>& table,
                                                          const __m256i& index, __m256d& low,
                                                          __m256d& high) {
  static_assert(N == 16 || N == 32);
  __m256 lowWords = pick16(table.low, index);
  __m256 highWords = pick16(table.high, index);
  if constexpr (N == 32) {
    const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 27));
    lowWords = _mm256_blendv_ps(lowWords, pick16(table.low + 16, index), bit4);
    highWords = _mm256_blendv_ps(highWords, pick16(table.high + 16, index), bit4);
  }
  low = _mm256_castps_pd(_mm256_unpacklo_ps(lowWords, highWords));
  high = _mm256_castps_pd(_mm256_unpackhi_ps(lowWords, highWords));
}

// log2 x for four lanes, from z (x = 2^k z) and the table entries of z's interval.
[[gnu::always_inline]] VELLIO_AVX2_FMA inline __m256d log2Quad(const __m256d& z, const __m128i& k,
                                                               const __m256d& invc,
                                                               const __m256d& logc) {
  // log2 x = log1p(z / c - 1) / ln 2 + log2 c + k, the polynomial pipelined as the library has it.
  const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
  const __m256d y0 = _mm256_add_pd(logc, _mm256_cvtepi32_pd(k));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d p0 = _mm256_fmadd_pd(_mm256_set1_pd(kLog2A0), r, _mm256_set1_pd(kLog2A1));
  const __m256d p1 = _mm256_fmadd_pd(_mm256_set1_pd(kLog2A2), r, _mm256_set1_pd(kLog2A3));
  const __m256d r4 = _mm256_mul_pd(r2, r2);
  __m256d q = _mm256_fmadd_pd(_mm256_set1_pd(kLog2A4), r, y0);
  q = _mm256_fmadd_pd(p1, r2, q);
  return _mm256_fmadd_pd(p0, r4, q);
}

// 2^ylogx = 2^(j/32) 2^r with ylogx = j/32 + r, |r| <= 1/64, in double before the final rounding,
// from s = 2^(j/32) as the table's bits (exponent not yet added) and the shifted sum kd.
[[gnu::always_inline]] VELLIO_AVX2_FMA inline __m256d exp2Quad(const __m256d& ylogx,
                                                               const __m256d& kd,
                                                               const __m256d& table) {
  const __m256d shift = _mm256_set1_pd(kExp2Shift);
  const __m256d r = _mm256_sub_pd(ylogx, _mm256_sub_pd(kd, shift));
  const __m256i t =
      _mm256_add_epi64(_mm256_castpd_si256(table), _mm256_slli_epi64(_mm256_castpd_si256(kd), 47));
  const __m256d e0 = _mm256_fmadd_pd(_mm256_set1_pd(kExp2C0), r, _mm256_set1_pd(kExp2C1));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d e1 = _mm256_fmadd_pd(_mm256_set1_pd(kExp2C2), r, _mm256_set1_pd(1.0));
  e1 = _mm256_fmadd_pd(e0, r2, e1);
  __m256d p = _mm256_mul_pd(e1, _mm256_castsi256_pd(t));
  // Below -126 the library's underflow branches: -150 and less is +0, (-150, -149) the least
  // subnormal; the rest of the way down to -149 is the formula above.
  p = _mm256_blendv_pd(p, _mm256_set1_pd(0x1p-149),
                       _mm256_cmp_pd(ylogx, _mm256_set1_pd(-149.0), _CMP_LT_OQ));
  return _mm256_andnot_pd(_mm256_cmp_pd(ylogx, _mm256_set1_pd(-150.0), _CMP_LE_OQ), p);
}

// The main path for eight lanes of float bits, before the rounding to float: y log2 x and x^y in
// double, lanes 0-3 in the *Low vectors and 4-7 in the *High ones. Meaningful for positive normal
// finite x and y log2 x < 126 only.
[[gnu::always_inline]] VELLIO_AVX2_FMA inline void mainPath(const __m256i& bits, float y,
                                                            __m256d& ylogxLow, __m256d& ylogxHigh,
                                                            __m256d& low, __m256d& high) {
  // x = 2^k z with z in [kLog2Offset, 2 kLog2Offset) and exact; bits 19-22 of tmp pick z's
  // interval (the lookups ignore the bits above).
  const __m256i tmp = _mm256_sub_epi32(bits, _mm256_set1_epi32(static_cast<int>(kLog2Offset)));
  const __m256i top = _mm256_and_si256(tmp, _mm256_set1_epi32(static_cast<int>(0xff800000u)));
  const __m256i iz = _mm256_sub_epi32(bits, top);
  const __m256i k = _mm256_srai_epi32(top, 23);
  const __m256i interval = _mm256_permutevar8x32_epi32(_mm256_srli_epi32(tmp, 23 - 4),
                                                       _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
  __m256d invcLow, invcHigh, logcLow, logcHigh;
  lookup(kLog2InvCWords, interval, invcLow, invcHigh);
  lookup(kLog2LogCWords, interval, logcLow, logcHigh);
  const __m256d yd = _mm256_set1_pd(static_cast<double>(y));
  ylogxLow =
      _mm256_mul_pd(yd, log2Quad(_mm256_cvtps_pd(_mm256_castps256_ps128(_mm256_castsi256_ps(iz))),
                                 _mm256_castsi256_si128(k), invcLow, logcLow));
  ylogxHigh =
      _mm256_mul_pd(yd, log2Quad(_mm256_cvtps_pd(_mm256_extractf128_ps(_mm256_castsi256_ps(iz), 1)),
                                 _mm256_extracti128_si256(k, 1), invcHigh, logcHigh));

  // Adding 1.5 * 2^52 / 32 rounds ylogx to a multiple of 1/32 and leaves 32 times that multiple
  // in the low bits of kd; the low five pick the table entry.
  const __m256d shift = _mm256_set1_pd(kExp2Shift);
  const __m256d kdLow = _mm256_add_pd(ylogxLow, shift);
  const __m256d kdHigh = _mm256_add_pd(ylogxHigh, shift);
  const __m256i entry = _mm256_castps_si256(_mm256_shuffle_ps(
      _mm256_castpd_ps(kdLow), _mm256_castpd_ps(kdHigh), _MM_SHUFFLE(2, 0, 2, 0)));
  __m256d tableLow, tableHigh;
  lookup(kExp2Words, entry, tableLow, tableHigh);
  low = exp2Quad(ylogxLow, kdLow, tableLow);
  high = exp2Quad(ylogxHigh, kdHigh, tableHigh);
}

#endif

}  // namespace pow_lanes_detail

// Every lane powFloat(x[i], y). Call it from a function marked VELLIO_AVX2_FMA, and only on a
// processor with both.
[[gnu::always_inline]] VELLIO_AVX2_FMA inline Float8 powLanes(const Float8& x, float y) {
  namespace d = pow_lanes_detail;
#ifdef VELLIO_POW_LANES_X86
  std::uint32_t yBits;
  __builtin_memcpy(&yBits, &y, sizeof yBits);
  // An exponent of zero, infinity or NaN decides every lane by a rule of its own.
  if (2 * yBits - 1 < 2u * 0x7f800000 - 1) [[likely]] {
    const __m256i bits = _mm256_castps_si256(reinterpret_cast<const __m256&>(x));
    __m256d ylogxLow, ylogxHigh, low, high;
    d::mainPath(bits, y, ylogxLow, ylogxHigh, low, high);
    __m256 result = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));

    // Results beyond the float range go to the scalar form. Its test of the exponent field,
    // (bits >> 47 & 0xffff) >= that of 126, is |ylogx| >= 126 for the non-NaN values of the main
    // path; exp2Quad took the side below -126.
    const __m256d limit = _mm256_set1_pd(126.0);
    unsigned scalar =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(ylogxLow, limit, _CMP_GE_OQ))) |
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(ylogxHigh, limit, _CMP_GE_OQ))) << 4;
    // Positive normal finite bases are the main path: as signed integers, 0x007fffff < bits <
    // 0x7f800000 (negative floats are negative integers).
    const __m256i normal =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x7f7fffff)),
                            _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x007fffff)));
    const unsigned other =
        ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(normal))) & 0xff;
    if (other != 0) {
      // ±0 to a positive power is +0, or the base itself where y is an odd integer (-0 stays -0).
      const __m256i zero = _mm256_cmpeq_epi32(_mm256_slli_epi32(bits, 1), _mm256_setzero_si256());
      const unsigned zeroLanes =
          yBits >> 31 ? 0u : static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(zero)));
      if (zeroLanes != 0) {
        // y is an odd integer when its unit bit is set and no bit below it: exponent 127..150.
        const int e = static_cast<int>(yBits >> 23 & 0xff);
        const bool odd = e >= 0x7f && e <= 0x7f + 23 &&
                         (yBits & ((1u << (0x7f + 23 - e)) - 1)) == 0 &&
                         (yBits >> (0x7f + 23 - e) & 1) != 0;
        const __m256 zeroResult = odd ? reinterpret_cast<const __m256&>(x) : _mm256_setzero_ps();
        result = _mm256_blendv_ps(result, zeroResult, _mm256_castsi256_ps(zero));
      }
      scalar |= other & ~zeroLanes;
    }
    if (scalar == 0) [[likely]]
      return reinterpret_cast<const Float8&>(result);
    float xs[8], out[8];
    _mm256_storeu_ps(xs, reinterpret_cast<const __m256&>(x));
    _mm256_storeu_ps(out, result);
    d::powScalarLanes(xs, y, out, scalar);
    const __m256 patched = _mm256_loadu_ps(out);
    return reinterpret_cast<const Float8&>(patched);
  }
#endif
  float xs[8], out[8];
  __builtin_memcpy(xs, &x, sizeof xs);
  d::powScalarLanes(xs, y, out, 0xff);
  Float8 all;
  __builtin_memcpy(&all, out, sizeof out);
  return all;
}
