/*
 * Detects the widest vector instruction set once per process and caches it in function-local
 * statics; isaSupported answers through bestVectorIsa, while avx2FmaSupported runs its own check
 * that also requires FMA.
 */
#include "renderer/vector_lanes.h"

namespace {

VectorIsa detectIsa() {
#if defined(__x86_64__) || defined(__i386__)
  // The runtime's query also checks that the operating system saves the 256-bit registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return VectorIsa::kAvx2;
#endif
  return VectorIsa::kBaseline;
}

}  // namespace

VectorIsa bestVectorIsa() {
  static const VectorIsa isa = detectIsa();
  return isa;
}

bool isaSupported(VectorIsa isa) {
  // Baseline always passes; kAvx2 passes only when detection found AVX2.
  return isa == VectorIsa::kBaseline || bestVectorIsa() == VectorIsa::kAvx2;
}

bool avx2FmaSupported() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return supported;
#else
  return false;
#endif
}
