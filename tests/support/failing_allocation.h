#pragma once
// Allocation failure on demand for test programs that link failing_allocation.cpp: it replaces
// the program's global operator new and delete, so the code under test runs unchanged and can be
// failed at any one of its allocations.

// The allocation after `count` further successful ones throws std::bad_alloc; later ones succeed
// again.
void failAllocationAfter(long count);
void stopFailingAllocations();
// True while an armed failure has not been reached yet: the code ran out of allocations first.
bool allocationFailurePending();
