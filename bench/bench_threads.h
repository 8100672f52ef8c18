#pragma once
// The thread counts of the Google Benchmark stages; each stage sets its count per benchmark with
// setBenchThreads().

#include <benchmark/benchmark.h>

#include "bench/thread_count.h"

// Registers the two thread counts every stage is reported at: 1 and all of the machine's.
inline void threadArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(static_cast<int>(machineThreads()));
}
