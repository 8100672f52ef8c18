// The whole render on a 4096 x 3072 source with a rounded-rectangle pane over about 60 % of it:
// a cold render (fresh cache), a warm render where only the light angle changed (hash and shading
// passes only) and a warm render where only the frost changed (the backdrop chain as well), each
// beside a memcpy of the source, the floor they are judged against.
//
// Settings are typicalPane(): the filter's defaults with the drop shadow on (size 24), depth 20,
// frost 4, reflection 0.5; proportional scaling off, so that these lengths are the ones rendered.
//
// The pane as a user edits it at full size has proportional scaling on and a rim glow of 8; for
// it, the first render of a process (nothing allocated yet) and the render after an edit of the
// outline (a new mask key on a kept cache) are measured at all of the machine's threads, beside a
// copy of the source through parallelRows at the same thread count, and so is a change of its
// light angle alone.

#include <cstddef>
#include <cstring>

#include "bench/bench_scenes.h"
#include "bench/bench_threads.h"
#include "renderer/parallel_rows.h"
#include "renderer/render.h"

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3072;

struct Fixture {
  ImageRGBA source = benchBackdrop(kWidth, kHeight);
  ImageF mask = benchPaneMask(kWidth, kHeight, false);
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

// The same copy split over the threads, as the passes split their rows.
void renderSourceRowCopy(benchmark::State& state) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  Fixture& f = fixture();
  ImageRGBA target(kWidth, kHeight);
  const std::size_t rowFloats = static_cast<std::size_t>(kWidth) * 4;
  for (auto _ : state) {
    parallelRows(kHeight, [&](int first, int last) {
      std::memcpy(target.pixels.data() + first * rowFloats,
                  f.source.pixels.data() + first * rowFloats,
                  (last - first) * rowFloats * sizeof(float));
    });
    benchmark::ClobberMemory();
  }
  reportBytes(state);
}

// Every iteration starts from nothing: a fresh cache and a fresh output image.
void renderFirst(benchmark::State& state) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  Fixture& f = fixture();
  const RenderParams params = editedPane();
  for (auto _ : state) {
    RenderCache cache;
    ImageRGBA output;
    renderPane(f.source, f.mask, params, output, kDefaultRenderTuning, &cache, "first");
    benchmark::DoNotOptimize(output.pixels.data());
    benchmark::ClobberMemory();
  }
  reportBytes(state);
}

// Renders the first and the second of two inputs once each, then in turn, one an iteration.
template <class Render>
void alternate(benchmark::State& state, Render render) {
  render(false);
  render(true);
  bool flip = false;
  for (auto _ : state) {
    render(flip);
    flip = !flip;
    benchmark::ClobberMemory();
  }
  reportBytes(state);
}

// Two outlines a small edit apart (the right edge moved by 40 pixels), rendered in turn through
// one cache, so every iteration is a new mask key over an unchanged source.
void renderOutlineChanged(benchmark::State& state) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  Fixture& f = fixture();
  const ImageF edited = benchPaneMask(kWidth, kHeight, true);
  const RenderParams params = editedPane();
  RenderCache cache;
  ImageRGBA output;
  auto render = [&](bool second) {
    renderPane(f.source, second ? edited : f.mask, params, output, kDefaultRenderTuning, &cache,
               second ? "outline b" : "outline a");
  };
  alternate(state, render);
}

// The edited pane relit: only the light angle changes between renders on a kept cache, so the
// hash and shading passes run, the shading over a bevel and edge zone the scale has widened.
void renderEditedLightAngle(benchmark::State& state) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  Fixture& f = fixture();
  const RenderParams a = editedPane();
  RenderParams b = a;
  b.lightAngle = 30;
  RenderCache cache;
  ImageRGBA output;
  auto render = [&](bool second) {
    renderPane(f.source, f.mask, second ? b : a, output, kDefaultRenderTuning, &cache, "relit");
  };
  alternate(state, render);
}

void machineThreadsOnly(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(static_cast<int>(machineThreads()));
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(renderSourceRowCopy)->Apply(machineThreadsOnly);
BENCHMARK(renderFirst)->Apply(machineThreadsOnly);
BENCHMARK(renderOutlineChanged)->Apply(machineThreadsOnly);
BENCHMARK(renderEditedLightAngle)->Apply(machineThreadsOnly);
BENCHMARK(renderSourceMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renderWarmLightAngle)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renderWarmFrost)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renderCold)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
