/*
 * Checks how the module moves PaneSettings to and from the host's scripting descriptors, using
 * TestHost as a recording fake of the host's callbacks. playDescriptor places items in a host
 * descriptor for readDescriptorParams to read, and written decodes the descriptor that
 * writeDescriptorParams leaves in the scripting block. The host's calls log pins the order of
 * callbacks. The key tables tie each four-character key to its PaneSettings member, so every field
 * can be set, sent and compared in one loop. Table-driven tests build a fresh TestHost per case,
 * while the fixture's TearDown checks only its own host for faults and locked handles.
 */
#include "filter/descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "tests/host/failing_new.h"
#include "tests/host/test_host.h"

namespace {

using namespace std::string_literals;

// The scripting keys and the fields they belong to, restated here so that a key wired to the
// wrong field in the module shows up (a round trip alone would not notice two swapped keys).
struct NumberField {
  // The scripting key as four characters of text.
  const char* key;
  // Pointer to the double member this key fills, applied as s.*field so one loop covers every
  // number field.
  double PaneSettings::*field;
};
struct FlagField {
  const char* key;
  bool PaneSettings::*field;
};

// 27 numbers. With the 5 flags of kFlags and the Shap text, that makes the 33 keys a written
// descriptor holds without the edit request.
const NumberField kNumbers[] = {
    {"LgtA", &PaneSettings::LgtA}, {"LgtI", &PaneSettings::LgtI}, {"Rfrc", &PaneSettings::Rfrc},
    {"Dpth", &PaneSettings::Dpth}, {"Dspr", &PaneSettings::Dspr}, {"Frst", &PaneSettings::Frst},
    {"FlRd", &PaneSettings::FlRd}, {"FlGr", &PaneSettings::FlGr}, {"FlBl", &PaneSettings::FlBl},
    {"FlOp", &PaneSettings::FlOp}, {"PnRc", &PaneSettings::PnRc}, {"LcRd", &PaneSettings::LcRd},
    {"LcGr", &PaneSettings::LcGr}, {"LcBl", &PaneSettings::LcBl}, {"LcOp", &PaneSettings::LcOp},
    {"Sply", &PaneSettings::Sply}, {"PnRg", &PaneSettings::PnRg}, {"PnRf", &PaneSettings::PnRf},
    {"PnGn", &PaneSettings::PnGn}, {"DrRd", &PaneSettings::DrRd}, {"DrGr", &PaneSettings::DrGr},
    {"DrBl", &PaneSettings::DrBl}, {"DrOp", &PaneSettings::DrOp}, {"DrAn", &PaneSettings::DrAn},
    {"DrDs", &PaneSettings::DrDs}, {"DrSz", &PaneSettings::DrSz}, {"DrSp", &PaneSettings::DrSp},
};
const FlagField kFlags[] = {
    {"Opaq", &PaneSettings::Opaq}, {"PnPr", &PaneSettings::PnPr}, {"PnDf", &PaneSettings::PnDf},
    {"PnGl", &PaneSettings::PnGl}, {"DrOn", &PaneSettings::DrOn},
};

// The recorded event's key order: ten floats, Opaq, PnPr, PnRc, PnDf, eight floats, PnGl, DrOn,
// eight floats, then the outline text (PnEd follows only on an edit request).
const char* const kWriteOrder[] = {
    "LgtA", "LgtI", "Rfrc", "Dpth", "Dspr", "Frst", "FlRd", "FlGr", "FlBl", "FlOp", "Opaq",
    "PnPr", "PnRc", "PnDf", "LcRd", "LcGr", "LcBl", "LcOp", "Sply", "PnRg", "PnRf", "PnGn",
    "PnGl", "DrOn", "DrRd", "DrGr", "DrBl", "DrOp", "DrAn", "DrDs", "DrSz", "DrSp", "Shap",
};

// PnEd is not in kFlags, so this returns false for it; the writing test therefore checks PnEd
// before calling this.
bool isFlag(const std::string& key) {
  for (const FlagField& f : kFlags) {
    if (key == f.key) return true;
  }
  return false;
}

// Every key field away from its default and from every other field.
PaneSettings distinctSettings() {
  PaneSettings s;
  // Each field gets the running value plus 3 before it is stored: LgtA 4.25, LgtI 7.25, and so on
  // up to DrSp at 82.25. No two number fields share a value, so two swapped keys show up.
  double value = 1.25;
  for (const NumberField& n : kNumbers) s.*n.field = value += 3;
  // Each flag is the negation of its default, so every flag differs from kDefaultPaneSettings.
  for (const FlagField& f : kFlags) s.*f.field = !(kDefaultPaneSettings.*f.field);
  // The s suffix makes a std::string literal, so the embedded NUL and the "X 5" after it are kept;
  // a plain char literal would end the string at the NUL.
  s.Shap = "R 0 0 10 10 2\0X 5"s;
  return s;
}

// The key fields equal, editRequested aside.
void expectKeyFieldsEqual(PaneSettings actual, PaneSettings expected) {
  // Both records are taken by value, so clearing editRequested here changes neither caller's copy.
  actual.editRequested = expected.editRequested = false;
  EXPECT_TRUE(actual == expected);
  // The per-field checks repeat what == found, but they name the key that differs.
  for (const NumberField& n : kNumbers) EXPECT_EQ(actual.*n.field, expected.*n.field) << n.key;
  for (const FlagField& f : kFlags) EXPECT_EQ(actual.*f.field, expected.*f.field) << f.key;
  EXPECT_EQ(actual.Shap, expected.Shap);
}

// The getter calls of the host's log, in order.
std::vector<std::string> getterCalls(const TestHost& host) {
  std::vector<std::string> getters;
  for (const std::string& call : host.calls) {
    // rfind at position 0 matches only a prefix. This keeps the value getters and drops the getKey
    // calls and getSize, leaving one entry per value read.
    if (call.rfind("get", 0) == 0 && call.rfind("getKey", 0) != 0 && call != "getSize") {
      getters.push_back(call);
    }
  }
  return getters;
}

std::vector<DescriptorItem> written(TestHost& host) {
  // The module's output replaces the descriptor in the scripting block, so decoding that slot
  // yields what was written.
  return descriptorItems(host, host.descriptorParameters.descriptor);
}

const DescriptorItem* findItem(const std::vector<DescriptorItem>& items, const char* key) {
  for (const DescriptorItem& item : items) {
    // The first item with this key wins. The function returns null when the key is absent.
    if (item.key == keyCode(key)) return &item;
  }
  return nullptr;
}

struct DescriptorTest : testing::Test {
  TestHost host;
  // Only the fixture's own host is checked here; a test that makes a fresh host per case has to
  // check that host itself.
  void TearDown() override {
    EXPECT_TRUE(host.faults.empty()) << testing::PrintToString(host.faults);
    EXPECT_EQ(lockedHandles(host), 0);
  }
};

}  // namespace

// Each case starts from distinctSettings, so a field whose key is not sent must come back at its
// default. Reading resets every key field, then applies the keys in the host's order. The getters
// list gives the value getters the module must call, in order.
TEST_F(DescriptorTest, ReadingResetsTheKeysThenTakesThoseSent) {
  struct Case {
    const char* what;
    std::vector<DescriptorItem> items;
    void (*change)(PaneSettings&);  // applied to the defaults
    std::vector<std::string> getters;
  };
  const Case cases[] = {
      {"no keys", {}, [](PaneSettings&) {}, {}},
      {"outline only: the previous values do not survive",
       {textItem("Shap", "R 1 2 3 4 5")},
       [](PaneSettings& s) { s.Shap = "R 1 2 3 4 5"; },
       {"getText Shap"}},
      {"integer",
       {integerItem("Rfrc", 50)},
       [](PaneSettings& s) { s.Rfrc = 50; },
       {"getInteger Rfrc"}},
      {"negative integer",
       {integerItem("DrAn", -120)},
       [](PaneSettings& s) { s.DrAn = -120; },
       {"getInteger DrAn"}},
      {"unit float, unit dropped",
       {unitFloatItem("DrDs", "#Pxl", 12)},
       [](PaneSettings& s) { s.DrDs = 12; },
       {"getUnitFloat DrDs"}},
      {"unit float in another unit",
       {unitFloatItem("LgtA", "#Ang", 30.5)},
       [](PaneSettings& s) { s.LgtA = 30.5; },
       {"getUnitFloat LgtA"}},
      {"float",
       {floatItem("PnRc", 100.75)},
       [](PaneSettings& s) { s.PnRc = 100.75; },
       {"getFloat PnRc"}},
      {"any other type is read as a float",
       {[] {
         DescriptorItem item = floatItem("Sply", 33);
         // The type is swapped for one the module has no getter for; the value is still fetched
         // with getFloat.
         item.type = fourCharCode("comp");
         return item;
       }()},
       [](PaneSettings& s) { s.Sply = 33; },
       {"getFloat Sply"}},
      {"a failed getter leaves the default",
       {failing(floatItem("Dpth", 7)), failing(integerItem("Frst", 9)),
        failing(unitFloatItem("DrSz", "#Pxl", 5))},
       [](PaneSettings&) {},
       {"getFloat Dpth", "getInteger Frst", "getUnitFloat DrSz"}},
      {"a repeated key keeps its last value",
       {floatItem("FlOp", 10), integerItem("FlOp", 20)},
       [](PaneSettings& s) { s.FlOp = 20; },
       {"getFloat FlOp", "getInteger FlOp"}},
      {"... its last successfully read value",
       {floatItem("FlOp", 10), failing(floatItem("FlOp", 20))},
       [](PaneSettings& s) { s.FlOp = 10; },
       {"getFloat FlOp", "getFloat FlOp"}},
      {"booleans",
       {booleanItem("Opaq", true), booleanItem("PnPr", false), booleanItem("DrOn", true)},
       [](PaneSettings& s) {
         s.Opaq = true;
         s.PnPr = false;
         s.DrOn = true;
       },
       {"getBoolean Opaq", "getBoolean PnPr", "getBoolean DrOn"}},
      {"a boolean key is read as a boolean whatever its type",
       {[] {
         DescriptorItem item = booleanItem("PnGl", true);
         // For a flag key, the key and not the reported type chooses getBoolean.
         item.type = typeInteger;
         return item;
       }()},
       [](PaneSettings& s) { s.PnGl = true; },
       {"getBoolean PnGl"}},
      {"a failed boolean leaves the default",
       {failing(booleanItem("PnPr", false))},
       [](PaneSettings&) {},
       {"getBoolean PnPr"}},
      {"text with NUL bytes, kept whole",
       {textItem("Shap", "R 1\0 2\0"s)},
       [](PaneSettings& s) { s.Shap = "R 1\0 2\0"s; },
       {"getText Shap"}},
      {"an empty text replaces an earlier one",
       {textItem("Shap", "abc"), textItem("Shap", "")},
       [](PaneSettings&) {},
       {"getText Shap", "getText Shap"}},
      {"a failed text", {failing(textItem("Shap", "abc"))}, [](PaneSettings&) {}, {"getText Shap"}},
      {"a text without a handle",
       {[] {
         DescriptorItem item = textItem("Shap", "abc");
         // The getter succeeds but hands back no handle, so Shap stays at its reset value.
         item.nullText = true;
         return item;
       }()},
       [](PaneSettings&) {},
       {"getText Shap"}},
      {"unknown keys and the edit request are passed over",
       {floatItem("Xtra", 1), booleanItem("PnEd", true), textItem("shap", "x"),
        integerItem("LGTA", 3)},
       [](PaneSettings&) {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    // Every field starts away from its default, so a missed reset would fail the equality below.
    PaneSettings settings = distinctSettings();
    // editRequested starts true to show that reading neither clears nor sets it.
    settings.editRequested = true;
    // The played handle is kept to check that the module disposes it after reading.
    const PIDescriptorHandle played = playDescriptor(fresh, c.items);

    readDescriptorParams(fresh.record, settings);

    PaneSettings expected = kDefaultPaneSettings;
    c.change(expected);
    expected.editRequested = true;  // no key of its own: reading leaves it
    EXPECT_TRUE(settings == expected);
    expectKeyFieldsEqual(settings, expected);
    EXPECT_EQ(getterCalls(fresh), c.getters);
    // The token is closed before the descriptor, which is now the module's to dispose.
    ASSERT_GE(fresh.calls.size(), 2u);
    EXPECT_EQ(fresh.calls[fresh.calls.size() - 2], "closeRead");
    EXPECT_EQ(fresh.calls.back(), "dispose");
    EXPECT_TRUE(findHandle(fresh, played)->disposed);
    EXPECT_EQ(fresh.descriptorParameters.descriptor, nullptr);
    EXPECT_EQ(liveHandles(fresh), 0);  // every text handle disposed too
    EXPECT_EQ(lockedHandles(fresh), 0);
    EXPECT_TRUE(fresh.faults.empty()) << testing::PrintToString(fresh.faults);
  }
}

// Items go in as Shap, then the flags, then the numbers, unlike kWriteOrder, and every number goes
// as a float. Only a correct key-to-field mapping reproduces sent.
TEST_F(DescriptorTest, EveryKeyReachesItsOwnField) {
  const PaneSettings sent = distinctSettings();
  std::vector<DescriptorItem> items;
  // Taken in the host's order, which need not be the record's.
  items.push_back(textItem("Shap", sent.Shap));
  for (const FlagField& f : kFlags) {
    items.push_back(booleanItem(f.key, sent.*f.field));
  }
  for (const NumberField& n : kNumbers) {
    items.push_back(floatItem(n.key, sent.*n.field));
  }
  playDescriptor(host, items);
  PaneSettings settings;
  readDescriptorParams(host.record, settings);
  expectKeyFieldsEqual(settings, sent);
}

// Each case removes one thing reading needs. The settings must stay as distinctSettings made them,
// which shows the reset happens only once a read token is open; the played descriptor must not be
// disposed.
TEST_F(DescriptorTest, WithoutADescriptorOrTokenNothingIsReadOrReset) {
  struct Case {
    const char* what;
    void (*setUp)(TestHost&);
    std::vector<std::string> calls;
  };
  // Only the missing-token case reaches the host: openRead is logged, and with no token returned,
  // no closeRead follows.
  const Case cases[] = {
      {"no scripting block", [](TestHost& h) { h.record.descriptorParameters = nullptr; }, {}},
      {"no read procs",
       [](TestHost& h) { h.descriptorParameters.readDescriptorProcs = nullptr; },
       {}},
      {"no descriptor", [](TestHost& h) { h.descriptorParameters.descriptor = nullptr; }, {}},
      {"no read token", [](TestHost& h) { h.refuseReadToken = true; }, {"openRead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    const PIDescriptorHandle played = playDescriptor(fresh, {floatItem("LgtA", 1)});
    c.setUp(fresh);
    PaneSettings settings = distinctSettings();
    readDescriptorParams(fresh.record, settings);
    // A fresh distinctSettings() equals the starting record, so this shows no field changed.
    EXPECT_TRUE(settings == distinctSettings());
    EXPECT_EQ(fresh.calls, c.calls);
    EXPECT_FALSE(findHandle(fresh, played)->disposed);
  }
}

// A 4000-byte outline goes in. After reading an empty descriptor, Shap must be empty with a
// capacity no larger than a default string's, so the reset releases the old buffer rather than
// only clearing it.
TEST_F(DescriptorTest, ResettingHandsTheOldOutlineStorageBack) {
  PaneSettings settings;
  settings.Shap.assign(4000, 'x');
  playDescriptor(host, {});
  readDescriptorParams(host.record, settings);
  EXPECT_TRUE(settings.Shap.empty());
  EXPECT_LE(settings.Shap.capacity(), std::string().capacity());
}

// A text the host reports with a negative size, or cannot lock, is dropped. Shap keeps its reset
// value "" rather than "old", the later LgtA key is still read, and the text handle is still
// disposed.
TEST_F(DescriptorTest, ATextTheHostCannotVouchForIsPassedOver) {
  struct Case {
    const char* what;
    void (*setUp)(TestHost&);
  };
  const Case cases[] = {
      {"negative size", [](TestHost& h) { h.reportedSize = -5; }},
      {"lock fails", [](TestHost& h) { h.refuseLocks = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    c.setUp(fresh);
    playDescriptor(fresh, {textItem("Shap", "R 1 2 3 4 5"), floatItem("LgtA", 5)});
    PaneSettings settings;
    settings.Shap = "old";
    readDescriptorParams(fresh.record, settings);
    EXPECT_EQ(settings.Shap, "");
    EXPECT_EQ(settings.LgtA, 5);       // reading goes on
    EXPECT_EQ(liveHandles(fresh), 0);  // the text handle is still disposed
    EXPECT_TRUE(fresh.faults.empty()) << testing::PrintToString(fresh.faults);
  }
}

TEST_F(DescriptorTest, AnAllocationFailureStillClosesTheTokenAndDisposesTheText) {
  const std::string text(1000, 'R');
  const PIDescriptorHandle played = playDescriptor(host, {textItem("Shap", text)});
  PaneSettings settings;
  // The record's text asks for its length plus a terminator.
  failNextAllocationOfSize(text.size() + 1);
  // With 1000 bytes of text, the armed failure hits the 1001-byte allocation. bad_alloc leaves
  // readDescriptorParams, and the checks below show closeRead still ran exactly once and the text
  // handle was disposed.
  EXPECT_THROW(readDescriptorParams(host.record, settings), std::bad_alloc);
  failNextAllocationOfSize(0);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "closeRead"), 1);
  // The text handle is gone; the descriptor stays with the host, which still owns it.
  EXPECT_EQ(liveHandles(host), 1);
  EXPECT_FALSE(findHandle(host, played)->disposed);
  EXPECT_EQ(host.descriptorParameters.descriptor, played);
}

// Runs once without and once with an edit request. Each run checks the key order, value types,
// values, the tail of the host's call log, and the recordInfo the module leaves.
TEST_F(DescriptorTest, WritingListsEveryKeyInRecordOrderAndHandsTheDescriptorOver) {
  for (const bool editRequested : {false, true}) {
    SCOPED_TRACE(editRequested ? "edit request" : "no edit request");
    TestHost fresh;
    PaneSettings settings = distinctSettings();
    settings.editRequested = editRequested;
    const PIDescriptorHandle old = playDescriptor(fresh, {floatItem("LgtA", 1)});
    // Set to plugInDialogNone beforehand, so the later check shows the module itself stores
    // plugInDialogOptional.
    fresh.descriptorParameters.recordInfo = plugInDialogNone;

    writeDescriptorParams(fresh.record, settings);

    const std::vector<DescriptorItem> items = written(fresh);
    std::vector<std::string> keys;
    for (const DescriptorItem& item : items) keys.push_back(keyName(item.key));
    std::vector<std::string> expectedKeys(std::begin(kWriteOrder), std::end(kWriteOrder));
    // PnEd is written only on an edit request, and then last.
    if (editRequested) expectedKeys.push_back("PnEd");
    EXPECT_EQ(keys, expectedKeys);

    for (const DescriptorItem& item : items) {
      const std::string key = keyName(item.key);
      SCOPED_TRACE(key);
      if (key == "Shap") {
        EXPECT_EQ(item.type, typeChar);
        EXPECT_EQ(item.text, settings.Shap);
      } else if (key == "PnEd") {
        EXPECT_EQ(item.type, typeBoolean);
        EXPECT_EQ(item.integer, 1);
      } else if (isFlag(key)) {
        EXPECT_EQ(item.type, typeBoolean);
        EXPECT_EQ(item.integer, item.flag ? 1 : 0);  // the byte is 0 or 1
      } else {
        EXPECT_EQ(item.type, typeFloat);
      }
    }
    for (const NumberField& n : kNumbers) {
      ASSERT_NE(findItem(items, n.key), nullptr) << n.key;
      EXPECT_EQ(findItem(items, n.key)->number, settings.*n.field) << n.key;
    }
    for (const FlagField& f : kFlags) {
      ASSERT_NE(findItem(items, f.key), nullptr) << f.key;
      EXPECT_EQ(findItem(items, f.key)->flag, settings.*f.field) << f.key;
    }

    // The text travels in a handle of its own length that the module disposes after the put;
    // the played descriptor is disposed before the new one is collected.
    std::vector<std::string> expectedTail = {"newHandle " + std::to_string(settings.Shap.size()),
                                             "lock", "unlock", "putText Shap", "dispose"};
    if (editRequested) expectedTail.push_back("putBoolean PnEd");
    expectedTail.push_back("dispose");
    expectedTail.push_back("closeWrite");
    ASSERT_GE(fresh.calls.size(), expectedTail.size());
    EXPECT_EQ(std::vector<std::string>(
                  fresh.calls.end() - static_cast<std::ptrdiff_t>(expectedTail.size()),
                  fresh.calls.end()),
              expectedTail);
    EXPECT_TRUE(findHandle(fresh, old)->disposed);
    EXPECT_EQ(liveHandles(fresh), 1);  // the new descriptor, now the host's
    EXPECT_EQ(fresh.descriptorParameters.recordInfo, plugInDialogOptional);
    EXPECT_TRUE(fresh.faults.empty()) << testing::PrintToString(fresh.faults);
  }
}

// 33 = 27 numbers + 5 flags + Shap. PnEd is absent because the default record makes no edit
// request.
TEST_F(DescriptorTest, TheDefaultsGoOutAsTheyAre) {
  writeDescriptorParams(host.record, kDefaultPaneSettings);
  const std::vector<DescriptorItem> items = written(host);
  ASSERT_EQ(items.size(), 33u);
  EXPECT_TRUE(findItem(items, "PnPr")->flag);
  EXPECT_EQ(findItem(items, "DrOp")->number, 35);
  EXPECT_EQ(findItem(items, "Shap")->text, "");
  EXPECT_EQ(findItem(items, "PnEd"), nullptr);
}

// Whatever is missing, the old descriptor, its handle and recordInfo plugInDialogRequired must all
// stay as the host set them.
TEST_F(DescriptorTest, WithoutWriteProcsOrTokenNothingIsWritten) {
  struct Case {
    const char* what;
    void (*setUp)(TestHost&);
  };
  const Case cases[] = {
      {"no scripting block", [](TestHost& h) { h.record.descriptorParameters = nullptr; }},
      {"no write procs",
       [](TestHost& h) { h.descriptorParameters.writeDescriptorProcs = nullptr; }},
      {"no write token", [](TestHost& h) { h.refuseWriteToken = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    const PIDescriptorHandle old = playDescriptor(fresh, {});
    fresh.descriptorParameters.recordInfo = plugInDialogRequired;
    c.setUp(fresh);
    writeDescriptorParams(fresh.record, distinctSettings());
    EXPECT_EQ(fresh.descriptorParameters.descriptor, old);
    EXPECT_FALSE(findHandle(fresh, old)->disposed);
    EXPECT_EQ(fresh.descriptorParameters.recordInfo, plugInDialogRequired);
    EXPECT_EQ(liveHandles(fresh), 1);
  }
}

// Three ways the text put can fail. When the handle cannot be made or locked, the descriptor holds
// the other 33 keys with PnEd still last. When every put reports an error, the host still records
// each item, so all 34 appear, showing the module keeps putting after errors.
TEST_F(DescriptorTest, WhenTheTextCannotBeHandedOverOnlyTheTextIsMissing) {
  struct Case {
    const char* what;
    void (*setUp)(TestHost&);
  };
  const Case cases[] = {
      {"no handle for the text", [](TestHost& h) { h.refuseNewHandles = true; }},
      {"the text handle cannot be locked", [](TestHost& h) { h.refuseLocks = true; }},
      {"every put reports an error", [](TestHost& h) { h.putResult = -108; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    c.setUp(fresh);
    PaneSettings settings = distinctSettings();
    settings.editRequested = true;
    writeDescriptorParams(fresh.record, settings);
    const std::vector<DescriptorItem> items = written(fresh);
    // Only the put-error case leaves newHandle and lock working, so only there does the text reach
    // the host.
    const bool textGoesOut = fresh.putResult != 0;
    EXPECT_EQ(items.size(), textGoesOut ? 34u : 33u);
    EXPECT_EQ(findItem(items, "Shap") != nullptr, textGoesOut);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(keyName(items.back().key), "PnEd");
    EXPECT_EQ(fresh.descriptorParameters.recordInfo, plugInDialogOptional);
    EXPECT_EQ(liveHandles(fresh), 1);  // only the new descriptor
    EXPECT_TRUE(fresh.faults.empty()) << testing::PrintToString(fresh.faults);
  }
}

// Each record is written, then read back into a record that starts with every field different, so
// every key must survive both directions.
TEST_F(DescriptorTest, WhatFinishWritesReadsBackIntoAnEqualRecord) {
  struct Case {
    const char* what;
    PaneSettings settings;
  };
  PaneSettings extremes = distinctSettings();
  // -0.0 equals 0.0 under ==, so its sign is checked separately below.
  extremes.LgtA = -0.0;
  extremes.Dpth = std::numeric_limits<double>::infinity();
  extremes.DrSz = std::numeric_limits<double>::denorm_min();
  extremes.FlRd = 1e308;
  // A text of size 1 holding only a NUL must come back with that one byte, not cut to empty.
  extremes.Shap = std::string(1, '\0');
  PaneSettings edit = kDefaultPaneSettings;
  edit.editRequested = true;
  const Case cases[] = {
      {"defaults", kDefaultPaneSettings},
      {"every field changed", distinctSettings()},
      {"extreme numbers, a lone NUL as text", extremes},
      {"edit request", edit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh;
    writeDescriptorParams(fresh.record, c.settings);
    PaneSettings back = distinctSettings();
    back.Shap = "something else";
    readDescriptorParams(fresh.record, back);
    expectKeyFieldsEqual(back, c.settings);
    EXPECT_EQ(std::signbit(back.LgtA), std::signbit(c.settings.LgtA));
    // Reading disposes the descriptor the module wrote, so no handle remains.
    EXPECT_EQ(liveHandles(fresh), 0);
    EXPECT_TRUE(fresh.faults.empty()) << testing::PrintToString(fresh.faults);
  }
}

// Integer and unit-float values are stored as doubles on reading and go out again as plain
// typeFloat items. So -3 comes back as -3.0, and the pixel unit of DrDs is not written.
TEST_F(DescriptorTest, IntegersAndUnitFloatsComeBackAsFloats) {
  playDescriptor(
      host, {integerItem("Rfrc", 50), unitFloatItem("DrDs", "#Pxl", 12), integerItem("LcRd", -3)});
  PaneSettings settings;
  readDescriptorParams(host.record, settings);
  writeDescriptorParams(host.record, settings);
  const std::vector<DescriptorItem> items = written(host);
  for (const auto& [key, value] : {std::pair{"Rfrc", 50.0}, {"DrDs", 12.0}, {"LcRd", -3.0}}) {
    SCOPED_TRACE(key);
    ASSERT_NE(findItem(items, key), nullptr);
    EXPECT_EQ(findItem(items, key)->type, typeFloat);
    EXPECT_EQ(findItem(items, key)->number, value);
  }
}
