// Outline text to coverage mask at the sizes the start selector meets: a large pane with a
// subtracted ellipse (two shapes, so the combine step runs) and a 64-ring outline. Each is
// reported at 1 and all threads beside the floor, a memcpy of the same ImageF bytes.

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
BENCHMARK(coverageFloor)->ArgName("side")->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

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

}  // namespace
