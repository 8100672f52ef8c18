#include "tests/host/failing_new.h"

#include <cstdlib>
#include <new>

namespace {

// Only the test's own thread arms and meets it; the module starts no threads in these tests.
std::size_t g_failingSize = 0;

}  // namespace

void failNextAllocationOfSize(std::size_t size) {
  g_failingSize = size;
}

void* operator new(std::size_t size) {
  if (size != 0 && size == g_failingSize) {
    g_failingSize = 0;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
