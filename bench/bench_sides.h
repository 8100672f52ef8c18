#pragma once
// The image stages are measured at the sides of memcpyFloor (2048 and 4096), each at 1 thread and
// at all of the machine's, in milliseconds of wall time (the passes run on worker threads).

#include "bench/bench_threads.h"

inline void sidesAndThreads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "threads"});
  for (const int side : {2048, 4096}) {
    b->Args({side, 1});
    b->Args({side, static_cast<int>(machineThreads())});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
