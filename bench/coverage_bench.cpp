// Outline text to coverage mask at the sizes the start selector meets: a large pane with a
// subtracted ellipse (two shapes, so the combine step runs), a 64-ring outline, and outlines of
// a thousand small shapes (what a short text of many commands turns into). Each is reported at 1
// and all threads beside the floor, a memcpy of the same ImageF bytes.

#include <algorithm>
#include <cstring>
#include <string>

#include "bench/bench_threads.h"
#include "renderer/coverage.h"
#include "renderer/image.h"
#include "renderer/outline.h"

namespace {

const char* const kPaneOutline = "R 100 100 3800 3800 400 O sub E 2048 2048 900 900";

// An 8 x 8 grid of alternating ellipses and rounded rectangles in one shape.
std::string gridOutline() {
  std::string text;
  for (int i = 0; i < 64; ++i) {
    const int x = (i % 8) * 256, y = (i / 8) * 256;
    if (i % 2 == 0) {
      text += "E " + std::to_string(x + 128) + " " + std::to_string(y + 128) + " 110 90 ";
    } else {
      text += "R " + std::to_string(x + 18) + " " + std::to_string(y + 28) + " 220 200 40 ";
    }
  }
  return text;
}

// 1000 shapes on a 40 x 25 grid over a side x side image, alternately rounded rectangles and
// circles of the given size (in pixels), combined by union, xor and subtraction in turn. An
// intersection would clear everything but one shape, so none is used here.
std::string manyShapesOutline(int side, double size) {
  const char* const ops[] = {"O add ", "O xor ", "O add ", "O sub "};
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    const double x = (i % 40 + 0.2) * side / 40.0, y = (i / 40 + 0.2) * side / 25.0;
    if (i > 0) text += ops[i % 4];
    if (i % 2 == 0) {
      text += "R " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(size) +
              " " + std::to_string(size) + " " + std::to_string(size / 4) + " ";
    } else {
      text += "E " + std::to_string(x + size / 2) + " " + std::to_string(y + size / 2) + " " +
              std::to_string(size / 2) + " " + std::to_string(size / 2) + " ";
    }
  }
  return text;
}

void coverageFloor(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const ImageF source(side, side);
  ImageF target(side, side);
  const std::size_t bytes = source.values.size() * sizeof(float);
  for (auto _ : state) {
    std::memcpy(target.values.data(), source.values.data(), bytes);
    benchmark::DoNotOptimize(target.values.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(coverageFloor)
    ->ArgName("side")
    ->Arg(400)
    ->Arg(2000)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond);

// The caller hands in a zeroed target; zeroing it again is not part of the measured work.
void drawOutline(benchmark::State& state, const std::string& text, int side) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  ImageF target(side, side);
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(target.values.begin(), target.values.end(), 0.0f);
    state.ResumeTiming();
    rasterizeShapes(parseOutline(text), 0, 0, target);
    benchmark::DoNotOptimize(target.values.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * target.values.size() * sizeof(float)));
}

void coveragePane4096(benchmark::State& state) {
  drawOutline(state, kPaneOutline, 4096);
}
BENCHMARK(coveragePane4096)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pane's rounded rectangle alone: one shape, drawn straight into the target, so neither the
// temporary image nor the combine step is part of it.
void coverageRoundedRect4096(benchmark::State& state) {
  drawOutline(state, "R 100 100 3800 3800 400", 4096);
}
BENCHMARK(coverageRoundedRect4096)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void coverageGrid2048(benchmark::State& state) {
  drawOutline(state, gridOutline(), 2048);
}
BENCHMARK(coverageGrid2048)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: side, shape size, threads. The same 8-pixel shapes on both sides, and 40-pixel ones on
// the large side: the cost should follow the shapes' size, not the image's.
void manyShapesArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "size", "threads"});
  for (const int side : {400, 2000}) {
    for (const int size : {8, 40}) {
      if (size > side / 50) continue;  // would overlap its neighbours on the small image
      for (const int threads : {1, static_cast<int>(machineThreads())}) {
        b->Args({side, size, threads});
      }
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void coverageShapes1000(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  setBenchThreads(static_cast<unsigned>(state.range(2)));
  const std::vector<Shape> shapes =
      parseOutline(manyShapesOutline(side, static_cast<double>(state.range(1))));
  ImageF target(side, side);
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(target.values.begin(), target.values.end(), 0.0f);
    state.ResumeTiming();
    rasterizeShapes(shapes, 0, 0, target);
    benchmark::DoNotOptimize(target.values.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * target.values.size() * sizeof(float)));
}
BENCHMARK(coverageShapes1000)->Apply(manyShapesArgs);

}  // namespace
