/*
 * Tests the version check, the sweep of panel entries, copyTree and the install and removal
 * commands against real folders. Each PanelFolders test gets a scratch folder and logs into a file
 * there, so the logged lines can be compared. Trees are built with makeTree and read back with
 * readTree, a trailing slash marking a folder. The install cases start from an AppData tree
 * holding an installed version, another version and sometimes leftovers, run installPanel, and
 * compare the External folder and PS.json afterwards.
 */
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

  // Every logLine call of the code under test lands in this test's own file; the destructor
  // empties the global again so no later test writes to this path.
  PanelFolders() { g_logPath = scratch.file(L"setup.log"); }
  ~PanelFolders() override { g_logPath.clear(); }

  Lines log() const {
    // logLine creates the file only with its first line, so a missing file means nothing was
    // logged.
    if (!std::filesystem::exists(toPath(g_logPath))) return {};
    return logMessages(toPath(g_logPath));
  }
  // Since logLine appends, removing the file lets the next check see only new lines.
  void clearLog() const { std::filesystem::remove(toPath(g_logPath)); }
};

}  // namespace

TEST(PanelVersion, OnlyVersionsThatStayOneFolderName) {
  struct Case {
    const wchar_t* version;
    bool safe;
  };
  // Blanks inside or in front and letters beyond ASCII stay one valid name; only the last
  // character, separators, reserved characters and control characters are refused.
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
  // A NUL inside the version: the length 3 is given because a plain literal would end at the NUL,
  // and the check refuses it as a control character.
  EXPECT_FALSE(
      isSafePanelVersion(std::wstring(L"1\0"
                                      L"2",
                                      3)));
}

TEST_F(PanelFolders, RemovesEveryEntryWithThePanelPrefixInAnyCase) {
  const std::filesystem::path external = scratch.path / "External";
  // Only names that start with the id followed by an underscore, in any case, belong to the panel,
  // a plain file among them; the bare id, a dash after it, a letter after it or one before it do
  // not.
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
  // The directory listing has no fixed order, so both sides are sorted before comparing.
  std::sort(lines.begin(), lines.end());  // in the order the file system lists them
  Lines expected;
  for (const char* name : {"COM.QUENLORE.DRIFTPANE_0.9", "com.quenlore.driftpane_",
                           "com.quenlore.driftpane_1.0.0", "com.quenlore.driftpane_notes.txt"}) {
    expected.push_back("removed " + wideToUtf8(joinPath(toWide(external), utf8ToWide(name))));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);

  clearLog();
  // A missing folder and a path that is a file both end the listing at its first error, so nothing
  // is removed or logged.
  removePanelFolders(toWide(scratch.path / "missing"));
  removePanelFolders(toWide(external / "other.plugin_1" / "manifest.json"));  // not a folder
  EXPECT_EQ(log(), Lines{});
}

TEST_F(PanelFolders, CopyReplacesWhatIsThereAndKeepsTheRest) {
  const std::filesystem::path source = scratch.path / "source";
  const std::filesystem::path target = scratch.path / "target";
  makeTree(source, {{"manifest.json", "new manifest"}, {"sub/a.js", "new a"}, {"empty/", ""}});
  // stale.js exists only in the target: files of the same name are overwritten and the rest are
  // left.
  makeTree(target,
           {{"manifest.json", "old manifest"}, {"sub/a.js", "old a"}, {"sub/stale.js", "s"}});
  // Starting from an error proves that success clears it to the default value, not just to some
  // falsy one.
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

  // The missing source is caught by its status before anything is made, so the target never
  // appears.
  copyTree(scratch.path / "missing", scratch.path / "nowhere", error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(scratch.path / "nowhere"));

  // create_directory cannot make a folder where a file already is, so the copy stops with an
  // error.
  copyTree(source, scratch.path / "single", error);  // a folder onto a file
  EXPECT_TRUE(error);
}

// The failures that the machine tests of the program cannot bring about.
TEST_F(PanelFolders, InstallAndRemoveFailures) {
  // An empty AppData returns at once, before any log line is written.
  EXPECT_EQ(installPanel(L"", toWide(scratch.path), L"1.0.0"), kExitNoAppData);
  EXPECT_EQ(removePanel(L""), kExitNoAppData);
  EXPECT_EQ(log(), Lines{});

  // AppData is a plain file: nothing can be made below it.
  const std::wstring fileAppData = scratch.file(L"not-a-folder");
  writeBytes(toPath(fileAppData), "x");
  const std::filesystem::path source = scratch.path / "panel";
  makeTree(source, {{"manifest.json", "{}"}});
  // create_directories fails below a plain file, so the install stops with exit 4 after a single
  // log line.
  EXPECT_EQ(installPanel(fileAppData, toWide(source), L"1.0.0"), kExitPanelFiles);
  const Lines lines = log();
  ASSERT_EQ(lines.size(), 1u);
  const std::string external =
      wideToUtf8(joinPath(fileAppData, {L"Adobe", L"UXP", L"Plugins", L"External"}));
  EXPECT_TRUE(lines[0].starts_with("could not create " + external + ": ")) << lines[0];
  // The line must carry the system's reason after the colon, not end there.
  EXPECT_GT(lines[0].size(), ("could not create " + external + ": ").size());

  // PS.json cannot be read, so it is not replaced: the files stay in place, and the code tells.
  clearLog();
  const std::wstring appData = scratch.file(L"AppData");
  const std::wstring psJson =
      joinPath(appData, {L"Adobe", L"UXP", L"PluginsInfo", L"v1", L"PS.json"});
  // A folder in PS.json's place cannot be opened as the list, so the registration fails after the
  // files are already in place.
  std::filesystem::create_directories(toPath(psJson));
  EXPECT_EQ(installPanel(appData, toWide(source), L"1.0.0"), kExitPluginList);
  const std::wstring installed = joinPath(
      appData, {L"Adobe", L"UXP", L"Plugins", L"External", L"com.quenlore.driftpane_1.0.0"});
  EXPECT_EQ(readTree(toPath(installed)), (FileTree{{"manifest.json", "{}"}}));
  const Lines failed = log();
  // The files' line comes first and the copied folder stays: nothing undoes the copy once it is
  // complete.
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0], "panel files in " + wideToUtf8(installed));
  EXPECT_TRUE(failed[1].starts_with("PS.json could not be opened (error ")) << failed[1];
}

// Until the new version is complete and registered, the installed one keeps working: its folder
// and the list naming it stay as they were. Only a registered install removes the others.
TEST_F(PanelFolders, InstallKeepsTheWorkingPanelUntilTheNewOneIsRegistered) {
  // kMissingSource leaves no source folder, kNoManifest a source without manifest.json, and
  // kListUnreadable makes PS.json a folder.
  enum Fault { kNone, kMissingSource, kNoManifest, kListUnreadable };
  struct Case {
    const char* name;
    const wchar_t* version;
    Fault fault;
    int code;
    FileTree external;  // afterwards, below the External folder
    bool listChanged;
    FileTree leftovers = {};  // below the External folder before, from an earlier install
  };
  const FileTree old{{"com.quenlore.driftpane_1/", ""},
                     {"com.quenlore.driftpane_1/index.js", "old"},
                     {"com.quenlore.driftpane_1/manifest.json", "{}"}};
  const FileTree other{{"com.quenlore.driftpane_0.9/", ""}, {"com.quenlore.driftpane_0.9/x", ""}};
  FileTree oldAndOther = old;
  // The other version's entries go first, keeping the name order in which the expected trees are
  // written.
  oldAndOther.insert(oldAndOther.begin(), other.begin(), other.end());
  const FileTree fresh1{{"com.quenlore.driftpane_1/", ""},
                        {"com.quenlore.driftpane_1/index.js", "new"},
                        {"com.quenlore.driftpane_1/manifest.json", "{}"}};
  const FileTree fresh2{{"com.quenlore.driftpane_2/", ""},
                        {"com.quenlore.driftpane_2/index.js", "new"},
                        {"com.quenlore.driftpane_2/manifest.json", "{}"}};
  FileTree oldOtherAndFresh2 = oldAndOther;
  oldOtherAndFresh2.insert(oldOtherAndFresh2.end(), fresh2.begin(), fresh2.end());
  // With .vellio-old and .vellio-old-2 already taken, asideName tries .vellio-old, then -2, and
  // settles on -3; the sweep after registration removes all three, so only fresh1 remains.
  const Case cases[] = {
      {"upgrade", L"2", kNone, 0, fresh2, true},
      {"same version again", L"1", kNone, 0, fresh1, true},
      {"same version over a copy left beside it",
       L"1",
       kNone,
       0,
       fresh1,
       true,
       {{"com.quenlore.driftpane_1.vellio-new/stale.js", "left"}}},
      {"same version over an old folder left aside",
       L"1",
       kNone,
       0,
       fresh1,
       true,
       {{"com.quenlore.driftpane_1.vellio-old/stale.js", "left"},
        {"com.quenlore.driftpane_1.vellio-old-2", "a file"}}},
      {"upgrade from a missing source", L"2", kMissingSource, kExitPanelFiles, oldAndOther, false},
      {"upgrade without a manifest", L"2", kNoManifest, kExitPanelFiles, oldAndOther, false},
      {"same version without a manifest", L"1", kNoManifest, kExitPanelFiles, oldAndOther, false},
      {"same version from a missing source", L"1", kMissingSource, kExitPanelFiles, oldAndOther,
       false},
      {"upgrade with an unreadable list", L"2", kListUnreadable, kExitPluginList, oldOtherAndFresh2,
       false},
  };
  const std::filesystem::path appData = scratch.path / "AppData";
  const std::filesystem::path external = appData / "Adobe/UXP/Plugins/External";
  const std::filesystem::path list = appData / "Adobe/UXP/PluginsInfo/v1/PS.json";
  // The list names version 1 beside another plug-in; listChanged compares PS.json's bytes
  // afterwards with these.
  const std::string listed = R"({"plugins":[{"pluginId":"com.other"},)"
                             R"({"pluginId":"com.quenlore.driftpane","versionString":"1"}]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh AppData and source, so no case sees another's files.
    std::filesystem::remove_all(appData);
    makeTree(external, oldAndOther);
    makeTree(external, c.leftovers);
    const std::filesystem::path source = scratch.path / "source";
    std::filesystem::remove_all(source);
    if (c.fault != kMissingSource) {
      makeTree(source, {{"index.js", "new"}});
      if (c.fault != kNoManifest) writeBytes(source / "manifest.json", "{}");
    }
    if (c.fault == kListUnreadable) {
      // PS.json as a folder cannot be read, which is why its bytes are not compared below.
      std::filesystem::create_directories(list);
    } else {
      makeTree(list.parent_path(), {{"PS.json", listed}});
    }

    // A copy that fails leaves External exactly as it began; with an unreadable list the new
    // version is added but nothing else goes, since the sweep waits for the registration.
    EXPECT_EQ(installPanel(toWide(appData), toWide(source), c.version), c.code);
    EXPECT_EQ(readTree(external), c.external);
    if (c.fault != kListUnreadable) {
      EXPECT_EQ(readBytes(list) != listed, c.listChanged);
    }
  }
}
