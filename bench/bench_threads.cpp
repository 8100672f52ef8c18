/*
 * Keeps the thread count a benchmark sets and reports it to the renderer, falling back to the
 * machine's count.
 */
#include "bench/thread_count.h"

#include <thread>

#include "renderer/parallel_rows.h"

namespace {
unsigned g_benchThreads = 0;
}

void setBenchThreads(unsigned threads) { g_benchThreads = threads; }

unsigned machineThreads() { return std::thread::hardware_concurrency(); }

// A count of 0, the initial value, means none was set.
unsigned hardwareThreads() { return g_benchThreads != 0 ? g_benchThreads : machineThreads(); }

ThreadStart workerStart() { return startThread; }
