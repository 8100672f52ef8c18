#include "tests/support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocationsBeforeFailure{-1};  // -1: never fail
}

void failAllocationAfter(long count) {
  g_allocationsBeforeFailure = count;
}
void stopFailingAllocations() {
  g_allocationsBeforeFailure = -1;
}
bool allocationFailurePending() {
  return g_allocationsBeforeFailure >= 0;
}

// Kept in a file of their own: once inlined next to the code that allocates, the compiler would
// see malloc and free meet new and delete.
void* operator new(std::size_t size) {
  if (g_allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 &&
      g_allocationsBeforeFailure.fetch_sub(1) == 0) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
