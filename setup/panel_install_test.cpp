#include "setup/panel_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/log.h"
#include "setup/paths.h"
#include "setup/utf.h"
#include "tests/support/setup_files.h"

namespace {

using Lines = std::vector<std::string>;

struct PanelFolders : testing::Test {
  ScratchFolder scratch;

  PanelFolders() { g_logPath = scratch.file(L"setup.log"); }
  ~PanelFolders() override { g_logPath.clear(); }

  Lines log() const {
    if (!std::filesystem::exists(toPath(g_logPath))) return {};
    return logMessages(toPath(g_logPath));
  }
  void clearLog() const { std::filesystem::remove(toPath(g_logPath)); }
};

}  // namespace

TEST(PanelVersion, OnlyVersionsThatStayOneFolderName) {
  struct Case {
    const wchar_t* version;
    bool safe;
  };
  const Case cases[] = {
      {L"1.0.0", true},
      {L"2.0.0-beta+7", true},
      {L"1 0", true},
      {L" 1.0", true},
      {L"v\u00e9rsion_\u4e00", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"1.0.", false},  // Windows drops the trailing dot from the folder's name
      {L"1.0 ", false},  // and the trailing blank
      {L"1/2", false},
      {L"1\\2", false},
      {L"..\\..\\..\\Startup", false},
      {L"../x", false},
      {L"C:1", false},
      {L"1:stream", false},
      {L"<1>", false},
      {L"1\"", false},
      {L"1|2", false},
      {L"1?", false},
      {L"1*", false},
      {L"\t1", false},
      {L"1\n", false},
      {L"1\x1F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wideToUtf8(c.version));
    EXPECT_EQ(isSafePanelVersion(c.version), c.safe);
  }
  EXPECT_FALSE(
      isSafePanelVersion(std::wstring(L"1\0"
                                      L"2",
                                      3)));
}

TEST_F(PanelFolders, RemovesEveryEntryWithThePanelPrefixInAnyCase) {
  const std::filesystem::path external = scratch.path / "External";
  makeTree(external, {
                         {"com.quenlore.driftpane_1.0.0/manifest.json", "{}"},
                         {"com.quenlore.driftpane_1.0.0/sub/deep.js", "x"},
                         {"COM.QUENLORE.DRIFTPANE_0.9/", ""},
                         {"com.quenlore.driftpane_/", ""},
                         {"com.quenlore.driftpane_notes.txt", "a plain file"},
                         {"com.quenlore.driftpane/", ""},
                         {"com.quenlore.driftpane-1.0/", ""},
                         {"com.quenlore.driftpanex_1/", ""},
                         {"xcom.quenlore.driftpane_1/", ""},
                         {"other.plugin_1/manifest.json", "{}"},
                     });
  removePanelFolders(toWide(external));
  EXPECT_EQ(readTree(external), (FileTree{{"com.quenlore.driftpane-1.0/", ""},
                                          {"com.quenlore.driftpane/", ""},
                                          {"com.quenlore.driftpanex_1/", ""},
                                          {"other.plugin_1/", ""},
                                          {"other.plugin_1/manifest.json", "{}"},
                                          {"xcom.quenlore.driftpane_1/", ""}}));
  Lines lines = log();
  std::sort(lines.begin(), lines.end());  // in the order the file system lists them
  Lines expected;
  for (const char* name : {"COM.QUENLORE.DRIFTPANE_0.9", "com.quenlore.driftpane_",
                           "com.quenlore.driftpane_1.0.0", "com.quenlore.driftpane_notes.txt"}) {
    expected.push_back("removed " + wideToUtf8(joinPath(toWide(external), utf8ToWide(name))));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);

  clearLog();
  removePanelFolders(toWide(scratch.path / "missing"));
  removePanelFolders(toWide(external / "other.plugin_1" / "manifest.json"));  // not a folder
  EXPECT_EQ(log(), Lines{});
}

TEST_F(PanelFolders, CopyReplacesWhatIsThereAndKeepsTheRest) {
  const std::filesystem::path source = scratch.path / "source";
  const std::filesystem::path target = scratch.path / "target";
  makeTree(source, {{"manifest.json", "new manifest"}, {"sub/a.js", "new a"}, {"empty/", ""}});
  makeTree(target,
           {{"manifest.json", "old manifest"}, {"sub/a.js", "old a"}, {"sub/stale.js", "s"}});
  std::error_code error = std::make_error_code(std::errc::io_error);
  copyTree(source, target, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(error, std::error_code());
  EXPECT_EQ(readTree(target), (FileTree{{"empty/", ""},
                                        {"manifest.json", "new manifest"},
                                        {"sub/", ""},
                                        {"sub/a.js", "new a"},
                                        {"sub/stale.js", "s"}}));

  copyTree(source / "manifest.json", scratch.path / "single", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(readBytes(scratch.path / "single"), "new manifest");

  copyTree(scratch.path / "missing", scratch.path / "nowhere", error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(scratch.path / "nowhere"));

  copyTree(source, scratch.path / "single", error);  // a folder onto a file
  EXPECT_TRUE(error);
}

// The failures that the machine tests of the program cannot bring about.
TEST_F(PanelFolders, InstallAndRemoveFailures) {
  EXPECT_EQ(installPanel(L"", toWide(scratch.path), L"1.0.0"), kExitNoAppData);
  EXPECT_EQ(removePanel(L""), kExitNoAppData);
  EXPECT_EQ(log(), Lines{});

  // AppData is a plain file: nothing can be made below it.
  const std::wstring fileAppData = scratch.file(L"not-a-folder");
  writeBytes(toPath(fileAppData), "x");
  const std::filesystem::path source = scratch.path / "panel";
  makeTree(source, {{"manifest.json", "{}"}});
  EXPECT_EQ(installPanel(fileAppData, toWide(source), L"1.0.0"), kExitPanelFiles);
  const Lines lines = log();
  ASSERT_EQ(lines.size(), 1u);
  const std::string external =
      wideToUtf8(joinPath(fileAppData, {L"Adobe", L"UXP", L"Plugins", L"External"}));
  EXPECT_TRUE(lines[0].starts_with("could not create " + external + ": ")) << lines[0];
  EXPECT_GT(lines[0].size(), ("could not create " + external + ": ").size());

  // PS.json cannot be read, so it is not replaced: the files stay in place, and the code tells.
  clearLog();
  const std::wstring appData = scratch.file(L"AppData");
  const std::wstring psJson =
      joinPath(appData, {L"Adobe", L"UXP", L"PluginsInfo", L"v1", L"PS.json"});
  std::filesystem::create_directories(toPath(psJson));
  EXPECT_EQ(installPanel(appData, toWide(source), L"1.0.0"), kExitPluginList);
  const std::wstring installed = joinPath(
      appData, {L"Adobe", L"UXP", L"Plugins", L"External", L"com.quenlore.driftpane_1.0.0"});
  EXPECT_EQ(readTree(toPath(installed)), (FileTree{{"manifest.json", "{}"}}));
  const Lines failed = log();
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0], "panel files in " + wideToUtf8(installed));
  EXPECT_TRUE(failed[1].starts_with("PS.json could not be opened (error ")) << failed[1];
}
