// The start selector as the host calls it, on an 8-bit RGB layer with a transparency plane and
// the default outline (the rounded rectangle over the middle 80 %): a cold call (outline text
// changed, so coverage, distance field, backdrop and shadow are all made again), a warm call
// (only the light angle changed: every block comes from the caches) and a draft call (PnDf on an
// 8000 x 6000 layer, reduced by 4, the light angle changed), each beside a memcpy of the source
// image, the floor they are judged against.
//
// The host is reduced to what the module reads: its buffers are made once, and advanceState only
// hands them out again, so the figures are the module's own.

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_threads.h"
#include "filter/host_api.h"
#include "filter/pane_settings.h"
#include "filter/plugin_main.h"
#include "renderer/image.h"

namespace {

// Interleaved R, G, B, A bytes, which is how the editor hands an 8-bit layer over.
struct BenchHost {
  int width, height;
  std::vector<std::uint8_t> in, out;
  FilterRecord record{};
  BigDocumentStruct big{};
  PaneSettings settings;
  std::intptr_t slot = 0;
  std::int16_t result = 0;

  BenchHost(int w, int h)
      : width(w), height(h), in(static_cast<std::size_t>(w) * h * 4), out(in.size()) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      const std::size_t pixel = i / 4;
      const auto x = static_cast<int>(pixel % static_cast<std::size_t>(w));
      const auto y = static_cast<int>(pixel / static_cast<std::size_t>(w));
      in[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(((x / 64 + y / 64) % 2) * 160 + x % 64);
    }
    big.PluginUsing32BitCoordinates = 1;
    big.filterRect32 = {0, 0, h, w};
    record.bigDocumentData = &big;
    record.depth = 8;
    record.planes = 4;
    record.inLayerPlanes = 3;
    record.inTransparencyMask = 1;
    record.advanceState = advance;
    record.progressProc = [](std::int32_t, std::int32_t) {};
    slot = reinterpret_cast<std::intptr_t>(&settings);
  }

  static OSErr VELLIO_HOST_CALL advance();

  void start() {
    PluginMain(filterSelectorStart, &record, &slot, &result);
    if (result != 0) std::abort();
  }
};

BenchHost* g_host = nullptr;

OSErr BenchHost::advance() {
  BenchHost& h = *g_host;
  h.record.inData = h.in.data();
  h.record.outData = h.out.data();
  h.record.inRowBytes = h.record.outRowBytes = h.width * 4;
  h.record.inColumnBytes = h.record.outColumnBytes = 4;
  h.record.inPlaneBytes = h.record.outPlaneBytes = 1;
  return 0;
}

BenchHost& host(int width, int height) {
  static BenchHost* made = nullptr;
  if (!made || made->width != width) {
    delete made;
    made = new BenchHost(width, height);
  }
  g_host = made;
  return *made;
}

void reportSourceBytes(benchmark::State& state, int width, int height) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 16);
}

// Every iteration changes the outline text between two that both fall back to the default
// outline: the coverage key, and with it every cached block, changes on each call.
void startCold(benchmark::State& state) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  BenchHost& h = host(4000, 3000);
  const std::string empty, noShape = "X";
  for (auto _ : state) {
    // Toggled from the text of the call before, repetitions of the benchmark included.
    h.settings.Shap = h.settings.Shap.empty() ? noShape : empty;
    h.start();
  }
  reportSourceBytes(state, 4000, 3000);
}
BENCHMARK(startCold)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the light angle alternates; one call before the loop fills the caches.
void startWarm(benchmark::State& state, int width, int height, bool draft) {
  setBenchThreads(static_cast<unsigned>(state.range(0)));
  BenchHost& h = host(width, height);
  h.settings = PaneSettings{};
  h.settings.PnDf = draft;
  h.start();
  for (auto _ : state) {
    h.settings.LgtA = h.settings.LgtA == -45 ? -40 : -45;
    h.start();
  }
  reportSourceBytes(state, width, height);
}
BENCHMARK_CAPTURE(startWarm, lightAngle, 4000, 3000, false)
    ->Apply(threadArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(startWarm, draft8000x6000, 8000, 6000, true)
    ->Apply(threadArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: one memcpy of the float source image of the layer.
void sourceMemcpy(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const ImageRGBA source(width, height);
  ImageRGBA copy(width, height);
  for (auto _ : state) {
    std::memcpy(copy.pixels.data(), source.pixels.data(), source.pixels.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  reportSourceBytes(state, width, height);
}
BENCHMARK(sourceMemcpy)->Args({4000, 3000})->Args({8000, 6000})->Unit(benchmark::kMillisecond);

}  // namespace
