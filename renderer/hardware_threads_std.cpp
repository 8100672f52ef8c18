/*
 * Reports the standard thread count and gives workers startThread as their start.
 */
#include <thread>

#include "renderer/parallel_rows.h"

unsigned hardwareThreads() { return std::thread::hardware_concurrency(); }

ThreadStart workerStart() { return startThread; }
