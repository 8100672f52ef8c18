#include "tests/support/fixed_threads.h"

#include <thread>
#include <utility>

#include "renderer/parallel_rows.h"

namespace {
unsigned g_testThreads = 0;
// Only the thread that runs a pass starts its workers, so a plain count suffices.
unsigned long long g_startedThreads = 0;

std::jthread countedStart(std::function<void()> task) {
  std::jthread worker = startThread(std::move(task));
  ++g_startedThreads;
  return worker;
}
}  // namespace

void setHardwareThreadsForTest(unsigned threads) {
  g_testThreads = threads;
}

unsigned long long startedThreadsForTest() { return g_startedThreads; }

unsigned hardwareThreads() {
  return g_testThreads != 0 ? g_testThreads : std::thread::hardware_concurrency();
}

ThreadStart workerStart() { return countedStart; }
