// The built program's frame, started as an installer starts it.
#include <optional>
#include <string>
#include <vector>

#include "tests/support/setup_program_win.h"

namespace {

using Lines = std::vector<std::string>;
using ProgramTest = SetupProgramTest;

// Callback for EnumResourceNamesW: count carries a pointer to the caller's int, and TRUE keeps the
// enumeration going.
BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

}  // namespace

// Without a command word nothing is logged; otherwise an unknown word, or one short of arguments,
// logs one line: the word in UTF-8, then its exit code 64.
TEST_F(ProgramTest, UsageErrors) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    std::optional<Lines> log;  // none: no log file
  };
  const Case cases[] = {
      {"no arguments", {}, std::nullopt},
      {"only a log path", {L"{log}"}, std::nullopt},
      {"unknown word", {L"{log}", L"remove"}, Lines{"remove -> 64"}},
      {"upper-case first letter", {L"{log}", L"Arch"}, Lines{"Arch -> 64"}},
      {"all capitals", {L"{log}", L"PANEL-REMOVE"}, Lines{"PANEL-REMOVE -> 64"}},
      {"word with a blank and a quote", {L"{log}", L"ps \"check"}, Lines{"ps \"check -> 64"}},
      {"non-ASCII word", {L"{log}", L"\u00e4rch \u0416"}, Lines{"\xC3\xA4rch \xD0\x96 -> 64"}},
      {"panel-install with only a source folder",
       {L"{log}", L"panel-install", L"C:\\panel"},
       Lines{"panel-install -> 64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a log, so logLines sees only that run's line.
    std::filesystem::remove(toPath(log));
    EXPECT_EQ(run(c.args), 64u);
    EXPECT_EQ(logLines(), c.log);
  }
}

TEST_F(ProgramTest, RunsAppendToOneLogInOrder) {
  // ps-running's exit code depends on the machine, so its log line is checked against the code
  // actually returned.
  const DWORD code = run({L"{log}", L"ps-running"});
  EXPECT_EQ(run({L"{log}", L"second"}), 64u);
  const std::optional<Lines> lines = logLines();
  ASSERT_TRUE(lines);
  ASSERT_GE(lines->size(), 2u);
  // The earlier run's line stays just before the later one: runs append rather than replace.
  EXPECT_EQ(lines->at(lines->size() - 2), "ps-running -> " + std::to_string(code));
  EXPECT_EQ(lines->back(), "second -> 64");
}

// An empty log path silences the log; the command still runs and answers as it would with one.
TEST_F(ProgramTest, EmptyLogPathLogsNothing) {
  const DWORD withLog = run({L"{log}", L"ps-running"});
  EXPECT_EQ(run({L"", L"ps-running"}), withLog);
  // An unknown word still fails with 64 when nothing is logged.
  EXPECT_EQ(run({L"", L"nope"}), 64u);
}

TEST_F(ProgramTest, LogPathsOutsideTheCodePageAndInMissingFolders) {
  // A name outside any ANSI code page, with a character beyond the BMP, must still receive the
  // log.
  log = scratch.file(L"j\u00e9g\u00e9 \u0416 \U0001F600.log");
  EXPECT_EQ(run({L"{log}", L"nope"}), 64u);
  EXPECT_EQ(logLines(), Lines{"nope -> 64"});

  log = scratch.file(L"missing/setup.log");
  EXPECT_EQ(run({L"{log}", L"nope"}), 64u);
  // The log is dropped rather than its folder created.
  EXPECT_FALSE(std::filesystem::exists(scratch.path / "missing"));
}

TEST_F(ProgramTest, ManifestIsEmbedded) {
  // Loaded as data so the program's code never runs; only its resources are read.
  HMODULE image = LoadLibraryExW(setupProgramPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << GetLastError();
  int manifests = 0;
  // Type 24 is RT_MANIFEST; exactly one manifest resource is expected.
  EnumResourceNamesW(image, MAKEINTRESOURCEW(24), countName,
                     reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
  ASSERT_NE(data, nullptr);
  const std::string manifest(data, SizeofResource(image, found));
  for (const char* expected :
       {"level=\"asInvoker\"", "uiAccess=\"false\"",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", ">true</longPathAware>"}) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
  }
  FreeLibrary(image);
}
