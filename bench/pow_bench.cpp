// powLanes, eight powers per call, beside the scalar loops it replaces: powFloat, and the
// platform's std::pow, lane by lane, sparing the call where the base is +0 as the shading does.
// Rows of 4096 bases in [0, 1] (the shading's cosines), with none or half of them zero, at the
// exponents 3.4 and 30.
//
// Built a second time with VELLIO_POW_CHECK (vellio_pow_check), this file is instead the
// exhaustive check of the power's two forms: every positive normal float below 2 for the
// exponents of the default tuning, 3.4, 30, 1.5 and 4, through powLanes against powFloat and,
// where glibc is the platform library, powFloat against std::pow; every 61st of them also through
// the scalar form on the software multiply-add. On the development machine (Debian 12, glibc
// 2.36, AMD EPYC with AVX2 and FMA): 4261412864 powers (1065353216 per exponent) through each of
// the first two comparisons and 69861376 through the third, 0 mismatches, in 17 to 77 s on 8
// shared threads.
//
// A step rounded unlike the library seldom shows there: with z / c - 1 computed unfused, or one
// table entry a unit off, one result of the four billion differed; with the exp2 polynomial's
// last multiply-add unfused, none did. `vellio_pow_check --hard` lists the bases below 2 whose
// double result lies within four units of a float midpoint for the common exponents: the close
// calls that the tests check first.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "renderer/pow_lanes.h"

#ifdef VELLIO_POW_CHECK

#include <atomic>

#include "renderer/parallel_rows.h"

namespace {

constexpr std::uint32_t kFirst = 0x00800000;  // the least positive normal float
constexpr std::uint32_t kEnd = 0x40000000;    // 2.0f
constexpr int kChunks = 4096;
constexpr std::uint32_t kChunk = (kEnd - kFirst) / kChunks;  // 260096 floats, exact
static_assert(kFirst + kChunk * std::uint32_t{kChunks} == kEnd);

bool same(float a, float b) {
  std::uint32_t ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  return ia == ib || (std::isnan(a) && std::isnan(b));
}

}  // namespace

// How far the main path's double result lies from the midpoint between two floats, in units of
// the double's last place, for eight bases (results in the normal float range only; else a large
// number). Where it is small, the last bits of the double decide the float: the inputs that show
// whether every step is rounded as the library rounds it.
VELLIO_AVX2_FMA void midpointDistances(const std::uint32_t* bits, float y,
                                       std::uint64_t* distance) {
  const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits));
  __m256d ylogxLow, ylogxHigh, low, high;
  pow_lanes_detail::mainPath(lanes, y, ylogxLow, ylogxHigh, low, high);
  double results[8];
  _mm256_storeu_pd(results, low);
  _mm256_storeu_pd(results + 4, high);
  for (int i = 0; i < 8; ++i) {
    std::uint64_t d;
    std::memcpy(&d, &results[i], sizeof d);
    const bool normal = results[i] >= 0x1p-126 && results[i] < 0x1p127;
    const std::int64_t below = static_cast<std::int64_t>(d & ((std::uint64_t{1} << 29) - 1));
    const std::int64_t off = below - (std::int64_t{1} << 28);
    distance[i] = normal ? static_cast<std::uint64_t>(off < 0 ? -off : off) : ~std::uint64_t{0};
  }
}

// Lists the bases below 2 whose results for the common exponents lie within kNear units of a
// midpoint, as lines of a C++ table.
int listHardCases() {
  constexpr std::uint64_t kNear = 4;
  for (const float y : {3.4f, 30.0f, 1.5f, 4.0f, 2.2f, 0.5f, 2.0f, -1.5f}) {
    parallelRows(kChunks, [&](int first, int last) {
      std::uint32_t bits[8];
      std::uint64_t distance[8];
      for (int c = first; c < last; ++c) {
        const std::uint32_t base = kFirst + static_cast<std::uint32_t>(c) * kChunk;
        for (std::uint32_t i = 0; i < kChunk; i += 8) {
          for (std::uint32_t j = 0; j < 8; ++j) bits[j] = base + i + j;
          midpointDistances(bits, y, distance);
          for (int j = 0; j < 8; ++j) {
            if (distance[j] <= kNear) {
              std::printf("    {0x%08x, %gf},  // %llu\n", bits[j], static_cast<double>(y),
                          static_cast<unsigned long long>(distance[j]));
            }
          }
        }
      }
    });
  }
  return 0;
}

// Counts of one comparison over the check, the first few mismatches printed.
struct Tally {
  const char* what;
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatched{0};

  void add(std::uint64_t count, std::uint64_t bad) {
    checked += count;
    mismatched += bad;
  }
};

// Compares got with expected over one chunk; the number of mismatches.
std::uint64_t compare(const char* what, const float* x, float y, const float* got,
                      const float* expected, std::uint32_t count, std::uint32_t step) {
  std::uint64_t bad = 0;
  for (std::uint32_t i = 0; i < count; i += step) {
    if (same(got[i], expected[i])) continue;
    if (++bad <= 3) {
      std::printf("%s: pow(%a, %a) = %a against %a\n", what, static_cast<double>(x[i]),
                  static_cast<double>(y), static_cast<double>(got[i]),
                  static_cast<double>(expected[i]));
    }
  }
  return bad;
}

int main(int argc, char** argv) {
  if (!avx2FmaSupported()) {
    std::printf("the processor lacks AVX2 or FMA: nothing to check\n");
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--hard") == 0) return listHardCases();
#if defined(__GLIBC__)
  constexpr bool kGlibc = true;
#else
  constexpr bool kGlibc = false;
#endif
  // Every 61st float through the software form, which costs about 200 ns a call.
  constexpr std::uint32_t kSoftwareStep = 61;
  const auto start = std::chrono::steady_clock::now();
  Tally lanes{"powLanes against powFloat"};
  Tally library{"powFloat against std::pow"};
  Tally software{"software form against powFloat"};
  for (const float y : {3.4f, 30.0f, 1.5f, 4.0f}) {
    parallelRows(kChunks, [&](int first, int last) {
      std::vector<float> x(kChunk), wide(kChunk), scalar(kChunk), other(kChunk);
      for (int c = first; c < last; ++c) {
        const std::uint32_t base = kFirst + static_cast<std::uint32_t>(c) * kChunk;
        for (std::uint32_t i = 0; i < kChunk; ++i) {
          const std::uint32_t bits = base + i;
          std::memcpy(&x[i], &bits, sizeof bits);
        }
        powLanesSpan(x.data(), y, wide.data(), kChunk);
        for (std::uint32_t i = 0; i < kChunk; ++i) scalar[i] = powFloat(x[i], y);
        lanes.add(kChunk, compare(lanes.what, x.data(), y, wide.data(), scalar.data(), kChunk, 1));
        if (kGlibc) {
          for (std::uint32_t i = 0; i < kChunk; ++i) other[i] = std::pow(x[i], y);
          library.add(kChunk,
                      compare(library.what, x.data(), y, scalar.data(), other.data(), kChunk, 1));
        }
        for (std::uint32_t i = 0; i < kChunk; i += kSoftwareStep) {
          other[i] = pow_lanes_detail::powFloatSoftware(x[i], y);
        }
        software.add((kChunk + kSoftwareStep - 1) / kSoftwareStep,
                     compare(software.what, x.data(), y, other.data(), scalar.data(), kChunk,
                             kSoftwareStep));
      }
    });
    std::printf("y = %g done\n", static_cast<double>(y));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::uint64_t mismatched = 0;
  for (const Tally* t : {&lanes, &library, &software}) {
    if (t == &library && !kGlibc) continue;
    std::printf("%s: %llu checked, %llu mismatches\n", t->what,
                static_cast<unsigned long long>(t->checked.load()),
                static_cast<unsigned long long>(t->mismatched.load()));
    mismatched += t->mismatched.load();
  }
  std::printf("%.1f s on %u threads\n", seconds, hardwareThreads());
  return mismatched == 0 ? 0 : 1;
}

#else

#include <benchmark/benchmark.h>

namespace {

constexpr int kRow = 4096;

// Cosine-like bases in [0, 1], every second one +0 where zeroHalf is set.
std::vector<float> bases(bool zeroHalf) {
  std::vector<float> x(kRow);
  std::uint32_t state = 12345;
  for (int i = 0; i < kRow; ++i) {
    state = state * 1664525u + 1013904223u;
    x[i] = (zeroHalf && i % 2 == 1) ? 0.0f : static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
  }
  return x;
}

VELLIO_AVX2_FMA void powLanesRow(const float* x, float y, float* out) {
  for (int i = 0; i < kRow; i += 8) {
    const Float8 lanes = VELLIO_VEC(Float8, x + i);
    VELLIO_VEC(Float8, out + i) = powLanes(lanes, y);
  }
}

template <float (*kPow)(float, float)>
void scalarRow(const float* x, float y, float* out) {
  for (int i = 0; i < kRow; ++i) {
    const float base = x[i];
    out[i] = (base == 0 && !std::signbit(base) && y > 0) ? 0.0f : kPow(base, y);
  }
}

float stdPow(float x, float y) {
  return std::pow(x, y);
}

void powLanesBench(benchmark::State& state, float y) {
  if (!avx2FmaSupported()) {
    state.SkipWithError("the processor lacks AVX2 or FMA");
    return;
  }
  const std::vector<float> x = bases(state.range(0) != 0);
  std::vector<float> out(kRow);
  for (auto _ : state) {
    powLanesRow(x.data(), y, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRow);
}

template <float (*kPow)(float, float)>
void scalarBench(benchmark::State& state, float y) {
  const std::vector<float> x = bases(state.range(0) != 0);
  std::vector<float> out(kRow);
  for (auto _ : state) {
    scalarRow<kPow>(x.data(), y, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRow);
}

void zeroShares(benchmark::internal::Benchmark* b) {
  b->ArgName("zeroHalf")->Arg(0)->Arg(1);
}

void powFloatBench(benchmark::State& state, float y) {
  scalarBench<powFloat>(state, y);
}
void stdPowBench(benchmark::State& state, float y) {
  scalarBench<stdPow>(state, y);
}

BENCHMARK_CAPTURE(powLanesBench, y3_4, 3.4f)->Apply(zeroShares);
BENCHMARK_CAPTURE(powFloatBench, y3_4, 3.4f)->Apply(zeroShares);
BENCHMARK_CAPTURE(stdPowBench, y3_4, 3.4f)->Apply(zeroShares);
BENCHMARK_CAPTURE(powLanesBench, y30, 30.0f)->Apply(zeroShares);
BENCHMARK_CAPTURE(powFloatBench, y30, 30.0f)->Apply(zeroShares);
BENCHMARK_CAPTURE(stdPowBench, y30, 30.0f)->Apply(zeroShares);

}  // namespace

#endif
