#pragma once
// The built setup program started as an installer starts it: a fresh process with a command
// line, judged by its exit code, its log file and its silence on the console.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "setup/owned_handle_win.h"
#include "tests/support/setup_files.h"

// The folder this test program lies in, where the build puts the setup program and fixtures.
std::filesystem::path testProgramFolder();

// The setup program (VELLIO_SETUP_PROGRAM) beside this test.
std::wstring setupProgramPath();

// One argument as the runtime's command-line parser reads it back: quoted when empty or holding
// blanks or quotes, backslashes doubled where a quote follows them.
std::wstring quotedArgument(const std::wstring& arg);

// CreateProcessW with inherited handles; 0 on success, else the last error. Under heavy load Wine
// now and then fails a start with ERROR_INTERNAL_ERROR, the emulator's hiccup and not the
// program's, so such a start is tried again a few times.
DWORD startProcess(const std::wstring& program, std::wstring& commandLine, STARTUPINFOW& startup,
                   PROCESS_INFORMATION& started);

struct SetupProgramTest : testing::Test {
  using Lines = std::vector<std::string>;

  ScratchFolder scratch;
  std::wstring log = scratch.file(L"setup.log");
  std::wstring console = scratch.file(L"console.txt");

  // Runs the program with args ("{log}" stands for the log path) and its standard output and
  // error going to one file, and returns its exit code.
  DWORD run(const std::vector<std::wstring>& args);

  // The log's messages; nothing when there is no log file.
  std::optional<Lines> logLines() const;

  // Runs the program with a fresh log and returns its exit code and the log's messages.
  std::pair<DWORD, Lines> runWithFreshLog(const std::vector<std::wstring>& args);

  void TearDown() override;
};
