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
// Vectors are read and written through load<V>(pointer) and store<V>(pointer, v), unaligned and
// alias-safe; they are never passed to or returned from real functions (a 32-byte vector changes
// the calling convention between the two builds).

enum class VectorIsa { kBaseline, kAvx2 };

// The widest supported set, detected once; kBaseline everywhere but x86 with AVX2.
VectorIsa bestVectorIsa();
bool isaSupported(VectorIsa isa);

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
  store<Float4>(p, v);
#endif
}
[[gnu::always_inline]] inline void streamFence() {
#if defined(__SSE__)
  __builtin_ia32_sfence();
#endif
}
