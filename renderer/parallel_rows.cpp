/*
 * Runs a pass of n lines either on the caller or as consecutive pieces, one thread per piece, each
 * started through the given start function. Each piece stores what its body throws in a slot of
 * its own. Once every thread is joined, the first body exception in piece order is rethrown, and
 * failing that the first join error.
 */
#include "renderer/parallel_rows.h"

#include <algorithm>
#include <vector>

RowPlan planRows(int n, unsigned hardwareThreadCount) {
  if (n < kParallelMinLines || hardwareThreadCount < 2) return RowPlan{n, 0};
  const int t = static_cast<int>(std::min(hardwareThreadCount, kMaxWorkers));
  const int pieceLines = (n + t - 1) / t;
  return RowPlan{pieceLines, (n + pieceLines - 1) / pieceLines};
}

std::jthread startThread(std::function<void()> task) { return std::jthread(std::move(task)); }

void runRows(int n, unsigned hardwareThreadCount, RowBody body, ThreadStart start) {
  const RowPlan plan = planRows(n, hardwareThreadCount);
  if (plan.pieces == 0) {
    body(0, n);
    return;
  }
  // Declared before the workers so that, when a start throws, the workers' destructors join
  // them while the slots they write into still exist.
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(plan.pieces));
  std::vector<std::jthread> workers;
  workers.reserve(errors.size());
  for (int piece = 0; piece < plan.pieces; ++piece) {
    const int first = piece * plan.pieceLines;
    const int last = std::min(first + plan.pieceLines, n);
    std::exception_ptr& error = errors[static_cast<std::size_t>(piece)];
    // The body is copied into the task by value, while the error slot is taken by reference;
    // errors is never resized, so each reference stays valid until the joins below.
    workers.push_back(start([body, first, last, &error] {
      try {
        body(first, last);
      } catch (...) {
        error = std::current_exception();
      }
    }));
  }
  std::exception_ptr joinError;
  // Every worker is joined even when an earlier join throws, so no thread is still writing into
  // errors when this function leaves.
  for (std::jthread& worker : workers) {
    try {
      worker.join();
    } catch (...) {
      if (!joinError) joinError = std::current_exception();
    }
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  if (joinError) std::rethrow_exception(joinError);
}
