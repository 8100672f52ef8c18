#include <windows.h>

#include "renderer/parallel_rows.h"

// The standard query counts only the calling thread's processor group; a machine with more than
// 64 logical processors has several groups, and threads may run on any of them.
unsigned hardwareThreads() { return GetActiveProcessorCount(ALL_PROCESSOR_GROUPS); }

ThreadStart workerStart() { return startThread; }
