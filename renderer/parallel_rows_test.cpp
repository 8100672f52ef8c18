/*
 * Checks how runRows and planRows split a pass of n lines into consecutive pieces across worker
 * threads: the planned piece size and count, the ranges each body call gets and the thread it runs
 * on, that every line is covered once, and how errors surface. Worker order is not fixed, so
 * recorded ranges are sorted before comparison. A failing thread start is injected through
 * runRows's fourth argument.
 */
#include "renderer/parallel_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<int, int>>;

struct Recorded {
  Ranges ranges;  // sorted by first line
  bool allOnCaller = true;
};

// Runs one pass and returns the ranges the body calls received, sorted. allOnCaller stays true
// only when every call ran on this thread.
Recorded record(int n, unsigned threads) {
  std::mutex mutex;
  Recorded result;
  const auto caller = std::this_thread::get_id();
  auto body = [&](int first, int last) {
    // Bodies may run at the same time, so the vector and the flag are changed only under the lock.
    std::lock_guard lock(mutex);
    result.ranges.emplace_back(first, last);
    if (std::this_thread::get_id() == caller) return;
    result.allOnCaller = false;
  };
  runRows(n, threads, makeRowBody(body));
  std::sort(result.ranges.begin(), result.ranges.end());
  return result;
}

}  // namespace

TEST(ParallelRows, PlansPiecesFromLinesAndThreads) {
  struct Case {
    int n;
    unsigned threads;
    int pieceLines, pieces;  // pieces 0: on the calling thread
  };
  // Worked case: 100 lines on 16 threads gives 100/16 rounded up, 7 lines a piece, then 100/7
  // rounded up, 15 pieces. 1000 lines on 64 threads is held to 16 workers, so 63 lines a piece.
  const Case cases[] = {
      {63, 16, 63, 0},     // below kParallelMinLines
      {0, 16, 0, 0},       // empty pass
      {-5, 16, -5, 0},     // compared as a signed number
      {1000, 1, 1000, 0},  // one hardware thread
      {1000, 0, 1000, 0},  // the platform cannot tell
      {64, 16, 4, 16},
      {100, 16, 7, 15},  // fewer threads than t when the pieces run out
      {64, 3, 22, 3},
      {1000, 64, 63, 16},  // capped at kMaxWorkers
      {64, 64, 4, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " lines, " << c.threads << " threads");
    const RowPlan plan = planRows(c.n, c.threads);
    EXPECT_EQ(plan.pieceLines, c.pieceLines);
    EXPECT_EQ(plan.pieces, c.pieces);
  }
}

TEST(ParallelRows, BodiesSeeTheConsecutivePieces) {
  struct Case {
    int n;
    unsigned threads;
    Ranges expected;
    bool onCaller;
  };
  // Without a split, one call covers all n lines on the caller, even for 0 lines. With a split,
  // the last piece may be short, as {98, 100}.
  const Case cases[] = {
      {63, 16, {{0, 63}}, true},
      {0, 16, {{0, 0}}, true},
      {1000, 1, {{0, 1000}}, true},
      {64, 3, {{0, 22}, {22, 44}, {44, 64}}, false},
      {100, 16, {{0, 7}, {7, 14}, {14, 21}, {21, 28}, {28, 35}, {35, 42}, {42, 49}, {49, 56},
                 {56, 63}, {63, 70}, {70, 77}, {77, 84}, {84, 91}, {91, 98}, {98, 100}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " lines, " << c.threads << " threads");
    const Recorded r = record(c.n, c.threads);
    EXPECT_EQ(r.ranges, c.expected);
    EXPECT_EQ(r.allOnCaller, c.onCaller);
  }
}

TEST(ParallelRows, EveryLineIsVisitedExactlyOnce) {
  for (unsigned threads : {2u, 3u, 7u, 16u, 64u}) {
    for (int n : {64, 65, 100, 257, 1000}) {
      SCOPED_TRACE(testing::Message() << n << " lines, " << threads << " threads");
      // A count above 1 means pieces overlap and a 0 means a gap. Line counts that do not divide
      // evenly exercise the short last piece.
      std::vector<int> visits(static_cast<std::size_t>(n), 0);
      auto body = [&](int first, int last) {
        for (int i = first; i < last; ++i) ++visits[static_cast<std::size_t>(i)];
      };
      runRows(n, threads, makeRowBody(body));
      EXPECT_TRUE(std::all_of(visits.begin(), visits.end(), [](int v) { return v == 1; }));
    }
  }
}

TEST(ParallelRows, TheHostsThreadCountCoversThePass) {
  std::vector<int> visits(5000, 0);
  parallelRows(5000, [&](int first, int last) {
    for (int i = first; i < last; ++i) visits[static_cast<std::size_t>(i)] = 1;
  });
  EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), 5000);
}

TEST(ParallelRows, AThrowingWorkerIsReportedAfterEveryPieceFinished) {
  std::atomic<int> running{0};
  std::atomic<int> finished{0};
  // With 16 threads the pieces are 7 lines each, so first 14 is piece 2 and first 35 is piece 5.
  // Both throw only after their counters are updated.
  auto body = [&](int first, int) {
    ++running;
    // Slow pieces that do not throw would still be running if the pass returned early.
    std::this_thread::sleep_for(std::chrono::milliseconds(first == 0 ? 0 : 20));
    --running;
    ++finished;
    if (first == 14) throw std::runtime_error("piece 2");
    if (first == 35) throw std::runtime_error("piece 5");
  };
  try {
    runRows(100, 16, makeRowBody(body));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "piece 2");  // the first in piece order
  }
  EXPECT_EQ(running.load(), 0);
  // All 15 pieces ran to the end, although two of them threw.
  EXPECT_EQ(finished.load(), 15);
}

TEST(ParallelRows, AnExceptionOnTheCallingThreadPassesStraightThrough) {
  // 10 lines is below the parallel minimum, so the body runs on the calling thread.
  auto body = [](int, int) { throw std::length_error("inline"); };
  EXPECT_THROW(runRows(10, 16, makeRowBody(body)), std::length_error);
}

namespace {

int g_startsBeforeFailure = 0;

std::jthread failingStart(std::function<void()> task) {
  // The post-decrement lets a count of 2 succeed on two calls and throw on the third.
  if (g_startsBeforeFailure-- == 0) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::jthread(std::move(task));
}

}  // namespace

TEST(ParallelRows, AThreadThatCannotStartJoinsTheStartedOnesFirst) {
  std::atomic<int> running{0};
  std::atomic<int> finished{0};
  auto body = [&](int, int) {
    ++running;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --running;
    ++finished;
  };
  g_startsBeforeFailure = 2;
  // 64 lines on 4 threads plan 4 pieces of 16 lines. Only two workers start, and both must finish,
  // with no other piece run, before the error leaves runRows.
  EXPECT_THROW(runRows(64, 4, makeRowBody(body), failingStart), std::system_error);
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(finished.load(), 2);
}
