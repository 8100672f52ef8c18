// PluginMain as the host sees it: natively the module code linked in, in the Windows build the
// real Vellio.8bf.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/host_api.h"
#include "filter/pane_settings.h"
#include "tests/host/failing_new.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/test_host.h"

namespace {

// Values the host set that the module must leave alone.
constexpr std::int16_t kHostResult = 7;
// Nonzero, so that prepare's reset to 0 can be told apart from leaving the value alone.
constexpr std::int32_t kHostBufferSpace = 123456;
// A data slot value the module must hand back unread.
constexpr std::intptr_t kForeignSlot = 0x5EED0;

// Each host starts with the entry and these preset values, which every test then expects back
// unless a selector is meant to change them.
void setUpHost(TestHost& host) {
  host.entry = pluginEntry();
  host.result = kHostResult;
  host.record.bufferSpace = kHostBufferSpace;
}

// Checks that the host logged no faults and that no handle is left locked. TearDown checks only
// the fixture's host, so tests that build their own fresh hosts call this themselves.
void expectClean(const TestHost& host) {
  EXPECT_TRUE(host.faults.empty()) << testing::PrintToString(host.faults);
  EXPECT_EQ(lockedHandles(host), 0);
}

// Empty here means all four coordinates are zero, not zero area; the two overloads cover the
// 32-bit VRect and the 16-bit Rect.
bool rectIsEmpty(const VRect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}
bool rectIsEmpty(const Rect& r) {
  return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

// An ASSERT failing in SetUp skips the test body, so a module that cannot be loaded fails each
// test with pluginLoadError's reason rather than calling a null entry.
struct PluginMainTest : testing::Test {
  TestHost host;
  void SetUp() override {
    ASSERT_NE(pluginEntry(), nullptr) << pluginLoadError();
    setUpHost(host);
  }
  void TearDown() override { expectClean(host); }
};

}  // namespace

TEST_F(PluginMainTest, AboutTouchesNothing) {
  // Tries both slot values, with the about record or the ordinary record as the parameter block.
  // About must leave slot, result, the 32-bit flag and parameters as they are, and make no host
  // call.
  for (const std::intptr_t slot : {std::intptr_t{0}, kForeignSlot}) {
    for (const bool aboutRecord : {true, false}) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << (aboutRecord ? ", about record" : ""));
      TestHost fresh;
      setUpHost(fresh);
      fresh.dataSlot = slot;
      callPlugin(fresh, filterSelectorAbout,
                 aboutRecord ? static_cast<void*>(&fresh.about) : &fresh.record);
      EXPECT_EQ(fresh.dataSlot, slot);
      EXPECT_EQ(fresh.result, kHostResult);
      EXPECT_EQ(fresh.bigDocument.PluginUsing32BitCoordinates, 0);
      EXPECT_EQ(Handle{fresh.record.parameters}, nullptr);
      EXPECT_TRUE(fresh.calls.empty()) << testing::PrintToString(fresh.calls);
    }
  }
}

// On a fresh host, each of these three selectors must put the default record in the slot, make a
// one-byte parameters handle and switch on 32-bit coordinates.
TEST_F(PluginMainTest, ParametersPrepareAndStartMakeTheRecordAndHandleOnce) {
  for (const std::int16_t selector :
       {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart}) {
    SCOPED_TRACE(testing::Message() << "selector " << selector);
    TestHost fresh;
    setUpHost(fresh);
    callPlugin(fresh, selector);

    PaneSettings* made = slotRecord(fresh);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(*made == kDefaultPaneSettings);
    const Handle parameters = fresh.record.parameters;
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(findHandle(fresh, parameters)->bytes.size(), 1u);
    EXPECT_EQ(fresh.bigDocument.PluginUsing32BitCoordinates, 1);
    // Of the three selectors, only prepare sets bufferSpace, and it sets it to 0.
    EXPECT_EQ(fresh.record.bufferSpace, selector == filterSelectorPrepare ? 0 : kHostBufferSpace);
    EXPECT_EQ(fresh.result, kHostResult);

    // Called again: the same record with the values it holds, the same handle, no host call.
    made->LgtA = 12.5;
    made->Shap = "R 1 2 3 4 5";
    callPlugin(fresh, selector);
    EXPECT_EQ(slotRecord(fresh), made);
    EXPECT_EQ(made->LgtA, 12.5);
    EXPECT_EQ(made->Shap, "R 1 2 3 4 5");
    EXPECT_EQ(Handle{fresh.record.parameters}, parameters);
    // The parameters handle is made and then never locked, read, written or disposed.
    EXPECT_EQ(fresh.calls, std::vector<std::string>{"newHandle 1"});
    expectClean(fresh);
  }
}

// The host's own handle survives without any host call. With new handles refused, newHandle is
// tried once and the null it returns is stored, while the record is still made.
TEST_F(PluginMainTest, AParametersHandleIsMadeOnlyWhenTheHostHasNone) {
  struct Case {
    const char* what;
    bool hostHandle;
    bool refuse;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the host's own handle is kept", true, false, {}},
      {"a null handle from newProc is stored as it comes", false, true, {"newHandle 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    setUpHost(fresh);
    const Handle hostHandle = c.hostHandle ? newHostHandle(fresh, "abc") : nullptr;
    fresh.record.parameters = hostHandle;
    fresh.refuseNewHandles = c.refuse;
    callPlugin(fresh, filterSelectorPrepare);
    EXPECT_EQ(Handle{fresh.record.parameters}, hostHandle);
    EXPECT_EQ(fresh.calls, c.calls);
    EXPECT_NE(slotRecord(fresh), nullptr);  // the record does not depend on the handle
    EXPECT_EQ(fresh.result, kHostResult);
    expectClean(fresh);
  }
}

// With bigDocumentData present, only the 32-bit rectangles are zeroed and the 16-bit ones keep {1,
// 2, 3, 4}. Without it, the 16-bit ones are zeroed instead and the 32-bit flag stays 0.
TEST_F(PluginMainTest, ContinueEmptiesTheRequestedRectanglesInUse) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "32-bit fields offered" : "16-bit fields only");
    TestHost fresh;
    setUpHost(fresh);
    fresh.record.inRect = fresh.record.outRect = {1, 2, 3, 4};
    fresh.bigDocument.inRect32 = fresh.bigDocument.outRect32 = {5, 6, 7, 8};
    if (!offered) fresh.record.bigDocumentData = nullptr;
    callPlugin(fresh, filterSelectorContinue);
    EXPECT_EQ(rectIsEmpty(fresh.bigDocument.inRect32), offered);
    EXPECT_EQ(rectIsEmpty(fresh.bigDocument.outRect32), offered);
    EXPECT_EQ(rectIsEmpty(fresh.record.inRect), !offered);
    EXPECT_EQ(rectIsEmpty(fresh.record.outRect), !offered);
    EXPECT_EQ(fresh.bigDocument.PluginUsing32BitCoordinates, offered ? 1 : 0);
    EXPECT_EQ(fresh.dataSlot, 0);  // continue makes no record
    EXPECT_EQ(fresh.result, kHostResult);
    EXPECT_TRUE(fresh.calls.empty());
  }
}

// With no record in the slot, finish must make no host call and leave the played descriptor and
// plugInDialogNone where the host put them.
TEST_F(PluginMainTest, FinishWithoutARecordWritesNothing) {
  const PIDescriptorHandle played = playDescriptor(host, {floatItem("LgtA", 3)});
  host.descriptorParameters.recordInfo = plugInDialogNone;
  callPlugin(host, filterSelectorFinish);
  EXPECT_EQ(host.dataSlot, 0);
  EXPECT_TRUE(host.calls.empty()) << testing::PrintToString(host.calls);
  EXPECT_EQ(host.descriptorParameters.descriptor, played);
  EXPECT_EQ(host.descriptorParameters.recordInfo, plugInDialogNone);
  EXPECT_EQ(host.result, kHostResult);
}

TEST_F(PluginMainTest, FinishHandsTheRecordOverAndKeepsIt) {
  // The record in the slot is this test's: the module only reads it at finish.
  PaneSettings mine = kDefaultPaneSettings;
  // Twelve characters with a trailing NUL, so the recorded text must keep the full length rather
  // than stop at the first zero byte.
  mine.Shap = std::string("R 1 2 3 4 5\0", 12);
  mine.DrDs = 7.5;
  mine.editRequested = true;
  host.dataSlot = reinterpret_cast<std::intptr_t>(&mine);
  host.descriptorParameters.recordInfo = plugInDialogRequired;
  callPlugin(host, filterSelectorFinish);

  const std::vector<DescriptorItem> items =
      descriptorItems(host, host.descriptorParameters.descriptor);
  // The written descriptor holds 34 items in a fixed order, and the edit request set on mine comes
  // last as PnEd.
  ASSERT_EQ(items.size(), 34u);
  EXPECT_EQ(keyName(items[29].key), "DrDs");
  EXPECT_EQ(items[29].number, 7.5);
  EXPECT_EQ(keyName(items[32].key), "Shap");
  EXPECT_EQ(items[32].text, mine.Shap);
  EXPECT_EQ(keyName(items[33].key), "PnEd");
  // recordInfo is required on the way in and must be optional on the way out.
  EXPECT_EQ(host.descriptorParameters.recordInfo, plugInDialogOptional);
  // mine lives on this test's stack. The slot still pointing at it, and editRequested still true,
  // show that finish neither replaced the record nor changed it.
  EXPECT_EQ(host.dataSlot, reinterpret_cast<std::intptr_t>(&mine));
  EXPECT_TRUE(mine.editRequested);
  EXPECT_EQ(host.result, kHostResult);
}

TEST_F(PluginMainTest, OtherSelectorsOnlyHandTheSlotBack) {
  // Read as unsigned 16-bit: -1 is 0xFFFF and -32768 is 0x8000.
  for (const int selectorValue : {6, 255, -1, -32768, 32767}) {
    // Uses values that no handled selector uses, including both ends of the int16 range and 255;
    // each is tried with an empty slot and a foreign slot.
    const auto selector = static_cast<std::int16_t>(selectorValue);
    for (const std::intptr_t slot : {std::intptr_t{0}, kForeignSlot}) {
      SCOPED_TRACE(testing::Message() << "selector " << selector << ", slot " << slot);
      TestHost fresh;
      setUpHost(fresh);
      fresh.dataSlot = slot;
      callPlugin(fresh, selector);
      EXPECT_EQ(fresh.dataSlot, slot);
      EXPECT_EQ(fresh.result, kHostResult);
      EXPECT_EQ(Handle{fresh.record.parameters}, nullptr);
      EXPECT_EQ(fresh.record.bufferSpace, kHostBufferSpace);
      // Switched on before the selector is looked at.
      EXPECT_EQ(fresh.bigDocument.PluginUsing32BitCoordinates, 1);
      EXPECT_TRUE(fresh.calls.empty());
    }
  }
}

TEST_F(PluginMainTest, WithoutAHostRecordOrDataSlotNothingIsDone) {
  // Passes nullptr in place of the parameter block, unlike the &record passed elsewhere, so no
  // record may reach the slot.
  callPlugin(host, filterSelectorParameters, nullptr);
  EXPECT_EQ(host.dataSlot, 0);
  // Next come calls without a data slot pointer, and finally one without a result pointer as well;
  // none may touch the record or call the host.
  host.entry(filterSelectorParameters, &host.record, nullptr, &host.result);
  host.entry(filterSelectorContinue, &host.record, nullptr, &host.result);
  host.entry(filterSelectorFinish, &host.record, nullptr, nullptr);
  EXPECT_EQ(Handle{host.record.parameters}, nullptr);
  EXPECT_EQ(host.bigDocument.PluginUsing32BitCoordinates, 0);
  EXPECT_EQ(host.result, kHostResult);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(PluginMainTest, AnExceptionBecomesMinusOneAndLeavesTheSlotEmpty) {
  // Failing an allocation reaches only this program's runtime, so the test runs only when the
  // module is linked in.
  if (!pluginCodeIsLinked()) {
    GTEST_SKIP() << "the loaded module allocates through its own runtime, out of this test's reach";
  }
  // Makes the allocation of the record itself fail during prepare.
  failNextAllocationOfSize(sizeof(PaneSettings));
  callPlugin(host, filterSelectorPrepare);
  failNextAllocationOfSize(0);
  EXPECT_EQ(host.result, -1);
  EXPECT_EQ(host.dataSlot, 0);
  EXPECT_EQ(Handle{host.record.parameters}, nullptr);  // the record comes first
  EXPECT_EQ(host.record.bufferSpace, kHostBufferSpace);

  // Without a result field the failure is only swallowed.
  failNextAllocationOfSize(sizeof(PaneSettings));
  // Called directly to pass a null result pointer, so the failure can leave no trace except the
  // empty slot.
  host.entry(filterSelectorStart, &host.record, &host.dataSlot, nullptr);
  failNextAllocationOfSize(0);
  EXPECT_EQ(host.dataSlot, 0);

  // The next call tries again.
  host.result = kHostResult;
  // With no failure armed, prepare now makes the default record and, as usual, sets bufferSpace to
  // 0.
  callPlugin(host, filterSelectorPrepare);
  EXPECT_EQ(host.result, kHostResult);
  ASSERT_NE(slotRecord(host), nullptr);
  EXPECT_TRUE(*slotRecord(host) == kDefaultPaneSettings);
  EXPECT_EQ(host.record.bufferSpace, 0);
}

namespace {

// A host that offers less than a whole callback table: a table of another version, one that
// counts fewer slots than the module uses, or a null slot. What is not offered is not called, and
// the run goes on as with a host that has no such callback at all.
struct ShortTable {
  const char* what;
  void (*offerLess)(TestHost&);
  std::vector<std::string> neverCalled;  // prefixes of the host's call log
  bool lightRead;                        // the played LgtA reached the record
  bool shapeRead;                        // the played Shap reached the record
  bool recorded;                         // finish handed a new descriptor over
  bool parametersHandle;                 // the parameters selector made a handle
};

// Each case cuts one table short, and the flags follow from what remains. A read table counting 7
// procs still reads LgtA through getFloat but not Shap through getText; one counting 2 reads
// neither. A handle table counting 4 keeps newHandle, so the parameters handle is still made,
// while a null newProc or a foreign version leaves none.
const ShortTable kShortTables[] = {
    {"handle procs of another version",
     [](TestHost& h) { h.handleProcs.handleProcsVersion = kHandleProcsVersion + 1; },
     {"newHandle", "dispose", "getSize", "lock", "unlock"},
     true,
     false,
     true,
     false},
    {"handle procs counting no slot",
     [](TestHost& h) { h.handleProcs.numHandleProcs = 0; },
     {"newHandle", "dispose", "getSize", "lock", "unlock"},
     true,
     false,
     true,
     false},
    {"handle procs counting a negative number of slots",
     [](TestHost& h) { h.handleProcs.numHandleProcs = -1; },
     {"newHandle", "dispose", "getSize", "lock", "unlock"},
     true,
     false,
     true,
     false},
    {"handle procs ending before lockProc",
     [](TestHost& h) { h.handleProcs.numHandleProcs = 4; },
     {"lock", "unlock"},
     true,
     false,
     true,
     true},
    {"a null newProc",
     [](TestHost& h) { h.handleProcs.newProc = nullptr; },
     {"newHandle", "putText"},
     true,
     true,
     true,
     false},
    {"read procs of another version",
     [](TestHost& h) { h.readProcs.readDescriptorProcsVersion = kReadDescriptorProcsVersion + 1; },
     {"openRead", "getKey", "getFloat", "getText", "closeRead"},
     false,
     false,
     true,
     true},
    {"read procs ending before getTextProc",
     [](TestHost& h) { h.readProcs.numReadDescriptorProcs = 7; },
     {"getText"},
     true,
     false,
     true,
     true},
    {"read procs ending before getKeyProc",
     [](TestHost& h) { h.readProcs.numReadDescriptorProcs = 2; },
     {"getKey", "getFloat", "getText"},
     false,
     false,
     true,
     true},
    {"a null getFloatProc",
     [](TestHost& h) { h.readProcs.getFloatProc = nullptr; },
     {"getFloat"},
     false,
     true,
     true,
     true},
    {"write procs of another version",
     [](TestHost& h) {
       h.writeProcs.writeDescriptorProcsVersion = kWriteDescriptorProcsVersion + 1;
     },
     {"openWrite", "putFloat", "putBoolean", "putText", "closeWrite"},
     true,
     true,
     false,
     true},
    {"write procs ending before putTextProc",
     [](TestHost& h) { h.writeProcs.numWriteDescriptorProcs = 6; },
     {"putText"},
     true,
     true,
     true,
     true},
    {"a scripting block of another version",
     [](TestHost& h) {
       // A foreign scripting block version stops both reading and writing the descriptor, though
       // the handle procs still make the parameters handle.
       h.descriptorParameters.descriptorParametersVersion = kDescriptorParametersVersion + 1;
     },
     {"openRead", "openWrite"},
     false,
     false,
     false,
     true},
};

// True when any logged call starts with prefix, so "newHandle" matches "newHandle 1"; an entry
// shorter than the prefix compares unequal.
bool wasCalled(const TestHost& host, const std::string& prefix) {
  for (const std::string& call : host.calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace

// Each case runs a full play on a fresh 16×12 8-bit layer with one table cut short. Each must
// still end with noErr, no faults, no locked handles and one pixel request served.
TEST(PluginMainHostTables, WhatAHostDoesNotOfferIsNeverCalledAndTheRunGoesOn) {
  ASSERT_NE(pluginEntry(), nullptr) << pluginLoadError();
  const std::string shape = "R 2 2 14 10 3";
  for (const ShortTable& c : kShortTables) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    setUpHost(fresh);
    // Starts at 0 instead of kHostResult, since the run is expected to report noErr.
    fresh.result = 0;
    setLayer(fresh, makeLayer(16, 12, 8, false, [](int p, int x, int y) {
               return static_cast<unsigned>(x * 9 + y * 5 + p * 70) % 256;
             }));
    c.offerLess(fresh);
    EXPECT_EQ(playFilter(fresh, {floatItem("LgtA", 10), textItem("Shap", shape)}), noErr);
    EXPECT_TRUE(fresh.faults.empty()) << testing::PrintToString(fresh.faults);
    EXPECT_EQ(lockedHandles(fresh), 0);
    for (const std::string& call : c.neverCalled) EXPECT_FALSE(wasCalled(fresh, call)) << call;
    ASSERT_NE(slotRecord(fresh), nullptr);
    // Where a value was not read, the record keeps the default LgtA and an empty Shap.
    EXPECT_EQ(slotRecord(fresh)->LgtA, c.lightRead ? 10 : kDefaultPaneSettings.LgtA);
    EXPECT_EQ(slotRecord(fresh)->Shap, c.shapeRead ? shape : "");
    EXPECT_EQ(wasCalled(fresh, "closeWrite"), c.recorded);
    EXPECT_EQ(fresh.record.parameters != nullptr, c.parametersHandle);
    EXPECT_EQ(fresh.served.size(), 1u) << "the pixels are asked for all the same";
  }
}
