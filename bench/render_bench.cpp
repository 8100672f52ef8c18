// The whole render on a 4096 x 3072 source with a rounded-rectangle pane over about 60 % of it:
// a cold render (fresh cache), a warm render where only the light angle changed (hash and shading
// passes only) and a warm render where only the frost changed (the backdrop chain as well), each
// beside a memcpy of the source, the floor they are judged against.
//
// Settings are typicalPane(): the filter's defaults with the drop shadow on (size 24), depth 20,
// frost 4, reflection 0.5; proportional scaling off, so that these lengths are the ones rendered.

#include <cstring>

#include "bench/bench_threads.h"
#include "renderer/render.h"
#include "tests/support/scenes.h"

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3072;

struct Fixture {
  ImageRGBA source = checkerBackdrop(kWidth, kHeight, 64);
  // 3500 x 2200 with corners of radius 200: 60.9 % of the source.
  ImageF mask = roundedRectCoverage(kWidth, kHeight, {298, 436, 3798, 2636, 200});
  RenderParams params = typicalPane();
  ImageRGBA output;

  void render(RenderCache& cache, const RenderParams& p) {
    renderPane(source, mask, p, output, kDefaultRenderTuning, &cache, "bench pane");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void reportBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 16);
}

void renderCold(benchmark::State& state) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  Fixture& f = fixture();
  for (auto _ : state) {
    RenderCache cache;
    f.render(cache, f.params);
    benchmark::ClobberMemory();
  }
  reportBytes(state);
}

// Warm renders alternate between two values of one setting, so every iteration is a change.
template <class Change>
void renderWarm(benchmark::State& state, Change change) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  Fixture& f = fixture();
  RenderCache cache;
  RenderParams a = f.params, b = f.params;
  change(b);
  f.render(cache, a);
  f.render(cache, b);
  bool flip = false;
  for (auto _ : state) {
    f.render(cache, flip ? a : b);
    flip = !flip;
    benchmark::ClobberMemory();
  }
  reportBytes(state);
}

void renderWarmLightAngle(benchmark::State& state) {
  renderWarm(state, [](RenderParams& p) { p.lightAngle = 30; });
}

void renderWarmFrost(benchmark::State& state) {
  renderWarm(state, [](RenderParams& p) { p.frost = 5; });
}

// The floor: one memcpy of the source's bytes into an image of the same size.
void renderSourceMemcpy(benchmark::State& state) {
  Fixture& f = fixture();
  ImageRGBA target(kWidth, kHeight);
  const std::size_t bytes = f.source.pixels.size() * sizeof(float);
  for (auto _ : state) {
    std::memcpy(target.pixels.data(), f.source.pixels.data(), bytes);
    benchmark::DoNotOptimize(target.pixels.data());
    benchmark::ClobberMemory();
  }
  reportBytes(state);
}

}  // namespace

BENCHMARK(renderSourceMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renderWarmLightAngle)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renderWarmFrost)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renderCold)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
