#pragma once
// The one threading pattern of the plug-in: a body is run over the lines [0, n) split into
// consecutive pieces, one fresh thread per piece, joined in the order they were started.
//
// Rules for bodies: a body writes only its own lines of its outputs, reads only what no piece of
// the same pass writes, and never starts a pass of its own. The join is the only synchronisation.
//
// Small passes (n below kParallelMinLines) and machines reporting fewer than 2 hardware threads
// run body(0, n) on the calling thread. Otherwise t = min(hardware threads, kMaxWorkers) and every
// piece has ceil(n / t) lines, so 100 lines on 16 threads make 15 pieces of 7 and one short tail.
//
// Failure: if a thread cannot start, or a body throws on a worker, every started thread is joined
// first and then the first exception (in piece order) reaches the caller; no body runs after
// parallelRows returns or throws.

#include <exception>
#include <functional>
#include <thread>

inline constexpr int kParallelMinLines = 64;
inline constexpr unsigned kMaxWorkers = 16;

// Active logical processors of all processor groups (the standard hardware-concurrency query
// elsewhere); 0 when the platform cannot tell. Defined by the platform's own source file.
unsigned hardwareThreads();

// Non-owning reference to a callable body(int first, int last); the callable must outlive it.
struct RowBody {
  void* object;
  void (*invoke)(void* object, int first, int last);
  void operator()(int first, int last) const { invoke(object, first, last); }
};

template <class F>
RowBody makeRowBody(F& body) {
  return RowBody{const_cast<void*>(static_cast<const void*>(&body)),
                 [](void* object, int first, int last) { (*static_cast<F*>(object))(first, last); }};
}

// How a pass of n lines is cut for the given hardware thread count: pieces == 0 means the
// calling thread runs body(0, n) itself.
struct RowPlan {
  int pieceLines;
  int pieces;
};
RowPlan planRows(int n, unsigned hardwareThreadCount);

// Starts one worker thread; a seam so tests can make a start fail.
using ThreadStart = std::jthread (*)(std::function<void()> task);
std::jthread startThread(std::function<void()> task);

// How parallelRows starts its workers: startThread itself, or, in test programs that link a
// settable thread count in place of the platform's query, a wrapper of it that counts the starts
// (so a test can tell that a pass was split). Defined beside hardwareThreads().
ThreadStart workerStart();

void runRows(int n, unsigned hardwareThreadCount, RowBody body, ThreadStart start = startThread);

template <class F>
void parallelRows(int n, F&& body) {
  runRows(n, hardwareThreads(), makeRowBody(body), workerStart());
}
