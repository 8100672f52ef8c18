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

// A helper program started with pipes for its standard input and output. It runs until its
// input reaches its end, which this closes at the latest when it ends and then waits for the
// program, so the program never outlives its test. A start that fails adds a test failure.
struct PipedChild {
  OwnedHandle process;
  OwnedHandle input;   // the writing end of the program's standard input
  OwnedHandle output;  // the reading end of its standard output (and error)

  PipedChild(const std::wstring& program, const std::vector<std::wstring>& args = {});
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild();
};

// path, a file or a folder, held open by another process (hold_open.exe beside the test, see
// there) as long as this lasts, or given after and milliseconds, only until that long after the
// path after appears; held tells whether it was opened.
struct HeldOpen {
  PipedChild holder;
  bool held = false;
  explicit HeldOpen(const std::wstring& path, const std::wstring& after = L"",
                    unsigned milliseconds = 0);
};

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
