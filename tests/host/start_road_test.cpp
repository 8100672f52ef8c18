// A host that offers no way to pixels, or hands out no buffer after advanceState succeeded: the
// start call must end quietly, asking for nothing more and writing nothing, and leave the module
// fit for the next run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/host_api.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/test_host.h"

namespace {

// A result the host set that the module must leave alone when it never asks for pixels.
constexpr std::int16_t kHostResult = 7;

HostLayer rampLayer() {
  return makeLayer(48, 40, 8, true, [](int p, int x, int y) {
    return p == 3 ? 200u : static_cast<unsigned>((x * 3 + y * 5 + p * 60) % 256);
  });
}

const std::vector<DescriptorItem> kParameters = {textItem("Shap", "R 8 6 30 26 5")};

bool isEmpty(const VRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

// The host's own advanceState, followed by the loss of the buffers a case names.
AdvanceStateProc g_hostAdvanceState = nullptr;
FilterRecord* g_record = nullptr;
bool g_dropInput = false;
bool g_dropOutput = false;

OSErr VELLIO_HOST_CALL advanceStateLosingBuffers() {
  const OSErr err = g_hostAdvanceState();
  if (g_dropInput) g_record->inData = nullptr;
  if (g_dropOutput) g_record->outData = nullptr;
  return err;
}

}  // namespace

TEST(StartRoad, NoAdvanceStateOrNoBufferEndsTheCallWithoutWriting) {
  ASSERT_NE(pluginEntry(), nullptr) << pluginLoadError();
  struct Case {
    const char* what;
    bool noAdvanceState, dropInput, dropOutput;
  };
  const Case cases[] = {
      {"no advanceState", true, false, false},
      {"no input buffer", false, true, false},
      {"no output buffer", false, false, true},
      {"neither buffer", false, true, true},
  };

  HostLayer expected;
  {
    TestHost clean;
    clean.entry = pluginEntry();
    setLayer(clean, rampLayer());
    ASSERT_EQ(playFilter(clean, kParameters), noErr);
    expected = clean.layer;
    ASSERT_FALSE(expected == rampLayer());
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TestHost host;
      host.entry = pluginEntry();
      setLayer(host, rampLayer());
      playDescriptor(host, kParameters);
      host.descriptorParameters.playInfo = plugInDialogDontDisplay;
      callPlugin(host, filterSelectorParameters);
      callPlugin(host, filterSelectorPrepare);
      g_record = &host.record;
      g_hostAdvanceState = host.record.advanceState;
      g_dropInput = c.dropInput;
      g_dropOutput = c.dropOutput;
      host.record.advanceState = c.noAdvanceState ? nullptr : advanceStateLosingBuffers;
      host.result = kHostResult;
      callPlugin(host, filterSelectorStart);

      // Without advanceState the result is the host's own; with it, what advanceState returned.
      EXPECT_EQ(host.result, c.noAdvanceState ? kHostResult : 0);
      EXPECT_EQ(host.served.size(), c.noAdvanceState ? 0u : 1u);
      // Empty rectangles: the host's continue loop ends at once.
      EXPECT_TRUE(isEmpty(host.bigDocument.inRect32));
      EXPECT_TRUE(isEmpty(host.bigDocument.outRect32));
      EXPECT_TRUE(host.progress.empty());
      if (!c.noAdvanceState && !c.dropOutput) {
        // The output buffer the host handed out still holds the layer as it was.
        commitOutput(host);
      }
      EXPECT_TRUE(host.layer == rampLayer());
      EXPECT_TRUE(host.faults.empty()) << testing::PrintToString(host.faults);
    }
    // The module is fit for a whole run afterwards.
    TestHost next;
    next.entry = pluginEntry();
    setLayer(next, rampLayer());
    EXPECT_EQ(playFilter(next, kParameters), noErr);
    EXPECT_TRUE(next.layer == expected);
  }
}
