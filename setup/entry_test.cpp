/*
 * Exercises runSetup against recording bodies for the five command functions: each body pushes its
 * call onto g_calls, logs a line, then returns its own code (1 to 5) or throws, depending on
 * g_outcome. runFrame resets that shared state before each run, builds argv with a scratch log
 * path, and reads the log back only if it was created. The two table tests compare the exit code,
 * the calls made with their arguments, and the exact log lines, including the final "word -> code"
 * line.
 */
#include "setup/entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "setup/commands.h"
#include "setup/log.h"
#include "tests/support/setup_files.h"

// Recording command bodies in place of the real ones: each notes its call, logs a line and then
// returns a code of its own or throws, as the test asks.
namespace {

// kThrowOther throws an int, which is not a std::exception, so it can only reach the frame's
// catch-all.
enum class Outcome { kReturn, kThrowStandard, kThrowBadAlloc, kThrowOther };

// Written by body and reset by runFrame before every run, so each case sees only its own calls and
// outcome.
std::vector<std::wstring> g_calls;
Outcome g_outcome = Outcome::kReturn;

// Logging before returning or throwing puts the body's line ahead of any error line and the final
// line.
int body(const std::wstring& call, int code) {
  g_calls.push_back(call);
  logLine(L"body of " + call);
  switch (g_outcome) {
    case Outcome::kReturn:
      break;
    case Outcome::kThrowStandard:
      // These narrow bytes must reach the log unchanged after "error: ", which checks the UTF-8
      // path for exception texts.
      throw std::runtime_error("disk \xC3\xA9 gone");
    case Outcome::kThrowBadAlloc:
      throw std::bad_alloc();
    case Outcome::kThrowOther:
      throw 42;
  }
  // Each command has a distinct code, so a mix-up in the command table would show up as a wrong
  // exit code.
  return code;
}

}  // namespace

int runArch() {
  return body(L"arch", 1);
}
int runPsRunning() {
  return body(L"ps-running", 2);
}
int runPsCheck() {
  return body(L"ps-check", 3);
}
// Both arguments are joined into the call, so the test can see that argv[3] and argv[4] arrived in
// that order.
int runPanelInstall(const std::wstring& sourceFolder, const std::wstring& version) {
  return body(L"panel-install " + sourceFolder + L" " + version, 4);
}
int runPanelRemove() {
  return body(L"panel-remove", 5);
}

namespace {

struct Result {
  int code;
  std::optional<std::vector<std::string>> log;  // none: no log file was made
};

// Runs the frame with args after the program name; "{log}" stands for a fresh log file's path.
Result runFrame(const std::vector<std::wstring>& args, Outcome outcome = Outcome::kReturn) {
  // A fresh folder for each run keeps earlier cases' lines out of this log.
  ScratchFolder scratch;
  const std::wstring log = scratch.file(L"setup.log");
  // Only occupies argv[0]; the frame never reads it.
  std::vector<std::wstring> storage{L"Vellio.Setup.exe"};
  for (const std::wstring& a : args) storage.push_back(a == L"{log}" ? log : a);
  std::vector<const wchar_t*> argv;
  // The pointers are taken only once storage is complete, because a later push_back could
  // reallocate and leave them dangling.
  for (const std::wstring& a : storage) argv.push_back(a.c_str());
  g_calls.clear();
  g_outcome = outcome;
  // With fewer than three arguments runSetup returns before setting the path, so a leftover path
  // must not catch that run's lines.
  g_logPath.clear();
  Result result{runSetup(static_cast<int>(argv.size()), argv.data()), std::nullopt};
  // A missing file becomes nullopt, as in the cases with too few arguments or an empty log path.
  if (std::filesystem::exists(toPath(log))) result.log = logMessages(toPath(log));
  g_logPath.clear();
  return result;
}

using Lines = std::vector<std::string>;
using Calls = std::vector<std::wstring>;

}  // namespace

TEST(Entry, CommandTableAndUsage) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    int code;
    Calls calls;
    std::optional<Lines> log;
  };
  // panel-install needs five entries (program, log, word and two arguments), so four gives 64 with
  // no call, yet the final line is still logged; a word keeps its trailing blank, hence the two
  // spaces.
  const Case cases[] = {
      {"no arguments", {}, 64, {}, std::nullopt},
      {"only a log path", {L"{log}"}, 64, {}, std::nullopt},
      {"arch", {L"{log}", L"arch"}, 1, {L"arch"}, Lines{"body of arch", "arch -> 1"}},
      {"ps-running",
       {L"{log}", L"ps-running"},
       2,
       {L"ps-running"},
       Lines{"body of ps-running", "ps-running -> 2"}},
      {"ps-check",
       {L"{log}", L"ps-check"},
       3,
       {L"ps-check"},
       Lines{"body of ps-check", "ps-check -> 3"}},
      {"panel-install",
       {L"{log}", L"panel-install", L"C:\\src", L"1.2"},
       4,
       {L"panel-install C:\\src 1.2"},
       Lines{"body of panel-install C:\\src 1.2", "panel-install -> 4"}},
      {"panel-remove",
       {L"{log}", L"panel-remove"},
       5,
       {L"panel-remove"},
       Lines{"body of panel-remove", "panel-remove -> 5"}},
      {"extra arguments are ignored",
       {L"{log}", L"arch", L"x", L"y"},
       1,
       {L"arch"},
       Lines{"body of arch", "arch -> 1"}},
      {"panel-install ignores a third argument",
       {L"{log}", L"panel-install", L"src", L"2", L"more"},
       4,
       {L"panel-install src 2"},
       Lines{"body of panel-install src 2", "panel-install -> 4"}},
      {"panel-install with only a source",
       {L"{log}", L"panel-install", L"src"},
       64,
       {},
       Lines{"panel-install -> 64"}},
      {"panel-install alone", {L"{log}", L"panel-install"}, 64, {}, Lines{"panel-install -> 64"}},
      {"unknown word", {L"{log}", L"remove"}, 64, {}, Lines{"remove -> 64"}},
      {"upper-case first letter", {L"{log}", L"Arch"}, 64, {}, Lines{"Arch -> 64"}},
      {"all capitals", {L"{log}", L"PS-CHECK"}, 64, {}, Lines{"PS-CHECK -> 64"}},
      {"trailing blank", {L"{log}", L"arch "}, 64, {}, Lines{"arch  -> 64"}},
      {"a prefix of a word", {L"{log}", L"panel"}, 64, {}, Lines{"panel -> 64"}},
      {"empty word", {L"{log}", L""}, 64, {}, Lines{" -> 64"}},
      {"non-ASCII word is logged as UTF-8",
       {L"{log}", L"\u00e4rch"},
       64,
       {},
       Lines{"\xC3\xA4rch -> 64"}},
      {"empty log path: the command still runs", {L"", L"arch"}, 1, {L"arch"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = runFrame(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(r.log, c.log);
  }
}

// ps-check's body throws after logging; the frame logs an error line, returns 70, and still writes
// the final line.
TEST(Entry, EscapingExceptionsGive70AndStillTheFinalLine) {
  struct Case {
    const char* name;
    Outcome outcome;
    Lines log;
  };
  const Case cases[] = {
      {"standard exception: its UTF-8 message",
       Outcome::kThrowStandard,
       {"body of ps-check", "error: disk \xC3\xA9 gone", "ps-check -> 70"}},
      {"exhausted memory",
       Outcome::kThrowBadAlloc,
       {"body of ps-check", "error: std::bad_alloc", "ps-check -> 70"}},
      {"anything else", Outcome::kThrowOther, {"body of ps-check", "error", "ps-check -> 70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = runFrame({L"{log}", L"ps-check"}, c.outcome);
    EXPECT_EQ(r.code, kExitSoftware);
    EXPECT_EQ(r.log, c.log);
  }
}
