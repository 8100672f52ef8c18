#pragma once
// For test programs that link this file in place of the platform's hardware thread query: every
// parallelRows pass then plans its pieces for the count set here (the machine's count until set),
// so one test can show that the thread count never changes a pixel, and every worker thread a
// pass starts is counted, so a test can show that a pass was split.

void setHardwareThreadsForTest(unsigned threads);

// Worker threads that parallelRows has started in this program so far.
unsigned long long startedThreadsForTest();
