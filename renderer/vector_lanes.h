#pragma once
// Float vectors for the inner loops of the image passes, and the run-time choice of the widest
// instruction set the processor offers.
//
// The module is built for baseline x86-64 (SSE2). A pass that gains from wider vectors writes its
// kernel once as a template over the vector type and instantiates it twice: with Float4 in a
// plain function and with Float8 in a function marked VELLIO_AVX2, and calls the second only when
// bestVectorIsa() says the processor and the operating system support AVX2. Both copies apply
// the same single-precision operations to every lane in the same order, so their results are
// bit-identical: only the number of pixels per instruction differs. Lanes always run across
// pixels (or channels), never across the terms of one pixel's sum.
//
// Vectors are read and written through VELLIO_VEC(V, pointer) below, unaligned and alias-safe;
// they are never passed to or returned from real functions by value (a 32-byte vector changes the
// calling convention between the two builds).

#include <cmath>
#include <cstdint>

enum class VectorIsa { kBaseline, kAvx2 };

// The widest supported set, detected once; kBaseline everywhere but x86 with AVX2.
VectorIsa bestVectorIsa();
bool isaSupported(VectorIsa isa);
// AVX2 together with FMA, for kernels that must repeat fused steps of the C library; detected once.
bool avx2FmaSupported();

using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));

#if defined(__x86_64__) || defined(__i386__)
#define VELLIO_AVX2 __attribute__((target("avx2")))
#else
#define VELLIO_AVX2
#endif

typedef float Float4Unaligned __attribute__((vector_size(16), aligned(4), may_alias));
typedef float Float8Unaligned __attribute__((vector_size(32), aligned(4), may_alias));

template <class V>
struct Lanes;
template <>
struct Lanes<Float4> {
  using Unaligned = Float4Unaligned;
  static constexpr int kCount = 4;
};
template <>
struct Lanes<Float8> {
  using Unaligned = Float8Unaligned;
  static constexpr int kCount = 8;
};

// The vector of type V at p, unaligned and alias-safe, to read or assign. A macro and not an
// inline function returning a reference: clang forgets the reduced alignment of a returned
// reference and emits aligned moves, which fault on ordinary float addresses.
#define VELLIO_VEC(V, p) (*(typename Lanes<V>::Unaligned*)(p))

// A store that bypasses the caches, for results written whole and not read again soon: an ordinary
// store first reads the line from memory. p must be 16-byte aligned. streamFence() orders the
// streamed stores before the writer's later ones (call it once a line of output is done).
[[gnu::always_inline]] inline void streamFloat4(float* p, const Float4& v) {
#if defined(__clang__)
  __builtin_nontemporal_store(v, reinterpret_cast<Float4*>(p));
#elif defined(__SSE__)
  __builtin_ia32_movntps(p, v);
#else
  VELLIO_VEC(Float4, p) = v;  // an ordinary store where there is no streaming one
#endif
}
[[gnu::always_inline]] inline void streamFence() {
#if defined(__SSE__)
  __builtin_ia32_sfence();
#endif
}

// Lanes of 32-bit integers beside a float vector, as its comparisons give them.
template <class V>
struct IntLanes;
template <>
struct IntLanes<Float4> {
  using Type = std::int32_t __attribute__((vector_size(16)));
};
template <>
struct IntLanes<Float8> {
  using Type = std::int32_t __attribute__((vector_size(32)));
};

// The flags of a comparison (every bit of a lane set, or none), one bit per lane. Eight lanes are
// split in registers: through memory, the reload of two narrower stores would stall.
template <class I>
[[gnu::always_inline]] inline int laneBits(const I& flags) {
  constexpr int kL = static_cast<int>(sizeof(I) / sizeof(std::int32_t));
#if defined(__SSE__)
  if constexpr (kL == 4) {
    return __builtin_ia32_movmskps((Float4)flags);
  } else {
    const Float8 f = (Float8)flags;
    return __builtin_ia32_movmskps(__builtin_shufflevector(f, f, 0, 1, 2, 3)) |
           __builtin_ia32_movmskps(__builtin_shufflevector(f, f, 4, 5, 6, 7)) << 4;
  }
#else
  int bits = 0;
  for (int l = 0; l < kL; ++l) bits |= (flags[l] != 0 ? 1 : 0) << l;
  return bits;
#endif
}
template <class I>
[[gnu::always_inline]] inline bool allLanes(const I& flags) {
  return laneBits(flags) == (1 << (sizeof(I) / sizeof(std::int32_t))) - 1;
}
template <class I>
[[gnu::always_inline]] inline bool anyLane(const I& flags) {
  return laneBits(flags) != 0;
}

// Square roots lane by lane, in place (correctly rounded, as the scalar square root). Eight lanes
// are split and joined in registers, as in laneBits.
template <class V>
[[gnu::always_inline]] inline void sqrtLanes(V& v) {
#if defined(__SSE__)
  if constexpr (Lanes<V>::kCount == 4) {
    v = __builtin_ia32_sqrtps(v);
  } else {
    const Float4 low = __builtin_ia32_sqrtps(__builtin_shufflevector(v, v, 0, 1, 2, 3));
    const Float4 high = __builtin_ia32_sqrtps(__builtin_shufflevector(v, v, 4, 5, 6, 7));
    v = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
  }
#else
  for (int l = 0; l < Lanes<V>::kCount; ++l) v[l] = std::sqrt(v[l]);
#endif
}
