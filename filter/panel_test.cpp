/*
 * Tests the check for whether the panel is running. The check walks the UXP storage folder below
 * an APPDATA folder and accepts an entry named alive.txt only when a folder name on its path holds
 * the panel's id in the same letter case, at most six folders lie between storage and the entry,
 * and it was written no more than 2 s before the given start or any time after. Each case builds
 * its entries in a fresh TempFolder and checks the walk alone and panelAliveFor, which must agree.
 * Further tests cover the answers when the check cannot be made, the FILETIME conversion, byte
 * widening and the edit-request flag.
 */
#include "filter/panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/host_process.h"

namespace {

namespace fs = std::filesystem;

// Whole seconds, so that any platform's way of setting file times keeps them exact.
constexpr double kStart = 1700000000;

// One entry to create below the storage folder; its write time is kStart - age, so age 1 is one
// second before the start and -600 is ten minutes after it.
struct Entry {
  fs::path path;        // below the storage folder
  double age;           // seconds before kStart (negative: after it)
  bool folder = false;  // made as a folder named like the file
};

// Creates the parent folders, or the folder itself when folder is set, writes a small file
// otherwise, then sets the write time. A failing ASSERT_TRUE here returns only from this helper,
// so the caller's EXPECTs still run, but the test is marked failed.
void make(const fs::path& storage, const Entry& entry) {
  const fs::path full = storage / entry.path;
  fs::create_directories(entry.folder ? full : full.parent_path());
  if (!entry.folder) std::ofstream(full) << "alive";
  ASSERT_TRUE(setLastWriteSeconds(full, kStart - entry.age)) << full.string();
}

// The folder named exactly by the panel id, the parent of alive.txt in most cases.
fs::path panelFolder() {
  return fs::path(kPanelPluginId);
}

}  // namespace

// Age 2 gives a write time of kStart - 2, still inside the slack; age 3 is one second past it.
// Among several candidates, one fresh match is enough.
TEST(Panel, StorageWalkFindsOnlyAFreshAliveFileOnThePanelsPath) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool alive;
  };
  const fs::path panel = panelFolder();
  const fs::path nonLatin = fs::path(u8"журнал");
  const Case cases[] = {
      {"no storage entries", {}, false},
      {"fresh: written 1 s before the host started", {{panel / "alive.txt", 1}}, true},
      {"exactly the 2 s slack", {{panel / "alive.txt", 2}}, true},
      {"stale: written 3 s before", {{panel / "alive.txt", 3}}, false},
      {"written after the start", {{panel / "alive.txt", -600}}, true},
      {"other letter case of the name", {{panel / "Alive.txt", 1}}, false},
      {"other letter case of the id",
       {{"COM.QUENLORE.DRIFTPANE" / fs::path("alive.txt"), 1}},
       false},
      {"id missing from the path", {{fs::path("com.other.panel") / "alive.txt", 1}}, false},
      {"id inside a longer folder name, deeper down",
       {{fs::path("x") / (std::string(kPanelPluginId) + "_0.8.0") / "data" / "alive.txt", 1}},
       true},
      {"a folder of that name counts like a file", {{panel / "alive.txt", 1, true}}, true},
      {"six folders between storage and the file",
       {{panel / "2" / "3" / "4" / "5" / "6" / "alive.txt", 1}},
       true},
      {"seven folders", {{panel / "2" / "3" / "4" / "5" / "6" / "7" / "alive.txt", 1}}, false},
      {"one stale and one fresh candidate",
       {{panel / "a" / "alive.txt", 3}, {panel / "b" / "alive.txt", 1}},
       true},
      // A folder named outside any ANSI code page must not break the walk, wherever it lies.
      {"non-Latin folder next to the panel's",
       {{nonLatin / "alive.txt", 1}, {nonLatin / "x" / "y.txt", 1}, {panel / "alive.txt", 1}},
       true},
      {"non-Latin folder, stale panel",
       {{nonLatin / "alive.txt", 1}, {panel / "alive.txt", 3}},
       false},
      {"non-Latin folder above the panel's", {{nonLatin / panel / "alive.txt", 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new temporary APPDATA for each case, so no entry from one case is seen by the next.
    const TempFolder appData;
    const fs::path storage = panelStorageFolder(appData.path);
    fs::create_directories(storage);
    for (const Entry& e : c.entries) make(storage, e);
    // The walk from the storage folder and the full check from APPDATA must give the same answer.
    EXPECT_EQ(freshAliveFileBelow(storage, kStart), c.alive);
    EXPECT_EQ(panelAliveFor(appData.path, kStart), c.alive);
  }
}

// A missing APPDATA and a start of 0, below 0 or NaN all answer alive. Only the last case, where
// both inputs are usable and the storage folder is absent, answers closed.
TEST(Panel, WhenTheTestCannotBeMadeThePanelCountsAsRunning) {
  const TempFolder appData;  // no storage folder at all: closed, once the test can be made
  struct Case {
    const char* what;
    bool appDataSet;
    double start;
    bool alive;
  };
  const Case cases[] = {
      {"APPDATA not set", false, kStart, true},
      {"no creation time", true, 0, true},
      {"creation time before 1970", true, -5, true},
      {"creation time not a number", true, std::nan(""), true},
      {"missing storage folder", true, kStart, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(panelAliveFor(c.appDataSet ? std::optional(appData.path) : std::nullopt, c.start),
              c.alive);
  }
}

TEST(Panel, StorageFolderAndTimes) {
  EXPECT_EQ(panelStorageFolder("base"), fs::path("base") / "Adobe" / "UXP" / "PluginsStorage");
  // 1970-01-01 is 11644473600 s after 1601-01-01.
  EXPECT_EQ(fileTimeToSeconds(116444736000000000ull), 0.0);
  // 17000000000000000 ticks of 100 ns are 1700000000 s; tick 0 gives the whole offset as a
  // negative number.
  EXPECT_EQ(fileTimeToSeconds(116444736000000000ull + 17000000000000000ull), 1700000000.0);
  EXPECT_EQ(fileTimeToSeconds(0), -11644473600.0);
  EXPECT_EQ(widenBytes("Vellio >\n"), L"Vellio >\n");
  // Each byte becomes the wide character of the same value, so 0xE9 stays 0xE9.
  EXPECT_EQ(widenBytes("\xE9"), std::wstring(1, static_cast<wchar_t>(0xE9)));
}

// Each case makes checkEditRequest return true and clear an editRequested left set: a play mode
// that shows no dialog, a silent one, and a host with no descriptor block at all.
TEST(Panel, EditRequestFlagFollowsThePlayMode) {
  // Without an edit request the panel is never looked for, so the environment does not matter.
  struct Case {
    const char* what;
    bool descriptorBlock;
    std::int16_t playInfo;
  };
  const Case cases[] = {
      {"no dialog", true, plugInDialogDontDisplay},
      {"silent", true, plugInDialogSilent},
      {"no descriptor block", false, plugInDialogDisplay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PIDescriptorParameters block{};
    block.playInfo = c.playInfo;
    FilterRecord host{};
    host.descriptorParameters = c.descriptorBlock ? &block : nullptr;
    PaneSettings settings;
    settings.editRequested = true;  // left from an earlier run
    EXPECT_TRUE(checkEditRequest(host, settings));
    EXPECT_FALSE(settings.editRequested);
  }
}
