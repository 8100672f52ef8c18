// Edit requests as the editor plays them, with the companion panel's liveness file in a storage
// folder made for each test and its time set relative to this process's real creation time: on
// Windows through SetFileTime and GetProcessTimes against the real Vellio.8bf.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "filter/host_api.h"
#include "tests/host/host_process.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/shown_messages.h"
#include "tests/host/test_host.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kMessage =
    L"To edit this glass, open the Vellio panel:\n\nPlugins  >  Vellio  >  Vellio\n\nWhile the "
    L"panel is open (it can stay docked or collapsed), double-clicking Vellio on a layer takes "
    L"you straight to that glass.";

HostLayer smallLayer() {
  return makeLayer(48, 40, 8, true, [](int p, int x, int y) {
    return p == 3 ? 255u : static_cast<unsigned>((x * 5 + y * 3 + p * 70) % 256);
  });
}

bool hasKey(const std::vector<DescriptorItem>& items, const char* key) {
  for (const DescriptorItem& item : items) {
    if (keyName(item.key) == key) return true;
  }
  return false;
}

struct PanelPlayTest : testing::Test {
  TempFolder appData;
  std::optional<fs::path> savedAppData = appDataSetting();
  fs::path storage = appData.path / "Adobe" / "UXP" / "PluginsStorage";
  fs::path panel = storage / "com.quenlore.driftpane" / "data";

  void SetUp() override {
    ASSERT_NE(pluginEntry(), nullptr) << pluginLoadError();
    setAppData(appData.path);
    fs::create_directories(panel);
    takeShownMessages();  // none from earlier tests
  }
  void TearDown() override { setAppData(savedAppData); }

  // "alive.txt" at `folder`, last written `age` seconds before this process was created.
  static void writeAlive(const fs::path& folder, double age) {
    fs::create_directories(folder);
    std::ofstream(folder / "alive.txt") << "alive";
    ASSERT_TRUE(setLastWriteSeconds(folder / "alive.txt", hostProcessCreationSeconds() - age));
  }

  static void prepare(TestHost& host) {
    host.entry = pluginEntry();
    setLayer(host, smallLayer());
  }

  // Plays an edit request (or another play mode) with one parameter.
  static OSErr play(TestHost& host, std::int16_t playInfo) {
    return playFilter(host, {textItem("Shap", "R 8 8 30 20 4"), floatItem("LgtA", 33)}, playInfo);
  }

  static void expectRendered(TestHost& host, bool editRequested) {
    EXPECT_EQ(host.result, noErr);
    EXPECT_EQ(host.served.size(), 1u);
    ASSERT_NE(slotRecord(host), nullptr);
    EXPECT_EQ(slotRecord(host)->LgtA, 33);  // the played parameters, read as usual
    EXPECT_EQ(slotRecord(host)->editRequested, editRequested);
    const std::vector<DescriptorItem> recorded =
        descriptorItems(host, host.descriptorParameters.descriptor);
    EXPECT_EQ(hasKey(recorded, "PnEd"), editRequested);
    if (editRequested) {
      EXPECT_EQ(keyName(recorded.back().key), "PnEd");
    }
    EXPECT_TRUE(takeShownMessages().empty());
    EXPECT_TRUE(host.faults.empty()) << testing::PrintToString(host.faults);
  }
};

}  // namespace

TEST_F(PanelPlayTest, OnlyADialogRequestTestsThePanel) {
  // No liveness file at all: the panel is closed.
  for (const std::int16_t playInfo : {plugInDialogDontDisplay, plugInDialogSilent}) {
    SCOPED_TRACE(playInfo);
    TestHost host;
    prepare(host);
    play(host, playInfo);
    expectRendered(host, false);
  }
}

TEST_F(PanelPlayTest, AnEditRequestWithThePanelClosedShowsTheMessageAndStops) {
  TestHost host;
  prepare(host);
  const HostLayer before = host.layer;
  // A record left by an earlier run, which the stopped run must keep as it is.
  callPlugin(host, filterSelectorPrepare);
  slotRecord(host)->LgtA = 5;
  slotRecord(host)->Shap = "R 1 1 5 5 1";
  host.bigDocument.inRect32 = host.bigDocument.outRect32 = {1, 2, 3, 4};

  EXPECT_EQ(play(host, plugInDialogDisplay), userCanceledErr);
  const std::vector<ShownMessage> shown = takeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, kMessage);
  EXPECT_EQ(shown[0].title, L"Vellio");
  EXPECT_EQ(shown[0].style, 0x40u);  // an OK button and the information icon
  EXPECT_EQ(shown[0].owner, activeWindowOwner());

  EXPECT_TRUE(host.served.empty());
  EXPECT_TRUE(host.layer == before);
  const HostHandle* incoming = findHandle(host, host.descriptorParameters.descriptor);
  ASSERT_NE(incoming, nullptr);
  EXPECT_FALSE(incoming->disposed);  // the played descriptor stays with the host, unread
  EXPECT_EQ(slotRecord(host)->LgtA, 5);
  EXPECT_EQ(slotRecord(host)->Shap, "R 1 1 5 5 1");
  EXPECT_TRUE(slotRecord(host)->editRequested);
  EXPECT_EQ(host.bigDocument.inRect32.bottom, 3);  // rectangles as the host left them

  // A finish the host might still send records the kept values and the edit request.
  callPlugin(host, filterSelectorFinish);
  const std::vector<DescriptorItem> recorded =
      descriptorItems(host, host.descriptorParameters.descriptor);
  EXPECT_TRUE(hasKey(recorded, "PnEd"));
  EXPECT_TRUE(host.faults.empty()) << testing::PrintToString(host.faults);
}

TEST_F(PanelPlayTest, TheLivenessFileMustBeFreshSinceTheHostStarted) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, double>> files;  // folder below the storage, age
    bool alive;
  };
  const Case cases[] = {
      {"written 1 s before the host started", {{"com.quenlore.driftpane/data", 1}}, true},
      {"written 3 s before", {{"com.quenlore.driftpane/data", 3}}, false},
      {"a stale and a fresh one",
       {{"com.quenlore.driftpane/a", 3}, {"com.quenlore.driftpane/b", 1}},
       true},
      {"fresh, but not on the panel's path", {{"com.other/data", 1}}, false},
      // Names outside every ANSI code page must neither hide the panel nor fail the request.
      {"a non-Latin folder next to the panel's",
       {{"\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB", 1},
        {"com.quenlore.driftpane/data", 1}},
       true},
      {"a non-Latin folder and a stale panel",
       {{"\xE6\x97\xA5\xE6\x9C\xAC/x", 1}, {"com.quenlore.driftpane/data", 3}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(storage);
    fs::create_directories(storage);
    for (const auto& [folder, age] : c.files) {
      writeAlive(storage / fs::path(reinterpret_cast<const char8_t*>(folder)), age);
    }
    TestHost host;
    prepare(host);
    const OSErr result = play(host, plugInDialogDisplay);
    if (c.alive) {
      expectRendered(host, true);
    } else {
      EXPECT_EQ(result, userCanceledErr);
      EXPECT_EQ(takeShownMessages().size(), 1u);
    }
  }
}

TEST_F(PanelPlayTest, WithoutAppDataAnEditRequestGoesAhead) {
  setAppData(std::nullopt);
  TestHost host;
  prepare(host);
  play(host, plugInDialogDisplay);
  expectRendered(host, true);
}
