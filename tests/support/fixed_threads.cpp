#include "tests/support/fixed_threads.h"

#include <thread>

#include "renderer/parallel_rows.h"

namespace {
unsigned g_testThreads = 0;
}

void setHardwareThreadsForTest(unsigned threads) {
  g_testThreads = threads;
}

unsigned hardwareThreads() {
  return g_testThreads != 0 ? g_testThreads : std::thread::hardware_concurrency();
}
