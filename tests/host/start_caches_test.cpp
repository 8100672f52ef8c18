// The start job's ten process-wide caches, seen from the outside. Each is a static that the
// runtime registers for destruction (through __cxa_atexit) the moment its construction ends, and
// destroys in the reverse order of those registrations at exit. This program puts its own
// __cxa_atexit in front of the runtime's and records which of this program's objects get
// registered during start calls, so it sees which caches exist after calls that stop at
// different steps, in which order they were made, and what they hold.
//
// Native only: it needs the module's code linked in and the Itanium C++ runtime's registration.
// All steps run in one test, since the caches live as long as the process.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/image.h"
#include "renderer/render_cache.h"
#include "tests/host/failing_new.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/test_host.h"

// The linker's marks around this program's own image: statics of the module's code lie between
// them, those of shared libraries do not.
extern "C" char __executable_start;
extern "C" char _end;

namespace {

bool g_recording = false;
std::vector<void*> g_registered;

}  // namespace

extern "C" int __cxa_atexit(void (*destructor)(void*), void* object, void* dso) {
  using Register = int (*)(void (*)(void*), void*, void*);
  static const auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_atexit"));
  const auto* at = static_cast<const char*>(object);
  if (g_recording && at >= &__executable_start && at < &_end) g_registered.push_back(object);
  return next(destructor, object, dso);
}

namespace {

// Caches in the order they are made; indexes into g_registered.
enum Cache {
  kSource,
  kCoverageKey,
  kCoverage,
  kRenderCache,
  kOutput,
  kDraftRenderCache,
  kDraftSource,
  kDraftOutput,
  kDraftCoverage,
  kDraftCoverageKey,
  kCacheCount
};

template <class T>
T& cache(Cache which) {
  return *static_cast<T*>(g_registered.at(which));
}

HostLayer greyLayer(int width, int height) {
  // Colour 100, transparency 204 (0.8).
  return makeLayer(width, height, 8, true, [](int p, int, int) { return p == 3 ? 204u : 100u; });
}

// Plays the filter on a fresh host with the layer and parameters, recording registrations.
OSErr play(const HostLayer& layer, const std::vector<DescriptorItem>& parameters,
           HostLayer* result = nullptr) {
  TestHost host;
  host.entry = pluginEntry();
  setLayer(host, layer);
  g_recording = true;
  const OSErr err = playFilter(host, parameters);
  g_recording = false;
  EXPECT_TRUE(host.faults.empty()) << testing::PrintToString(host.faults);
  if (result) *result = host.layer;
  return err;
}

}  // namespace

TEST(StartCaches, MadeInOrderAsCallsReachThemAndReusedAfterwards) {
  const HostLayer layer = greyLayer(120, 100);
  // Bounding box 20..60 x 20..50: size 15, proportional factor 0.2, margin 9, so the work region
  // is (11, 11) to (69, 59), 58 x 48 pixels.
  const std::string outline = "R 20 20 40 30 6";
  const std::string key = outline + "@11,11 58x48";
  constexpr std::size_t kSourceBytes = 58 * 48 * 16;
  constexpr std::size_t kCoverageBytes = 58 * 48 * 4;

  {
    SCOPED_TRACE("a call that ends before the source is read makes nothing");
    EXPECT_EQ(play(layer, {textItem("Shap", "R 5000 5000 10 10 2")}), noErr);
    EXPECT_EQ(g_registered.size(), 0u);
  }
  {
    SCOPED_TRACE("failing to allocate the source image");
    failNextAllocationOfSize(kSourceBytes);
    EXPECT_EQ(play(layer, {textItem("Shap", outline)}), -1);
    EXPECT_EQ(g_registered.size(), 1u);
  }
  {
    SCOPED_TRACE("failing to allocate the coverage");
    failNextAllocationOfSize(kCoverageBytes);
    EXPECT_EQ(play(layer, {textItem("Shap", outline)}), -1);
    ASSERT_EQ(g_registered.size(), 3u);
    EXPECT_EQ(cache<ImageRGBA>(kSource).width, 58);
    // No key is kept for a coverage that was never drawn.
    EXPECT_EQ(cache<std::string>(kCoverageKey), "");
  }
  failNextAllocationOfSize(0);

  HostLayer drawn, again;
  {
    SCOPED_TRACE("a full-size run makes the rest, the draft caches empty");
    EXPECT_EQ(play(layer, {textItem("Shap", outline)}, &drawn), noErr);
    ASSERT_EQ(g_registered.size(), static_cast<std::size_t>(kCacheCount));
    EXPECT_EQ(cache<ImageRGBA>(kSource).width, 58);
    EXPECT_EQ(cache<ImageRGBA>(kSource).height, 48);
    EXPECT_EQ(cache<std::string>(kCoverageKey), key);
    EXPECT_EQ(cache<ImageF>(kCoverage).width, 58);
    EXPECT_EQ(cache<ImageF>(kCoverage).values[20 * 58 + 29], 1.0f);  // inside the outline
    EXPECT_EQ(cache<RenderCache>(kRenderCache).maskKey, key + "|58x48");
    EXPECT_EQ(cache<ImageRGBA>(kOutput).height, 48);
    EXPECT_EQ(cache<RenderCache>(kDraftRenderCache).maskKey, "");
    EXPECT_EQ(cache<ImageRGBA>(kDraftSource).width, 0);
    EXPECT_EQ(cache<ImageRGBA>(kDraftOutput).width, 0);
    EXPECT_EQ(cache<ImageF>(kDraftCoverage).width, 0);
    EXPECT_EQ(cache<std::string>(kDraftCoverageKey), "");
    EXPECT_EQ(drawn.get(3, 12, 12), 0u);  // in the work region, outside the outline
  }

  {
    SCOPED_TRACE("a drawing cut short leaves no coverage that passes for the old one");
    // A second shape over the whole box is combined through a row of its own, 44 columns wide
    // (x 20..60 less the region's 11, a pixel and a hair of margin on either side); allocating
    // it fails after the coverage has been cleared for the new outline, as the empty key shows.
    failNextAllocationOfSize(44 * sizeof(float));
    EXPECT_EQ(play(layer, {textItem("Shap", outline + " O xor R 20 20 40 30 1")}), -1);
    failNextAllocationOfSize(0);
    EXPECT_EQ(cache<std::string>(kCoverageKey), "");
    EXPECT_EQ(play(layer, {textItem("Shap", outline)}, &again), noErr);
    EXPECT_TRUE(again == drawn);
  }

  // A coverage drawn again would overwrite these values; one taken from the cache shows them as
  // the alpha of every pixel of the work region (0.5 of the layer's 204).
  std::vector<float>& coverage = cache<ImageF>(kCoverage).values;
  std::fill(coverage.begin(), coverage.end(), 0.5f);
  const float* sourcePixels = cache<ImageRGBA>(kSource).pixels.data();
  {
    SCOPED_TRACE("the same outline and region again");
    EXPECT_EQ(play(layer, {textItem("Shap", outline)}, &again), noErr);
    EXPECT_EQ(again.get(3, 12, 12), 102u);
    EXPECT_EQ(cache<ImageRGBA>(kSource).pixels.data(), sourcePixels);
  }
  {
    SCOPED_TRACE("only the light angle changed");
    EXPECT_EQ(play(layer, {textItem("Shap", outline), floatItem("LgtA", 30)}, &again), noErr);
    EXPECT_EQ(again.get(3, 12, 12), 102u);
  }
  {
    SCOPED_TRACE("the outline one pixel to the right moves the region: drawn again");
    EXPECT_EQ(play(layer, {textItem("Shap", "R 21 20 40 30 6")}, &again), noErr);
    EXPECT_EQ(cache<std::string>(kCoverageKey), "R 21 20 40 30 6@12,11 58x48");
    EXPECT_EQ(again.get(3, 13, 12), 0u);
  }
  {
    SCOPED_TRACE("a draft run of 1700 x 1700 pixels reduces by 2");
    const std::string large = "R 0 0 1700 1700 100";
    const std::string largeKey = large + "@0,0 1700x1700";
    EXPECT_EQ(play(greyLayer(1700, 1700), {textItem("Shap", large), booleanItem("PnDf", true)}),
              noErr);
    EXPECT_EQ(cache<ImageRGBA>(kSource).width, 1700);
    EXPECT_EQ(cache<std::string>(kCoverageKey), largeKey);
    EXPECT_EQ(cache<ImageF>(kCoverage).width, 1700);
    EXPECT_EQ(cache<RenderCache>(kDraftRenderCache).maskKey, largeKey + "#2|850x850");
    EXPECT_EQ(cache<ImageRGBA>(kDraftSource).width, 850);
    EXPECT_EQ(cache<ImageRGBA>(kDraftOutput).height, 850);
    EXPECT_EQ(cache<ImageF>(kDraftCoverage).width, 850);
    EXPECT_EQ(cache<std::string>(kDraftCoverageKey), largeKey + "#2");
  }
  // No call made a second instance of any cache.
  EXPECT_EQ(g_registered.size(), static_cast<std::size_t>(kCacheCount));
}
