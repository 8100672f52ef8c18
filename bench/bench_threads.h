#pragma once
// Benchmarks run every pass at a chosen thread count: they link this file's hardwareThreads()
// in place of the platform's, and set the count per benchmark with setBenchThreads().

#include <benchmark/benchmark.h>

void setBenchThreads(unsigned threads);
unsigned machineThreads();

// Registers the two thread counts every stage is reported at: 1 and all of the machine's.
inline void threadArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(static_cast<int>(machineThreads()));
}
