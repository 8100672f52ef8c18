#pragma once
// Benchmarks run every pass at a chosen thread count: they link bench_threads.cpp's
// hardwareThreads() in place of the platform's, and set the count with setBenchThreads() (0, the
// start value, for all of the machine's).

void setBenchThreads(unsigned threads);
unsigned machineThreads();
