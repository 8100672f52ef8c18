// The floor every pass is judged against: one plain memcpy of an image's bytes, and the same
// copy done row by row through parallelRows (what a pass that only moves data would cost).

#include <cstring>

#include "bench/bench_threads.h"
#include "renderer/image.h"
#include "renderer/parallel_rows.h"

namespace {

void memcpyFloor(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const ImageRGBA source(side, side);
  ImageRGBA target(side, side);
  const std::size_t bytes = source.pixels.size() * sizeof(float);
  for (auto _ : state) {
    std::memcpy(target.pixels.data(), source.pixels.data(), bytes);
    benchmark::DoNotOptimize(target.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(memcpyFloor)->ArgName("side")->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

void parallelRowCopy(benchmark::State& state) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  const int side = 4096;
  const ImageRGBA source(side, side);
  ImageRGBA target(side, side);
  const std::size_t rowFloats = static_cast<std::size_t>(side) * 4;
  for (auto _ : state) {
    parallelRows(side, [&](int first, int last) {
      std::memcpy(target.pixels.data() + first * rowFloats, source.pixels.data() + first * rowFloats,
                  (last - first) * rowFloats * sizeof(float));
    });
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * source.pixels.size() * sizeof(float)));
}
BENCHMARK(parallelRowCopy)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
