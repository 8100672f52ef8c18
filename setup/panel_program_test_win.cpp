// "panel-install" and "panel-remove" of the built program, end to end, on the Wine prefix's
// desktop user: the program finds that user's roaming AppData through Wine's desktop shell, and
// these tests look at what it leaves in Adobe\UXP there. They clear the panel's folders and the
// plug-in list before and after each test, and touch nothing else below AppData.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "setup/platform.h"
#include "setup/utf.h"
#include "tests/support/known_folder_win.h"
#include "tests/support/setup_desktop_shell_win.h"
#include "tests/support/setup_program_win.h"

namespace {

using Lines = std::vector<std::string>;

std::string entry(const std::string& version) {
  return R"({"hostMinVersion":"23.3.0","name":"Vellio","path":"$localPlugins\\External\\com.quenlore.driftpane_)" +
         version +
         R"(","pluginId":"com.quenlore.driftpane","status":"enabled","type":"uxp","versionString":")" +
         version + R"("})";
}

struct PanelCommands : SetupProgramTest {
  const std::wstring appData = thisAccountRoamingAppData();
  const std::wstring uxp = appData + L"\\Adobe\\UXP";
  const std::wstring external = uxp + L"\\Plugins\\External";
  const std::wstring psJson = uxp + L"\\PluginsInfo\\v1\\PS.json";
  const std::filesystem::path source = scratch.path / "panel";
  const FileTree panel{{"icons/", ""},
                       {"icons/icon.png", "\x89PNG"},
                       {"index.js", "run()"},
                       {"manifest.json", R"({"id":"com.quenlore.driftpane"})"}};

  std::string appDataLine() const { return "desktop user's AppData: " + wideToUtf8(appData); }
  std::wstring installFolder(const std::wstring& version) const {
    return external + L"\\com.quenlore.driftpane_" + version;
  }
  std::string installed(const char* version) const {
    return wideToUtf8(installFolder(utf8ToWide(version)));
  }
  std::string registered(int count) const {
    return "registered in " + wideToUtf8(psJson) + " (" + std::to_string(count) +
           " plug-ins listed)";
  }
  std::optional<std::string> psJsonBytes() const { return readBytes(toPath(psJson)); }
  // The External folder holding nothing but version's folder with tree in it.
  static FileTree onlyVersion(const std::string& version, const FileTree& tree) {
    const std::string folder = "com.quenlore.driftpane_" + version + "/";
    FileTree only{{folder, ""}};
    for (const auto& [name, content] : tree) only.emplace_back(folder + name, content);
    return only;
  }

  DWORD install(const std::wstring& version, const std::filesystem::path& from) {
    return run({L"{log}", L"panel-install", toWide(from), version});
  }
  std::pair<DWORD, Lines> installFresh(const std::wstring& version,
                                       const std::filesystem::path& from) {
    return runWithFreshLog({L"{log}", L"panel-install", toWide(from), version});
  }

  void clean() const {
    std::error_code ignored;
    std::filesystem::remove_all(toPath(uxp + L"\\Plugins"), ignored);
    std::filesystem::remove_all(toPath(uxp + L"\\PluginsInfo"), ignored);
  }
  void SetUp() override {
    ASSERT_FALSE(appData.empty());
    // The program finds the folder through the shell, which must be up for its first line.
    ASSERT_NE(desktopShellProcessId(), 0u);
    clean();
    makeTree(source, panel);
  }
  void TearDown() override {
    clean();
    SetupProgramTest::TearDown();
  }
};

}  // namespace

TEST_F(PanelCommands, InstallReinstallUpgradeRemove) {
  auto [code, lines] = installFresh(L"1.0.0", source);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "panel files in " + installed("1.0.0"), registered(1),
                          "panel-install -> 0"}));
  EXPECT_EQ(readTree(toPath(installFolder(L"1.0.0"))), panel);
  EXPECT_EQ(psJsonBytes(), R"({"plugins":[)" + entry("1.0.0") + "]}");

  // The same version again, from changed files: a fresh copy, one entry.
  writeBytes(toPath(installFolder(L"1.0.0")) / "stale.js", "left behind");
  writeBytes(source / "index.js", "run(2)");
  std::tie(code, lines) = installFresh(L"1.0.0", source);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "panel files in " + installed("1.0.0"), registered(1),
                          "removed " + installed("1.0.0") + ".vellio-old", "panel-install -> 0"}));
  EXPECT_EQ(readTree(toPath(external)), onlyVersion("1.0.0", readTree(source)));
  EXPECT_EQ(psJsonBytes(), R"({"plugins":[)" + entry("1.0.0") + "]}");

  // The old version goes only once the new one is in place and registered.
  std::tie(code, lines) = installFresh(L"2.0.0", source);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "panel files in " + installed("2.0.0"), registered(1),
                          "removed " + installed("1.0.0"), "panel-install -> 0"}));
  EXPECT_EQ(readTree(toPath(external)), onlyVersion("2.0.0", readTree(source)));
  EXPECT_EQ(psJsonBytes(), R"({"plugins":[)" + entry("2.0.0") + "]}");

  std::tie(code, lines) = runWithFreshLog({L"{log}", L"panel-remove"});
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "removed " + installed("2.0.0"),
                          "unregistered in " + wideToUtf8(psJson) + " (0 plug-ins listed)",
                          "panel-remove -> 0"}));
  EXPECT_EQ(readTree(toPath(external)), FileTree{});
  EXPECT_EQ(psJsonBytes(), R"({"plugins":[]})");

  // Nothing left to remove or unregister: nothing written.
  std::tie(code, lines) = runWithFreshLog({L"{log}", L"panel-remove"});
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "panel-remove -> 0"}));
  EXPECT_EQ(psJsonBytes(), R"({"plugins":[]})");
}

TEST_F(PanelCommands, OtherEntriesOfTheExternalFolderAndTheList) {
  makeTree(toPath(external), {{"COM.QUENLORE.DRIFTPANE_0.9/manifest.json", "{}"},
                              {"com.quenlore.driftpane_backup.zip", "PK"},
                              {"com.quenlore.driftpane/keep", ""},
                              {"com.quenlore.driftpane1.0/keep", ""},
                              {"com.other.plugin_1.0/manifest.json", "{}"}});
  makeTree(toPath(psJson).parent_path(),
           {{"PS.json", R"({"plugins": [{"pluginId": "com.other.plugin"}]})"}});
  const auto [code, lines] = installFresh(L"1.0.0", source);
  EXPECT_EQ(code, 0u);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
            (Lines{appDataLine(), "panel files in " + installed("1.0.0"), registered(2)}));
  Lines removed(lines.begin() + 3, lines.begin() + 5);  // in the file system's listing order
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed,
            (Lines{"removed " + wideToUtf8(external) + "\\COM.QUENLORE.DRIFTPANE_0.9",
                   "removed " + wideToUtf8(external) + "\\com.quenlore.driftpane_backup.zip"}));
  EXPECT_EQ(lines[5], "panel-install -> 0");
  FileTree kept;
  for (const auto& [name, content] : readTree(toPath(external))) {
    if (std::count(name.begin(), name.end(), '/') == 1 && name.ends_with('/')) {
      kept.emplace_back(name, content);
    }
  }
  EXPECT_EQ(kept, (FileTree{{"com.other.plugin_1.0/", ""},
                            {"com.quenlore.driftpane/", ""},
                            {"com.quenlore.driftpane1.0/", ""},
                            {"com.quenlore.driftpane_1.0.0/", ""}}));
  EXPECT_EQ(psJsonBytes(),
            R"({"plugins":[{"pluginId":"com.other.plugin"},)" + entry("1.0.0") + "]}");
}

TEST_F(PanelCommands, IncompleteOrMissingSource) {
  ASSERT_EQ(install(L"1.0.0", source), 0u);
  const FileTree before = readTree(toPath(uxp));

  // No manifest: what was copied goes again, the working version and the list stay.
  const std::filesystem::path noManifest = scratch.path / "no-manifest";
  makeTree(noManifest, {{"index.js", "run()"}});
  auto [code, lines] = installFresh(L"2.0.0", noManifest);
  EXPECT_EQ(code, 4u);
  EXPECT_EQ(lines, (Lines{appDataLine(),
                          "copying the panel to " + installed("2.0.0") +
                              " failed: " + std::error_code().message(),
                          "panel-install -> 4"}));
  EXPECT_EQ(readTree(toPath(uxp)), before);

  std::tie(code, lines) = installFresh(L"3.0.0", scratch.path / "missing");
  EXPECT_EQ(code, 4u);
  EXPECT_EQ(lines, (Lines{appDataLine(),
                          "copying the panel to " + installed("3.0.0") + " failed: " +
                              std::make_error_code(std::errc::no_such_file_or_directory).message(),
                          "panel-install -> 4"}));
  EXPECT_EQ(readTree(toPath(uxp)), before);

  // The same version again from a bad source: the installed files are not touched either.
  std::tie(code, lines) = installFresh(L"1.0.0", noManifest);
  EXPECT_EQ(code, 4u);
  EXPECT_EQ(lines, (Lines{appDataLine(),
                          "copying the panel to " + installed("1.0.0") +
                              ".vellio-new failed: " + std::error_code().message(),
                          "panel-install -> 4"}));
  EXPECT_EQ(readTree(toPath(uxp)), before);
}

// A list that is there but may not be read is neither replaced by one holding the panel alone
// nor left claiming success: both commands change nothing and exit 5.
TEST_F(PanelCommands, ListLockedAgainstReading) {
  ASSERT_EQ(install(L"1.0.0", source), 0u);
  const FileTree before = readTree(toPath(uxp));
  const std::string unopened =
      "PS.json could not be opened (error " + std::to_string(ERROR_SHARING_VIOLATION) + ")";
  auto lockedRun = [this](const std::vector<std::wstring>& args) {
    OwnedHandle locked{CreateFileW(psJson.c_str(), GENERIC_READ, /*dwShareMode=*/0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    EXPECT_TRUE(locked.valid());
    return runWithFreshLog(args);
  };

  auto [code, lines] = lockedRun({L"{log}", L"panel-install", toWide(source), L"2.0.0"});
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "panel files in " + installed("2.0.0"), unopened,
                          "panel-install -> 5"}));
  FileTree expected = before;
  expected.emplace_back("Plugins/External/com.quenlore.driftpane_2.0.0/", "");
  for (const auto& [name, content] : panel) {
    expected.emplace_back("Plugins/External/com.quenlore.driftpane_2.0.0/" + name, content);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(readTree(toPath(uxp)), expected) << "the old version and its entry stay";

  std::tie(code, lines) = lockedRun({L"{log}", L"panel-remove"});
  EXPECT_EQ(code, 5u);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], unopened);
  EXPECT_EQ(lines[4], "panel-remove -> 5");
  EXPECT_EQ(psJsonBytes(), R"({"plugins":[)" + entry("1.0.0") + "]}");
}

// An unreadable list is replaced only once a copy of it is safe; when the copy cannot be made,
// the install stops with 5 and the list stays as it was.
TEST_F(PanelCommands, BackupOfAnUnreadableListFails) {
  const std::string broken = R"({"plugins": [{"pluginId": "com.other.plugin"},])";
  makeTree(toPath(psJson).parent_path(), {{"PS.json", broken}});
  // A folder where the backup would go: the copy cannot be made there.
  std::filesystem::create_directories(toPath(psJson + L".vellio-backup") / "inside");
  auto [code, lines] = installFresh(L"1.0.0", source);
  EXPECT_EQ(code, 5u);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 2),
            (Lines{appDataLine(), "panel files in " + installed("1.0.0")}));
  const std::string failed = "PS.json could not be read; backing it up to " + wideToUtf8(psJson) +
                             ".vellio-backup failed (error ";
  EXPECT_TRUE(lines[2].starts_with(failed)) << lines[2];
  EXPECT_EQ(lines[3], "panel-install -> 5");
  EXPECT_EQ(readTree(toPath(psJson).parent_path()),
            (FileTree{{"PS.json", broken},
                      {"PS.json.vellio-backup/", ""},
                      {"PS.json.vellio-backup/inside/", ""}}));

  std::filesystem::remove_all(toPath(psJson + L".vellio-backup"));
  // Once the copy can be made, the install goes ahead and the broken list is kept beside it.
  std::tie(code, lines) = installFresh(L"1.0.0", source);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "panel files in " + installed("1.0.0"),
                          "PS.json could not be read; backed up to " + wideToUtf8(psJson) +
                              ".vellio-backup",
                          registered(1), "removed " + installed("1.0.0") + ".vellio-old",
                          "panel-install -> 0"}));
  EXPECT_EQ(readBytes(toPath(psJson + L".vellio-backup")), broken);
}

TEST_F(PanelCommands, RemoveWithoutListOrFolder) {
  auto [code, lines] = runWithFreshLog({L"{log}", L"panel-remove"});
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "panel-remove -> 0"}));
  EXPECT_FALSE(std::filesystem::exists(toPath(external)));
  EXPECT_FALSE(std::filesystem::exists(toPath(psJson)));

  makeTree(toPath(installFolder(L"1.0.0")), {{"manifest.json", "{}"}});
  std::tie(code, lines) = runWithFreshLog({L"{log}", L"panel-remove"});
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "removed " + installed("1.0.0"), "panel-remove -> 0"}));
  EXPECT_FALSE(std::filesystem::exists(toPath(psJson)));
}

// Removing the panel again and again over a list that cannot be read never replaces the list
// and keeps one copy of it, not one per run.
TEST_F(PanelCommands, RepeatedRemovesOverAnUnreadableList) {
  const std::string broken = R"({"plugins": [{"pluginId": "com.other.plugin"},])";
  makeTree(toPath(psJson).parent_path(), {{"PS.json", broken}});
  const std::string backup = wideToUtf8(psJson) + ".vellio-backup";
  for (const char* backedUp : {"backed up to ", "already backed up to ", "already backed up to "}) {
    const auto [code, lines] = runWithFreshLog({L"{log}", L"panel-remove"});
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(lines,
              (Lines{appDataLine(), std::string("PS.json could not be read; ") + backedUp + backup,
                     "panel-remove -> 0"}));
  }
  EXPECT_EQ(readTree(toPath(psJson).parent_path()),
            (FileTree{{"PS.json", broken}, {"PS.json.vellio-backup", broken}}));
}

// The editor holds a file of the installed panel, or its folder, open for reading and shares
// reading only. Installing that version again either fails whole (4: the folder byte for byte as
// it was, the list unchanged, no copy left beside it) or succeeds whole (0: exactly the new
// files); never a mix, and never a folder emptied under a list that names it. Windows refuses to
// move a folder with a file held in it, Wine moves it; a folder held itself moves on neither.
TEST_F(PanelCommands, ReinstallWhileTheEditorHoldsTheInstalledPanel) {
  struct Case {
    const char* name;
    const wchar_t* held;  // below the installed folder; empty: the folder itself
    bool newHasHeldName;  // the new panel has a file of the held one's name
    bool mayFinish;       // 0 is an outcome besides 4
  };
  const Case cases[] = {
      {"held file, in the new panel too", L"ui.css", true, true},
      {"held file, not in the new panel", L"ui.css", false, true},
      {"held folder", L"", true, false},
  };
  const std::filesystem::path oldSource = scratch.path / "old";
  const std::filesystem::path newSource = scratch.path / "new";
  makeTree(oldSource, {{"index.js", "run(1)"}, {"manifest.json", R"({"v":1})"}, {"ui.css", "a{}"}});
  const std::string live = installed("1.0.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    ASSERT_EQ(install(L"1.0.0", oldSource), 0u);
    std::filesystem::remove_all(newSource);
    makeTree(newSource, {{"index.js", "run(2)"}, {"manifest.json", R"({"v":2})"}});
    if (c.newHasHeldName) writeBytes(newSource / "ui.css", "b{}");
    const FileTree before = readTree(toPath(uxp));
    {
      const std::wstring held =
          *c.held ? installFolder(L"1.0.0") + L"\\" + c.held : installFolder(L"1.0.0");
      const HeldOpen holding(held);
      ASSERT_TRUE(holding.held) << wideToUtf8(held);
      const auto [code, lines] = installFresh(L"1.0.0", newSource);
      if (code == 4) {
        EXPECT_EQ(readTree(toPath(uxp)), before);
        ASSERT_EQ(lines.size(), 4u);
        const std::string refused =
            "could not move " + live + " aside to " + live + ".vellio-old: ";
        EXPECT_TRUE(lines[1].starts_with(refused) && lines[1].size() > refused.size()) << lines[1];
        EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
                  (Lines{"removed " + live + ".vellio-new", "panel-install -> 4"}));
      } else {
        EXPECT_TRUE(c.mayFinish) << "exit " << code;
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(readTree(toPath(installFolder(L"1.0.0"))), readTree(newSource));
        EXPECT_EQ(psJsonBytes(), R"({"plugins":[)" + entry("1.0.0") + "]}");
        // The old folder moved aside keeps the held file until the editor lets go.
        EXPECT_EQ(lines, (Lines{appDataLine(), "panel files in " + live, registered(1),
                                "could not remove " + live + ".vellio-old", "panel-install -> 0"}));
      }
    }
    // Once the editor has let go, the next install leaves nothing of the old folder behind.
    EXPECT_EQ(install(L"1.0.0", newSource), 0u);
    EXPECT_EQ(readTree(toPath(external)), onlyVersion("1.0.0", readTree(newSource)));
  }
}

// A copy left beside the installed folder by an earlier run that cannot be cleared now (a file of
// it held open) stops the install before anything changes, rather than going into the panel.
// Once it can go, the next install clears it first.
TEST_F(PanelCommands, LeftoverCopyThatCannotBeCleared) {
  ASSERT_EQ(install(L"1.0.0", source), 0u);
  const std::wstring staged = installFolder(L"1.0.0") + L".vellio-new";
  makeTree(toPath(staged), {{"leftover.js", "from an earlier run"}});
  writeBytes(source / "index.js", "run(2)");
  const FileTree before = readTree(toPath(uxp));
  {
    const HeldOpen holding(staged + L"\\leftover.js");
    ASSERT_TRUE(holding.held);
    const auto [code, lines] = installFresh(L"1.0.0", source);
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(lines, (Lines{appDataLine(), "could not remove " + wideToUtf8(staged),
                            "panel-install -> 4"}));
    EXPECT_EQ(readTree(toPath(uxp)), before);
  }
  const auto [code, lines] = installFresh(L"1.0.0", source);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(lines, (Lines{appDataLine(), "removed " + wideToUtf8(staged),
                          "panel files in " + installed("1.0.0"), registered(1),
                          "removed " + installed("1.0.0") + ".vellio-old", "panel-install -> 0"}));
  EXPECT_EQ(readTree(toPath(external)), onlyVersion("1.0.0", readTree(source)));
}

TEST_F(PanelCommands, UnsafeVersionRefusedBeforeAnythingChanges) {
  ASSERT_EQ(install(L"1.0.0", source), 0u);
  const FileTree before = readTree(toPath(uxp));
  for (const wchar_t* version :
       {L"", L"..", L"..\\..\\..\\Startup", L"1/2", L"C:\\evil", L"a:b", L"1.0."}) {
    SCOPED_TRACE(wideToUtf8(version));
    const auto [code, lines] = installFresh(version, source);
    EXPECT_EQ(code, 64u);
    EXPECT_EQ(lines,
              (Lines{"invalid panel version: " + wideToUtf8(version), "panel-install -> 64"}));
    EXPECT_EQ(readTree(toPath(uxp)), before);
  }
}

namespace {

// lines with each "waited N ms (T tries) to STEP" as "waited to STEP", once it is checked that it
// took more than one try; how long a holder kept the path is the machine's business.
Lines withWaitsPlain(Lines lines) {
  for (std::string& line : lines) {
    unsigned ms = 0, tries = 0;
    int end = 0;
    if (std::sscanf(line.c_str(), "waited %u ms (%u tries) to %n", &ms, &tries, &end) == 2 &&
        end > 0) {
      EXPECT_GE(tries, 2u) << line;
      line = "waited to " + line.substr(static_cast<std::size_t>(end));
    }
  }
  return lines;
}

}  // namespace

// On a desktop the virus scanner, an indexer or the editor holds a file or folder for a moment,
// and Windows refuses to move or replace it meanwhile. The program waits that out: the holder
// here lets go a while after the program made what it makes just before the refused step.
TEST_F(PanelCommands, PathsHeldForAMomentAreWaitedOut) {
  struct Case {
    const char* name;
    std::wstring held;
    std::wstring after;  // what the program makes just before it meets the handle
    std::vector<std::wstring> args;
    Lines lines;
    FileTree external;
    std::string list;
  };
  const std::filesystem::path newSource = scratch.path / "new";
  makeTree(newSource, {{"index.js", "run(2)"}, {"manifest.json", R"({"v":2})"}});
  const std::string live = installed("1.0.0");
  const std::string moveList =
      "waited to move " + wideToUtf8(psJson) + ".vellio-tmp over " + wideToUtf8(psJson);
  const Case cases[] = {
      {"the panel folder, installing its version again",
       installFolder(L"1.0.0"),
       installFolder(L"1.0.0") + L".vellio-new",
       {L"{log}", L"panel-install", toWide(newSource), L"1.0.0"},
       {appDataLine(), "waited to move " + live + " to " + live + ".vellio-old",
        "panel files in " + live, registered(1), "removed " + live + ".vellio-old",
        "panel-install -> 0"},
       onlyVersion("1.0.0", readTree(newSource)),
       R"({"plugins":[)" + entry("1.0.0") + "]}"},
      {"PS.json, installing a new version",
       psJson,
       psJson + L".vellio-tmp",
       {L"{log}", L"panel-install", toWide(newSource), L"2.0.0"},
       {appDataLine(), "panel files in " + installed("2.0.0"), moveList, registered(1),
        "removed " + live, "panel-install -> 0"},
       onlyVersion("2.0.0", readTree(newSource)),
       R"({"plugins":[)" + entry("2.0.0") + "]}"},
      {"PS.json, removing the panel",
       psJson,
       psJson + L".vellio-tmp",
       {L"{log}", L"panel-remove"},
       {appDataLine(), "removed " + live, moveList,
        "unregistered in " + wideToUtf8(psJson) + " (0 plug-ins listed)", "panel-remove -> 0"},
       {},
       R"({"plugins":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    ASSERT_EQ(install(L"1.0.0", source), 0u);
    // Long enough for the program to have met the handle, well inside its wait.
    const HeldOpen holding(c.held, c.after, 2000);
    ASSERT_TRUE(holding.held);
    const auto [code, lines] = runWithFreshLog(c.args);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(withWaitsPlain(lines), c.lines);
    EXPECT_EQ(readTree(toPath(external)), c.external);
    EXPECT_EQ(psJsonBytes(), c.list);
    EXPECT_FALSE(std::filesystem::exists(toPath(psJson + L".vellio-tmp")));
  }
}

// A holder that keeps the path past the wait: the step fails as it would at once, with the same
// exit code, log and files, only that much later.
TEST_F(PanelCommands, PathsHeldPastTheWaitFailAsBefore) {
  struct Case {
    const char* name;
    std::wstring held;
    std::vector<std::wstring> args;
    DWORD code;
    std::string refusal;  // the start of the line that reports the refused step
    Lines lines;          // the lines around it: before, then after
    std::size_t before;
    FileTree external;
  };
  const std::string live = installed("1.0.0");
  FileTree both = onlyVersion("1.0.0", panel);
  const FileTree second = onlyVersion("2.0.0", panel);
  both.insert(both.end(), second.begin(), second.end());
  const std::string listUnwritten = "could not write " + wideToUtf8(psJson) + " (error ";
  const Case cases[] = {
      {"the panel folder, installing its version again",
       installFolder(L"1.0.0"),
       {L"{log}", L"panel-install", toWide(source), L"1.0.0"},
       4,
       "could not move " + live + " aside to " + live + ".vellio-old: ",
       {appDataLine(), "removed " + live + ".vellio-new", "panel-install -> 4"},
       1,
       onlyVersion("1.0.0", panel)},
      {"PS.json, installing a new version",
       psJson,
       {L"{log}", L"panel-install", toWide(source), L"2.0.0"},
       5,
       listUnwritten,
       {appDataLine(), "panel files in " + installed("2.0.0"), "panel-install -> 5"},
       2,
       both},
      {"PS.json, removing the panel",
       psJson,
       {L"{log}", L"panel-remove"},
       5,
       listUnwritten,
       {appDataLine(), "removed " + live, "panel-remove -> 5"},
       2,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    ASSERT_EQ(install(L"1.0.0", source), 0u);
    const std::optional<std::string> list = psJsonBytes();
    const HeldOpen holding(c.held);
    ASSERT_TRUE(holding.held);
    const ULONGLONG start = GetTickCount64();
    const auto [code, lines] = runWithFreshLog(c.args);
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(code, c.code);
    ASSERT_EQ(lines.size(), c.lines.size() + 1);
    EXPECT_TRUE(lines[c.before].starts_with(c.refusal) && lines[c.before].size() > c.refusal.size())
        << lines[c.before];
    Lines around = lines;
    around.erase(around.begin() + static_cast<std::ptrdiff_t>(c.before));
    EXPECT_EQ(around, c.lines);
    EXPECT_EQ(readTree(toPath(external)), c.external);
    EXPECT_EQ(psJsonBytes(), list);
    EXPECT_FALSE(std::filesystem::exists(toPath(psJson + L".vellio-tmp")));
    // The whole wait (less a little for the clock's coarse ticks), and not much more: the
    // program's start and its other steps take a few seconds under emulation; a wait that never
    // ended would hold the run far longer.
    EXPECT_GE(took, kHeldWaitBudgetMs * 9 / 10);
    EXPECT_LT(took, kHeldWaitBudgetMs + 25000u);
  }
}
