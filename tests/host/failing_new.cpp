#include "tests/host/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Armed on the test's thread; the module's worker threads allocate too, so every thread reads
// it, and only the one allocation that meets it disarms it.
std::atomic<std::size_t> g_failingSize{0};

}  // namespace

void failNextAllocationOfSize(std::size_t size) {
  g_failingSize = size;
}

void* operator new(std::size_t size) {
  std::size_t armed = size;
  if (size != 0 && g_failingSize.compare_exchange_strong(armed, 0)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
