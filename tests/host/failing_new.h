#pragma once
// Replaces the global operator new of the test program so that a test can make one allocation
// fail: the next request of exactly `size` bytes throws std::bad_alloc, once. It reaches the
// module's code only where that code is linked into the test program (pluginCodeIsLinked()).

#include <cstddef>

void failNextAllocationOfSize(std::size_t size);
