// Installing the version already there swaps the new copy in by renaming folders. Every way the
// renames can be refused, made up through the native stand-ins' seam (platform_faults_std.h),
// since only a race with other programs brings most of them about: none of them removes the last
// complete copy of the panel, and only a complete panel under the live name is registered.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "setup/log.h"
#include "setup/panel_install.h"
#include "setup/platform_faults_std.h"
#include "setup/utf.h"
#include "tests/support/setup_files.h"

namespace {

using Lines = std::vector<std::string>;

// Refusal count meaning every try at that step is refused, however many the program makes.
constexpr int kAlways = -1;

// Each test gets its own scratch AppData holding the UXP External folder and PS.json; live, staged
// and aside are the three names the swap renames between, for version "1".
struct PanelSwap : testing::Test {
  ScratchFolder scratch;
  const std::filesystem::path appData = scratch.path / "AppData";
  const std::filesystem::path external = appData / "Adobe/UXP/Plugins/External";
  const std::filesystem::path list = appData / "Adobe/UXP/PluginsInfo/v1/PS.json";
  const std::filesystem::path source = scratch.path / "source";
  const std::wstring live = toWide(external / "com.quenlore.driftpane_1");
  const std::wstring staged = live + L".vellio-new";
  const std::wstring aside = live + L".vellio-old";

  // The log path is global; set before any installPanel call so logMessages reads only this test's
  // lines.
  PanelSwap() { g_logPath = scratch.file(L"setup.log"); }
  ~PanelSwap() override {
    // The fault hook and the wait budget are process-wide, so they are reset here or later tests
    // would still meet refusals or waits.
    setStepFault({});
    setHeldWaitBudget(0);
    g_logPath.clear();
  }
};

}  // namespace

TEST_F(PanelSwap, NoRefusedRenameLosesTheLastCompletePanel) {
  struct Case {
    const char* name;
    // Keyed by the exact step text the hook receives, such as moveAside; the value is a count of
    // refused tries, or kAlways.
    std::map<std::wstring, int> refusals;  // by step: how many tries are refused
    // Passed to setHeldWaitBudget; with 0 a refused step is not retried.
    std::uint32_t budget;
    int code;
    FileTree after;  // the External folder
    bool registered;
    Lines lines;
  };
  // Each refused move's log line ends with this, from the EBUSY the hook returns.
  const std::string busy = ": " + std::error_code(EBUSY, std::system_category()).message();
  const std::string l = wideToUtf8(live), s = wideToUtf8(staged), a = wideToUtf8(aside);
  const std::wstring moveAside = L"move " + live + L" to " + aside;
  const std::wstring moveIn = L"move " + staged + L" to " + live;
  const std::wstring moveBack = L"move " + aside + L" to " + live;
  auto panel = [](const std::string& folder, const char* version) {
    return FileTree{
        {folder + "/", ""}, {folder + "/index.js", version}, {folder + "/manifest.json", "{}"}};
  };
  const FileTree oldLive = panel("com.quenlore.driftpane_1", "old");
  const FileTree newLive = panel("com.quenlore.driftpane_1", "new");
  // When neither folder can take the live name, no live folder is left: the new copy stays under
  // the staged name and the old one under the aside name.
  FileTree bothKept = panel("com.quenlore.driftpane_1.vellio-new", "new");
  const FileTree oldAside = panel("com.quenlore.driftpane_1.vellio-old", "old");
  bothKept.insert(bothKept.end(), oldAside.begin(), oldAside.end());
  const std::string registered =
      "registered in " + wideToUtf8(toWide(list)) + " (1 plug-ins listed)";
  const Case cases[] = {
      {"the old folder cannot be moved aside",
       {{moveAside, kAlways}},
       0,
       kExitPanelFiles,
       oldLive,
       false,
       {"could not move " + l + " aside to " + a + busy, "removed " + s}},
      {"the old folder is held for a moment",
       {{moveAside, 3}},
       1000,
       0,
       newLive,
       true,
       {"waited 70 ms (4 tries) to " + wideToUtf8(moveAside), "panel files in " + l, registered,
        "removed " + a}},
      {"the copy cannot take the name, the old folder goes back",
       {{moveIn, kAlways}},
       0,
       kExitPanelFiles,
       oldLive,
       false,
       {"could not move " + s + " to " + l + busy, "removed " + s}},
      {"the old folder cannot go back, the copy takes the name on its second try",
       {{moveIn, 1}, {moveBack, kAlways}},
       0,
       0,
       newLive,
       true,
       {"could not move " + s + " to " + l + busy, "could not move " + a + " back to " + l + busy,
        "panel files in " + l, registered, "removed " + a}},
      {"neither can take the name: both stay",
       {{moveIn, kAlways}, {moveBack, kAlways}},
       0,
       kExitPanelFiles,
       bothKept,
       false,
       {"could not move " + s + " to " + l + busy, "could not move " + a + " back to " + l + busy,
        "could not move " + s + " to " + l + busy,
        "the old panel stays in " + a + ", the new one in " + s}},
  };
  // The list before each run; a case counts as registered only if these bytes changed.
  const std::string listed = R"({"plugins":[{"pluginId":"com.quenlore.driftpane"}]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Appdata, source and log are rebuilt per case, so the tree and the lines reflect this case
    // alone.
    std::filesystem::remove_all(appData);
    std::filesystem::remove_all(source);
    std::filesystem::remove(toPath(g_logPath));
    makeTree(external, oldLive);
    makeTree(source, {{"index.js", "new"}, {"manifest.json", "{}"}});
    makeTree(list.parent_path(), {{"PS.json", listed}});
    // Tries are counted per step and per case, because the hook is replaced at the start of each
    // case.
    std::map<std::wstring, int> tries;
    setStepFault([&](const std::wstring& step) -> std::uint32_t {
      const auto refused = c.refusals.find(step);
      if (refused == c.refusals.end()) return 0;
      const int n = ++tries[step];
      // With a count of 3, tries 1 to 3 get EBUSY and the 4th gets 0, matching the "4 tries" line;
      // steps not in the map always get 0 and go ahead.
      return refused->second == kAlways || n <= refused->second ? EBUSY : 0;
    });
    setHeldWaitBudget(c.budget);

    EXPECT_EQ(installPanel(toWide(appData), toWide(source), L"1"), c.code);
    EXPECT_EQ(readTree(external), c.after);
    // A refused swap must leave PS.json byte for byte, so any change means the panel was
    // registered.
    EXPECT_EQ(readBytes(list) != listed, c.registered);
    EXPECT_EQ(logMessages(toPath(g_logPath)), c.lines);
  }
}
