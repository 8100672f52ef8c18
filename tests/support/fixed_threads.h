#pragma once
// For test programs that link this file in place of the platform's hardware thread query: every
// parallelRows pass then plans its pieces for the count set here (the machine's count until set),
// so one test can show that the thread count never changes a pixel.

void setHardwareThreadsForTest(unsigned threads);
