#include "renderer/pow_lanes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr pow_lanes_detail::PowPair kCloseCalls[] = {
    {0x39138f10, 3.4f},  {0x31ba8eae, 3.4f},  {0x371a9d2f, 3.4f},  {0x3bda1e7c, 3.4f},
    {0x3484b822, 3.4f},  {0x3d23994f, 3.4f},  {0x3dc217a0, 3.4f},  {0x3ea7a9db, 30.0f},
    {0x3f27a9db, 30.0f}, {0x3fa7a9db, 30.0f}, {0x33e9e011, 2.2f},  {0x3fb3b2c4, 2.2f},
    {0x379e795c, 2.2f},  {0x383a98fc, 2.2f},  {0x373e0827, 2.2f},  {0x27f7d283, 2.2f},
    {0x3c47c1f5, 0.5f},  {0x3f47c1f5, 0.5f},  {0x3f7fffff, 0.5f},  {0x307fffff, 0.5f},
    {0x3ecd718a, -1.5f}, {0x3fcd718a, -1.5f}, {0x209fd0ed, -1.5f}, {0x2e9fd0ed, -1.5f},
};

bool sameResult(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  std::uint32_t ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  return ia == ib;
}

// The exponents of the shading's default tuning and a few others around them, and bases over
// [0, 2] (where the shading's terms lie) with the special values among them, so that one probe
// sees the vector path, the zero shortcut and the scalar lanes side by side in one vector; then
// the close calls, which tell a library that rounds one step differently.
bool probeMatches() {
  constexpr float kExponents[] = {3.4f, 30.0f, 1.5f, 4.0f, 2.2f, 0.5f, 1.0f, 2.0f, -1.5f};
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kSpecial[] = {
      0.0f,   -0.0f, 1e-45f, 1e-40f, 1.17549435e-38f,
      1e-30f, 1e-6f, 1.0f,   2.0f,   3.4e38f,
      kInf,   -kInf, -1.0f,  -0.5f,  std::numeric_limits<float>::quiet_NaN()};
  constexpr int kSpread = 384;
  std::vector<float> bases;
  for (int k = 0; k <= kSpread; ++k) bases.push_back(2.0f * static_cast<float>(k) / kSpread);
  bases.insert(bases.end(), std::begin(kSpecial), std::end(kSpecial));
  std::vector<float> out(bases.size());
  for (float y : kExponents) {
    powLanesSpan(bases.data(), y, out.data(), bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
      if (!sameResult(out[i], std::pow(bases[i], y))) return false;
    }
  }
  float lanes[8] = {}, lanesOut[8];
  for (const pow_lanes_detail::PowPair& pair : kCloseCalls) {
    std::memcpy(&lanes[3], &pair.x, sizeof pair.x);
    powLanesSpan(lanes, pair.y, lanesOut, 8);
    if (!sameResult(lanesOut[3], std::pow(lanes[3], pair.y))) return false;
  }
  return true;
}

bool detectExact() {
#ifdef VELLIO_POW_LANES_X86
  return avx2FmaSupported() && probeMatches();
#else
  return false;
#endif
}

}  // namespace

std::span<const pow_lanes_detail::PowPair> pow_lanes_detail::closeCalls() {
  return kCloseCalls;
}

bool powLanesExact() {
  static const bool exact = detectExact();
  return exact;
}

void pow_lanes_detail::powScalarLanes(const float* x, float y, float* out, unsigned mask) {
  for (int lane = 0; lane < 8; ++lane) {
    if (mask >> lane & 1) out[lane] = std::pow(x[lane], y);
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
