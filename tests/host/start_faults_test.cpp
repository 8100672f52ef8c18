// Start calls that run out of memory part way. Each allocation of a whole start call is failed in
// turn (the module's code is linked into this program, whose operator new can be told to fail);
// a failed call must end in the result -1 or, where the failure was absorbed, in the output of a
// run without failure, and it must leave no cache behind that a later clean call would take as
// its own.
//
// Native only: the failures reach the module's allocations only when its code is linked in.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "filter/host_api.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/test_host.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/fixed_threads.h"

namespace {

struct Sweep {
  const char* what;
  int width, height;
  bool transparency;
  bool draft;
  bool defaultOutline;  // the first outline is the module's own, for an empty text
  long stride;          // every allocation (1), or every stride-th one where a call costs much
};

// Colour ramps and, with transparency, an alpha that varies too, so that a coverage or a render
// cut short shows in the written pixels.
HostLayer rampLayer(const Sweep& sweep) {
  return makeLayer(sweep.width, sweep.height, 8, sweep.transparency, [](int p, int x, int y) {
    if (p == 3) return static_cast<unsigned>(150 + (x + y) % 100);
    return static_cast<unsigned>((x * 3 + y * 5 + p * 60) % 256);
  });
}

// Two outlines over the same layer, so that every failed call meets caches made for the other
// one and has to build its own. Both span the layer, so the work region is the whole layer: at
// 1700 x 1700 that is 2.89 million pixels, reduced by 2 on the draft path.
std::vector<DescriptorItem> parameters(const Sweep& sweep, int which) {
  const std::string w = std::to_string(sweep.width);
  const std::string h = std::to_string(sweep.height);
  const std::string outline =
      which == 0 && sweep.defaultOutline ? ""
      : which == 0 ? "R 0 0 " + w + " " + h + " 12 O sub E " + std::to_string(sweep.width * 0.45) +
                         " " + std::to_string(sweep.height * 0.45) + " 12 9"
                   : "M 0 2 L " + w + " 0 L " + std::to_string(sweep.width * 0.6) + " " + h + " Z";
  return {textItem("Shap", outline), booleanItem("DrOn", true), booleanItem("PnDf", sweep.draft),
          floatItem("PnGn", 4)};
}

// One whole filter event on a fresh host; the layer as the host keeps it afterwards.
OSErr play(const HostLayer& layer, const std::vector<DescriptorItem>& items, HostLayer& result) {
  TestHost host;
  host.entry = pluginEntry();
  setLayer(host, layer);
  const OSErr err = playFilter(host, items);
  EXPECT_TRUE(host.faults.empty()) << testing::PrintToString(host.faults);
  result = std::move(host.layer);
  return err;
}

// The event with the allocation after `allocations` successful ones of the start call failing.
// Reports whether the call got that far.
bool playFailing(const HostLayer& layer, const std::vector<DescriptorItem>& items, long allocations,
                 OSErr& err, HostLayer& result) {
  TestHost host;
  host.entry = pluginEntry();
  setLayer(host, layer);
  playDescriptor(host, items);
  host.descriptorParameters.playInfo = plugInDialogDontDisplay;
  callPlugin(host, filterSelectorParameters);
  callPlugin(host, filterSelectorPrepare);
  failAllocationAfter(allocations);
  callPlugin(host, filterSelectorStart);
  const bool reached = !allocationFailurePending();
  stopFailingAllocations();
  err = host.result;
  if (err == 0) commitOutput(host);
  result = std::move(host.layer);
  return reached;
}

// Fails the allocations of start calls in turn, over both outlines each: every failed call meets
// the caches of the other outline's clean run. A failed call must end in -1 or give the output of
// a run without failure, and the clean run after it must give that output too.
void sweepStartCalls(const Sweep& sweep) {
  SCOPED_TRACE(sweep.what);
  ASSERT_TRUE(pluginCodeIsLinked());
  // One thread: the allocations come in the same order on every call, and no thread starts
  // run up the count.
  setHardwareThreadsForTest(1);
  const HostLayer layer = rampLayer(sweep);
  HostLayer expected[2];
  for (int which : {0, 1}) {
    ASSERT_EQ(play(layer, parameters(sweep, which), expected[which]), noErr);
    ASSERT_FALSE(expected[which] == layer);  // the pane was drawn
  }

  int failedCalls = 0;
  bool reached = true;
  for (long k = 0; reached; k += sweep.stride) {
    for (int which : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << " failed, outline " << which);
      OSErr err = 0;
      HostLayer result;
      reached = playFailing(layer, parameters(sweep, which), k, err, result);
      if (!reached) break;
      if (err == 0) {
        ASSERT_TRUE(result == expected[which]) << "a failure was absorbed with a wrong output";
      } else {
        ASSERT_EQ(err, -1);
        ++failedCalls;
      }
      HostLayer again;
      ASSERT_EQ(play(layer, parameters(sweep, which), again), noErr);
      ASSERT_TRUE(again == expected[which]) << "the clean run after the failure differs";
    }
  }
  EXPECT_GT(failedCalls, 0);
}

}  // namespace

TEST(StartFaults, FullSizeWithTransparency) {
  sweepStartCalls({"full size, transparency", 96, 80, true, false, false, 1});
}

TEST(StartFaults, FullSizeWithoutTransparency) {
  sweepStartCalls({"full size, no transparency", 96, 80, false, false, false, 1});
}

// The outline the module makes itself when the text holds none.
TEST(StartFaults, DefaultOutline) {
  sweepStartCalls({"default outline", 96, 80, true, false, true, 1});
}

// The draft path needs a work region of 2.7 million pixels, so each call takes long and only every
// 30th allocation is failed; its steps up to the coverage are those of the full size, swept above
// allocation by allocation.
TEST(StartFaults, Draft) {
#if defined(__SANITIZE_THREAD__)
  // The sweep runs on one thread, so the thread checker has nothing to watch, and its slowdown
  // of the large layer would take minutes.
  GTEST_SKIP() << "single-threaded sweep of a large layer";
#endif
  sweepStartCalls({"draft", 1700, 1700, true, true, false, 30});
}
