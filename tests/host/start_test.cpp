// The start selector as the editor plays it: natively the module's code linked in, in the Windows
// build the real Vellio.8bf. Layers are made in code; what the module requested, what it wrote
// and what it reported are read back from the test host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "filter/host_api.h"
#include "tests/host/pam_file.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/test_host.h"

// Found by argument lookup from inside the test framework, so at global scope; this file's own.
static bool operator==(const VRect& a, const VRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
static void PrintTo(const VRect& r, std::ostream* os) {
  *os << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A result the host set that the module must leave alone.
constexpr std::int16_t kHostResult = 7;

unsigned fullScale(int depth) {
  return depth == 16 ? 32768u : 255u;
}

// Colour ramps in both directions with a constant transparency of about 80 %.
HostLayer rampLayer(int width, int height, int depth, bool transparency) {
  const unsigned full = fullScale(depth);
  return makeLayer(width, height, depth, transparency, [&](int p, int x, int y) {
    if (p == 3) return full * 4 / 5;
    const unsigned step = static_cast<unsigned>((x * 3 + y * 5 + p * 60) % 256);
    return step * full / 255;
  });
}

bool isEmpty(const VRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

int advanceCalls(const TestHost& host) {
  int n = 0;
  for (const std::string& call : host.calls) n += call == "advanceState";
  return n;
}

struct StartTest : testing::Test {
  TestHost host;
  void SetUp() override {
    ASSERT_NE(pluginEntry(), nullptr) << pluginLoadError();
    host.entry = pluginEntry();
  }
  void TearDown() override { expectClean(host); }

  static void expectClean(const TestHost& h) {
    EXPECT_TRUE(h.faults.empty()) << testing::PrintToString(h.faults);
    EXPECT_EQ(lockedHandles(h), 0);
  }
  // A fresh host playing this test's module.
  static void prepare(TestHost& h) { h.entry = pluginEntry(); }
  // A call that ended before asking for pixels: no advanceState, the requested rectangles
  // emptied, the layer as it was.
  static void expectNothingRequested(const TestHost& h, const HostLayer& before) {
    EXPECT_EQ(advanceCalls(h), 0);
    EXPECT_TRUE(isEmpty(h.bigDocument.inRect32));
    EXPECT_TRUE(isEmpty(h.bigDocument.outRect32));
    EXPECT_TRUE(h.layer == before);
  }
};

}  // namespace

TEST_F(StartTest, AnEmptyFilterRectangleReadsTheDescriptorAndRequestsNothing) {
  for (const VRect rect : {VRect{5, 5, 5, 20}, VRect{5, 5, 10, 5}, VRect{8, 9, 2, 30}}) {
    SCOPED_TRACE(testing::PrintToString(rect));
    TestHost fresh;
    prepare(fresh);
    setLayer(fresh, rampLayer(40, 30, 8, true));
    setFilterRect(fresh, rect);
    const HostLayer before = fresh.layer;
    fresh.bigDocument.inRect32 = fresh.bigDocument.outRect32 = {1, 2, 3, 4};
    playDescriptor(fresh, {floatItem("LgtA", 3)});
    fresh.result = kHostResult;
    callPlugin(fresh, filterSelectorStart);
    ASSERT_NE(slotRecord(fresh), nullptr);
    EXPECT_EQ(slotRecord(fresh)->LgtA, 3);
    expectNothingRequested(fresh, before);
    EXPECT_EQ(fresh.result, kHostResult);
    expectClean(fresh);
  }
}

TEST_F(StartTest, UnsupportedDepthsAndPlaneLayoutsEndWithBadMode) {
  struct Case {
    const char* what;
    std::int32_t depth;
    std::int16_t layerPlanes, transparencyMask, planes;
  };
  const Case cases[] = {
      {"depth 32", 32, 3, 1, 4},
      {"depth 1", 1, 3, 1, 4},
      {"two layer planes", 8, 2, 0, 4},
      {"a flat image of two planes", 8, 0, 0, 2},
      // The transparency plane would be plane 3, which an image of 3 planes does not have.
      {"transparency beyond the planes", 8, 3, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    prepare(fresh);
    setLayer(fresh, rampLayer(40, 30, 8, true));
    const HostLayer before = fresh.layer;
    fresh.record.depth = c.depth;
    fresh.record.inLayerPlanes = c.layerPlanes;
    fresh.record.inTransparencyMask = c.transparencyMask;
    fresh.record.planes = c.planes;
    fresh.bigDocument.inRect32 = fresh.bigDocument.outRect32 = {1, 2, 3, 4};
    EXPECT_EQ(playFilter(fresh, nullptr), filterBadMode);
    expectNothingRequested(fresh, before);
    expectClean(fresh);
  }
}

TEST_F(StartTest, PlaneLayoutsDecideTheTransparencyPlane) {
  // A small pane at the top left of a 60 x 50 layer: the work region ends near x = y = 32, so
  // pixel (55, 45) lies outside it.
  struct Case {
    const char* what;
    std::int16_t layerPlanes, transparencyMask, planes;
    bool transparent;  // plane 3 is the layer's transparency
  };
  const Case cases[] = {
      {"layer with transparency", 3, 1, 4, true},
      {"flat image of four planes", 0, 0, 4, false},
      {"layer without transparency, four planes", 3, 0, 4, false},
      {"layer without transparency", 3, 0, 3, false},
  };
  for (const PlaneLayout layout :
       {PlaneLayout::kInterleaved, PlaneLayout::kPlanar, PlaneLayout::kPadded}) {
    for (const int depth : {8, 16}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.what << ", " << layoutName(layout) << ", depth " << depth);
        TestHost fresh;
        prepare(fresh);
        fresh.layout = layout;
        const unsigned grey = fullScale(depth) / 2;
        setLayer(fresh,
                 makeLayer(60, 50, depth, c.planes == 4, [&](int, int, int) { return grey; }));
        fresh.record.inLayerPlanes = c.layerPlanes;
        fresh.record.inTransparencyMask = c.transparencyMask;
        fresh.record.planes = c.planes;
        ASSERT_EQ(playFilter(fresh, {textItem("Shap", "R 10 10 10 10 2"), floatItem("FlOp", 100),
                                     floatItem("FlRd", 0)}),
                  noErr);
        ASSERT_EQ(fresh.served.size(), 1u);
        EXPECT_EQ(fresh.served[0].loPlane, 0);
        EXPECT_EQ(fresh.served[0].hiPlane, c.planes - 1);
        if (c.planes == 4) {
          // Outside the work region only the transparency goes, and only on a transparent layer.
          EXPECT_EQ(fresh.layer.get(3, 55, 45), c.transparent ? 0u : grey);
          EXPECT_EQ(fresh.layer.get(3, 15, 15), grey);  // full coverage times its own alpha
        }
        EXPECT_EQ(fresh.layer.get(0, 55, 45), grey);
        // Inside the pane the fill without red shows.
        EXPECT_LT(fresh.layer.get(0, 15, 15), grey / 2);
        expectClean(fresh);
      }
    }
  }
}

TEST_F(StartTest, WithoutAnOutlineTheDefaultRoundedRectangleIsUsed) {
  // 100 x 80: the default is R 10 8 80 64 16. An empty text and one without a shape must render
  // exactly what that text renders.
  std::vector<HostLayer> results;
  for (const char* outline : {"", "X 1 2", "R 10 8 80 64 16"}) {
    SCOPED_TRACE(outline);
    TestHost fresh;
    prepare(fresh);
    setLayer(fresh, rampLayer(100, 80, 8, true));
    ASSERT_EQ(playFilter(fresh, {textItem("Shap", outline)}), noErr);
    EXPECT_EQ(slotRecord(fresh)->Shap, outline);  // the record keeps its own text
    results.push_back(fresh.layer);
    expectClean(fresh);
  }
  EXPECT_TRUE(results[0] == results[2]);
  EXPECT_TRUE(results[1] == results[2]);
  const unsigned alpha = 255 * 4 / 5;
  EXPECT_EQ(results[2].get(3, 50, 40), alpha);  // covered, times the layer's own alpha
  EXPECT_EQ(results[2].get(3, 5, 40), 0u);      // left of x = 10
  EXPECT_EQ(results[2].get(3, 50, 74), 0u);     // below y = 72
}

TEST_F(StartTest, AnOutlineFarAwayClearsATransparentLayerAndLeavesAnOpaqueRunAlone) {
  const char* const farAway = "R 5000 5000 10 10 2";
  {
    SCOPED_TRACE("transparent layer");
    TestHost fresh;
    prepare(fresh);
    setLayer(fresh, rampLayer(40, 30, 8, true));
    const HostLayer before = fresh.layer;
    ASSERT_EQ(playFilter(fresh, {textItem("Shap", farAway)}), noErr);
    ASSERT_EQ(fresh.served.size(), 1u);
    EXPECT_EQ(fresh.served[0].inRect, (VRect{0, 0, 30, 40}));
    EXPECT_EQ(fresh.served[0].outRect, (VRect{0, 0, 30, 40}));
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(fresh.layer.get(3, x, y), 0u);
        for (int p = 0; p < 3; ++p) ASSERT_EQ(fresh.layer.get(p, x, y), before.get(p, x, y));
      }
    }
    EXPECT_TRUE(fresh.progress.empty());
    expectClean(fresh);
  }
  {
    SCOPED_TRACE("opaque mode");
    TestHost fresh;
    prepare(fresh);
    setLayer(fresh, rampLayer(40, 30, 8, true));
    const HostLayer before = fresh.layer;
    playDescriptor(fresh, {textItem("Shap", farAway), booleanItem("Opaq", true)});
    fresh.result = kHostResult;
    fresh.bigDocument.inRect32 = fresh.bigDocument.outRect32 = {1, 2, 3, 4};
    callPlugin(fresh, filterSelectorStart);
    EXPECT_EQ(fresh.result, kHostResult);
    expectNothingRequested(fresh, before);
    expectClean(fresh);
  }
}

TEST_F(StartTest, ATransparentLayerIsClearedEverywhereOutsideTheWorkRegion) {
  // Tall enough for the clear to be split among threads. The work region (the outline's box grown
  // by a margin of at most 12) lies near the top, so that every band but the first holds rows
  // that would fall inside it if the band's rows were counted from the band's own first row.
  constexpr int kW = 300;
  constexpr int kH = 260;
  struct {
    int x0, y0, x1, y1;
  } const work{108, 8, 192, 38};
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    TestHost fresh;
    prepare(fresh);
    setLayer(fresh, rampLayer(kW, kH, depth, true));
    const HostLayer before = fresh.layer;
    ASSERT_EQ(playFilter(fresh, {textItem("Shap", "R 120 20 60 6 2")}), noErr);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (x >= work.x0 && x < work.x1 && y >= work.y0 && y < work.y1) continue;
        ASSERT_EQ(fresh.layer.get(3, x, y), 0u) << x << ", " << y;
        for (int p = 0; p < 3; ++p) ASSERT_EQ(fresh.layer.get(p, x, y), before.get(p, x, y));
      }
    }
    EXPECT_EQ(fresh.layer.get(3, 150, 23), fullScale(depth) * 4 / 5);  // inside the pane
    expectClean(fresh);
  }
}

TEST_F(StartTest, OpaqueModeReadsTheWorkRegionAndWritesAroundTheOutline) {
  // A 400 x 300 layer. The 200 x 200 outline has size 100, so its proportional factor is 1 and
  // the margin 12 unless the reach is larger.
  struct Case {
    const char* what;
    const char* outline;
    double reach;
    VRect filter;
    VRect in, out;
  };
  const VRect whole{0, 0, 300, 400};
  const char* const square = "R 100 50 200 200 20";
  const char* const line = "M 50 10 L 51 10 L 51 60 L 50 60";
  const Case cases[] = {
      {"margin 12", square, 0, whole, {38, 88, 262, 312}, {48, 98, 252, 302}},
      {"a negative reach changes nothing",
       square,
       -5,
       whole,
       {38, 88, 262, 312},
       {48, 98, 252, 302}},
      {"reach 100, clipped to the layer", square, 100, whole, {0, 0, 300, 400}, {48, 98, 252, 302}},
      {"reach 100 in a smaller filter rectangle",
       square,
       100,
       {10, 20, 290, 390},
       {10, 20, 290, 390},
       {48, 98, 252, 302}},
      {"reach 10 in a smaller filter rectangle",
       square,
       10,
       {60, 110, 290, 390},
       {60, 110, 262, 312},
       {60, 110, 252, 302}},
      // Size 0.5 gives the factor 0.2 and the margin 9.
      {"a line one pixel wide", line, 0, whole, {1, 41, 69, 60}, {8, 48, 62, 53}},
      {"the same line at the left edge",
       "M 0 10 L 1 10 L 1 60 L 0 60",
       0,
       whole,
       {1, 0, 69, 10},
       {8, 0, 62, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    prepare(fresh);
    setLayer(fresh, rampLayer(400, 300, 8, true));
    setFilterRect(fresh, c.filter);
    const HostLayer before = fresh.layer;
    ASSERT_EQ(playFilter(fresh, {textItem("Shap", c.outline), booleanItem("Opaq", true),
                                 floatItem("PnRc", c.reach)}),
              noErr);
    ASSERT_EQ(fresh.served.size(), 1u);
    EXPECT_EQ(fresh.served[0].inRect, c.in);
    EXPECT_EQ(fresh.served[0].outRect, c.out);
    // Only the output rectangle changes, and all of it becomes opaque.
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 400; ++x) {
        const bool written =
            x >= c.out.left && x < c.out.right && y >= c.out.top && y < c.out.bottom;
        if (written) {
          ASSERT_EQ(fresh.layer.get(3, x, y), 255u) << x << ", " << y;
        } else {
          for (int p = 0; p < 4; ++p) ASSERT_EQ(fresh.layer.get(p, x, y), before.get(p, x, y));
        }
      }
    }
    expectClean(fresh);
  }
}

TEST_F(StartTest, AdvanceStateFailingEndsTheRunWithItsResult) {
  setLayer(host, rampLayer(40, 30, 8, true));
  const HostLayer before = host.layer;
  host.advanceStateResult = -108;
  EXPECT_EQ(playFilter(host, {textItem("Shap", "R 5 5 20 10 3")}), -108);
  EXPECT_EQ(advanceCalls(host), 1);
  EXPECT_TRUE(isEmpty(host.bigDocument.inRect32));
  EXPECT_TRUE(isEmpty(host.bigDocument.outRect32));
  EXPECT_TRUE(host.progress.empty());
  EXPECT_TRUE(host.layer == before);
}

TEST_F(StartTest, AFullRunCallsTheHostInOrderAndEndsTheContinueLoop) {
  setLayer(host, rampLayer(64, 48, 16, false));
  host.record.bigDocumentData = nullptr;  // the 16-bit fields alone
  ASSERT_EQ(playFilter(host, {textItem("Shap", "R 8 8 40 30 6"), booleanItem("DrOn", true)}),
            noErr);
  std::vector<std::string> hostCalls;
  for (const std::string& call : host.calls) {
    if (call == "advanceState" || call == "progress" || call.rfind("openWrite", 0) == 0) {
      hostCalls.push_back(call);
    }
  }
  EXPECT_EQ(hostCalls, (std::vector<std::string>{"advanceState", "progress", "openWrite"}));
  EXPECT_EQ(host.progress, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}}));
  EXPECT_EQ(host.served[0].inRect, (VRect{0, 0, 48, 64}));
  const Rect empty{0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&host.record.inRect, &empty, sizeof empty), 0);
  EXPECT_EQ(std::memcmp(&host.record.outRect, &empty, sizeof empty), 0);
  // The layer has no transparency: the pane is blended over it.
  EXPECT_NE(host.layer.get(0, 20, 20), rampLayer(64, 48, 16, false).get(0, 20, 20));
  EXPECT_EQ(host.layer.get(0, 63, 47), rampLayer(64, 48, 16, false).get(0, 63, 47));
}

TEST_F(StartTest, OutsideValuesEndInAResultCode) {
  // Outline texts and parameters the panel would never send; the run must finish either way.
  struct Case {
    const char* what;
    std::vector<DescriptorItem> parameters;
  };
  const Case cases[] = {
      {"huge rectangle", {textItem("Shap", "R 1e308 1e308 1e308 1e308 1e308")}},
      {"huge negative corner", {textItem("Shap", "R -1e308 -1e308 1e308 1e308 5")}},
      {"edges overflowing to infinity", {textItem("Shap", "M 0 0 L 1.7e308 0 L -1.7e308 1e308")}},
      {"huge ellipse", {textItem("Shap", "E 20 20 1e300 1e300")}},
      {"tiny ellipse", {textItem("Shap", "E 20 20 1e-300 1e-300")}},
      {"points on one spot", {textItem("Shap", "M 5 5 L 5 5 L 5 5 L 5 5")}},
      {"not-a-number frost and reach", {floatItem("Frst", kNaN), floatItem("PnRc", kNaN)}},
      {"infinite frost and reach", {floatItem("Frst", kInf), floatItem("PnRc", kInf)}},
      {"huge frost", {floatItem("Frst", 1e300), booleanItem("PnPr", false)}},
      {"negative reach", {floatItem("PnRc", -kInf)}},
      {"infinite depth", {floatItem("Dpth", kInf)}},
      {"not-a-number depth", {floatItem("Dpth", kNaN)}},
      {"huge negative depth", {floatItem("Dpth", -1e300)}},
      {"shadow beyond every range",
       {booleanItem("DrOn", true), floatItem("DrOp", kInf), floatItem("DrDs", 1e300),
        floatItem("DrSz", 1e300), floatItem("DrAn", kNaN), floatItem("DrSp", kNaN)}},
      {"shadow far away",
       {booleanItem("DrOn", true), floatItem("DrDs", 1e9), floatItem("DrSz", kInf)}},
      {"light beyond every range",
       {floatItem("LgtA", kInf), floatItem("LgtI", kNaN), floatItem("Rfrc", -kInf),
        floatItem("Dspr", 1e300), floatItem("Sply", kNaN), floatItem("PnRg", kInf),
        floatItem("PnRf", 1e300), floatItem("LcOp", kNaN), floatItem("LcRd", -kInf)}},
      {"colours beyond every range",
       {floatItem("FlRd", kNaN), floatItem("FlOp", kInf), floatItem("PnGn", kNaN)}},
      {"draft of a tiny region", {booleanItem("PnDf", true), textItem("Shap", "R 3 3 1 1 0")}},
  };
  for (const bool opaque : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (opaque ? ", opaque" : ""));
      TestHost fresh;
      prepare(fresh);
      setLayer(fresh, rampLayer(48, 40, 8, true));
      std::vector<DescriptorItem> parameters = c.parameters;
      parameters.push_back(booleanItem("Opaq", opaque));
      EXPECT_EQ(playFilter(fresh, parameters), noErr);
      expectClean(fresh);
    }
  }
}

TEST_F(StartTest, AFixedSceneMatchesItsReferenceOnEveryRuntime) {
  // Every effect at once over a checkerboard with colour ramps; the reference was written by the
  // native build (VELLIO_UPDATE_REFERENCE=1). Another runtime's float library may differ in the
  // last place, which can move a sample by one level, never more.
  const std::string file = std::string(VELLIO_TESTDATA_DIR) + "/play_scene.pam";
  constexpr int kW = 160, kH = 120;
  setLayer(host, makeLayer(kW, kH, 8, true, [](int p, int x, int y) {
             if (p == 3) return y < 100 ? 255u : 128u;
             const bool dark = ((x / 12) + (y / 12)) % 2 == 0;
             const unsigned ramp = static_cast<unsigned>((p == 0 ? x : p == 1 ? y : x + y) % 256);
             return dark ? 40 + ramp / 4 : 200 + ramp / 5;
           }));
  setFilterRect(host, {4, 6, 116, 156});  // the grain is tied to document pixels
  ASSERT_EQ(playFilter(host, {textItem("Shap", "R 24 18 112 84 22 O xor E 80 60 14 10"),
                              floatItem("Dspr", 100), floatItem("Sply", 40), floatItem("PnRg", 10),
                              floatItem("PnRf", 40), floatItem("PnGn", 30), floatItem("FlOp", 10),
                              floatItem("FlBl", 128), floatItem("LcOp", 30), floatItem("LcGr", 200),
                              booleanItem("DrOn", true), floatItem("DrOp", 60)}),
            noErr);
  Rgba8Image rendered{kW, kH, {}};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      for (int p = 0; p < 4; ++p)
        rendered.samples.push_back(static_cast<std::uint8_t>(host.layer.get(p, x, y)));
    }
  }
  if (const char* update = std::getenv("VELLIO_UPDATE_REFERENCE"); update && *update == '1') {
    ASSERT_TRUE(writePam(file, rendered)) << file;
  }
  const std::optional<Rgba8Image> reference = readPam(file);
  ASSERT_TRUE(reference.has_value()) << file;
  ASSERT_EQ(reference->width, kW);
  ASSERT_EQ(reference->height, kH);
  int worst = 0, offByOne = 0;
  for (std::size_t i = 0; i < rendered.samples.size(); ++i) {
    const int d = std::abs(int{rendered.samples[i]} - int{reference->samples[i]});
    worst = std::max(worst, d);
    offByOne += d == 1;
  }
  EXPECT_LE(worst, 1) << offByOne << " samples differ by one level";
}
