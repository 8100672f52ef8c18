// Re-renders on a kept cache, timed with the standard clock and no benchmark framework, so that
// the same program builds natively and for Windows (there is no Google Benchmark for mingw-w64
// here) and the module's renderer can be compared with the native one on the same scenes.
// scripts/bench.sh runs it both ways; it is not a test.
//
//   vellio_render_timing [--threads N] [--repetitions R] [--only TEXT]
//
// Scenes: the benchmarks' edited pane (bench_scenes.h) at 2048 x 1536 and 4096 x 3072, and the
// README's sample, its 640 x 400 backdrop rendered whole with the README's keys. Changes, each
// between two renders that alternate on one cache, so every timed render is a change:
// - lightAngle: the light angle alone (the hash and shading pass only);
// - outline: the outline's right edge moved in (a new mask key over the same source).
// Every pass runs on N threads (default 1; 0 for all of the machine's). A measure repeats its
// render at least R times (default 11) and for at least half a second, and prints one line:
//
//   measure  threads  repetitions  median_ms  min_ms  max_ms
//
// --only keeps the measures whose name contains TEXT.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_scenes.h"
#include "bench/thread_count.h"
#include "filter/pane_settings.h"
#include "filter/render_settings.h"
#include "renderer/coverage.h"
#include "renderer/outline.h"
#include "renderer/render.h"
#include "tests/host/sample_scene.h"

namespace {

struct Scene {
  ImageRGBA source;
  ImageF mask, editedMask;
  RenderParams params;
};

Scene paneScene(int width, int height) {
  return {benchBackdrop(width, height), benchPaneMask(width, height, false),
          benchPaneMask(width, height, true), editedPane()};
}

ImageF outlineCoverage(const std::string& outline, int width, int height) {
  ImageF mask(width, height);
  rasterizeShapes(parseOutline(outline), 0, 0, mask);
  return mask;
}

// The README's sample: its backdrop, its outline (the edit moves the right edge 20 pixels in)
// and its keys DrOn=true PnRf=50 Dspr=80 PnRg=20 LcOp=15 (grain, PnGn, is the host's).
Scene sampleScene() {
  Scene scene{sampleBackdrop(kSampleWidth, kSampleHeight),
              outlineCoverage(kSampleOutline, kSampleWidth, kSampleHeight),
              outlineCoverage("R 130 70 360 250 56", kSampleWidth, kSampleHeight),
              {}};
  PaneSettings settings;
  settings.DrOn = true;
  settings.PnRf = 50;
  settings.Dspr = 80;
  settings.PnRg = 20;
  settings.LcOp = 15;
  scene.params = renderParamsFor(settings);
  return scene;
}

struct Options {
  unsigned threads = 1;
  int repetitions = 11;
  std::string only;
};

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--threads") {
      options.threads = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    } else if (option == "--repetitions") {
      options.repetitions = std::max(1, std::atoi(value));
    } else if (option == "--only") {
      options.only = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

// Renders the first and the second input once each, then in turn, one a repetition, and prints
// the measure's line.
template <class Render>
void measure(const std::string& name, const Options& options, Render render) {
  if (name.find(options.only) == std::string::npos) return;
  render(false);
  render(true);
  std::vector<double> ms;
  double total = 0;
  bool second = false;
  while (static_cast<int>(ms.size()) < options.repetitions || total < 500) {
    const auto start = std::chrono::steady_clock::now();
    render(second);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    ms.push_back(took.count());
    total += took.count();
    second = !second;
  }
  std::sort(ms.begin(), ms.end());
  const std::size_t n = ms.size();
  const double median = n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  std::printf("%-24s %7u %11zu %9.3f %9.3f %9.3f\n", name.c_str(), options.threads, n, median,
              ms.front(), ms.back());
  std::fflush(stdout);
}

// The scene is made only when one of its measures is wanted: the largest, with its cache, takes
// about 1.5 GB.
template <class MakeScene>
void measureScene(const std::string& name, MakeScene makeScene, const Options& options) {
  const std::string light = "lightAngle/" + name, outline = "outline/" + name;
  if (light.find(options.only) == std::string::npos &&
      outline.find(options.only) == std::string::npos) {
    return;
  }
  const Scene scene = makeScene();
  ImageRGBA output;
  {
    RenderCache cache;
    RenderParams relit = scene.params;
    relit.lightAngle = 30;
    measure(light, options, [&](bool second) {
      renderPane(scene.source, scene.mask, second ? relit : scene.params, output,
                 kDefaultRenderTuning, &cache, "relit");
    });
  }
  RenderCache cache;
  measure(outline, options, [&](bool second) {
    renderPane(scene.source, second ? scene.editedMask : scene.mask, scene.params, output,
               kDefaultRenderTuning, &cache, second ? "outline b" : "outline a");
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--threads N] [--repetitions R] [--only TEXT]\n", argv[0]);
    return 2;
  }
  setBenchThreads(options.threads);
  if (options.threads == 0) options.threads = machineThreads();
  std::printf("%-24s %7s %11s %9s %9s %9s\n", "measure", "threads", "repetitions", "median_ms",
              "min_ms", "max_ms");
  measureScene("sample640x400", sampleScene, options);
  measureScene("2048x1536", [] { return paneScene(2048, 1536); }, options);
  measureScene("4096x3072", [] { return paneScene(4096, 3072); }, options);
  return 0;
}
