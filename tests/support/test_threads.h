#pragma once
// Test programs that link test_threads.cpp in place of the platform's thread query run every
// parallel pass at a thread count they choose, so a test can show that the count never changes a
// pixel.

// 0 restores the machine's count.
void setTestThreads(unsigned threads);
