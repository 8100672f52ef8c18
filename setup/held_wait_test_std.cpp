// The wait for another process's handle, followed through the native stand-ins with refusals
// made up by the tests' seam (platform_faults_std.h); the Windows builds' program tests meet real
// holders instead.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "setup/log.h"
#include "setup/platform.h"
#include "setup/platform_faults_std.h"
#include "setup/utf.h"
#include "tests/support/setup_files.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kAlways = -1;

struct HeldWait : testing::Test {
  ScratchFolder scratch;
  std::wstring from = scratch.file(L"from.txt");
  std::wstring to = scratch.file(L"to.txt");
  int tries = 0;

  HeldWait() {
    g_logPath = scratch.file(L"setup.log");
    writeBytes(toPath(from), "x");
  }
  ~HeldWait() override {
    setStepFault({});
    setHeldWaitBudget(0);
    g_logPath.clear();
  }

  // Every try of the step named step is counted; the first refusals of them fail with code.
  void refuse(const std::wstring& step, int refusals, std::uint32_t code) {
    tries = 0;
    setStepFault([this, step, refusals, code](const std::wstring& asked) -> std::uint32_t {
      if (asked != step) return 0;
      ++tries;
      return refusals == kAlways || tries <= refusals ? code : 0;
    });
  }
  Lines log() const {
    if (!std::filesystem::exists(toPath(g_logPath))) return {};
    return logMessages(toPath(g_logPath));
  }
};

}  // namespace

// Waits of 10, 20, 40 ... ms until the budget is spent; a refusal that does not mean a holder ends
// the step at once, and only a step that had to wait says so.
TEST_F(HeldWait, TriesAgainOnlyWhileHeldAndWithinTheBudget) {
  struct Case {
    const char* name;
    std::uint32_t budget;
    int refusals;
    std::uint32_t code;
    bool moved;
    int tries;
    Lines lines;
  };
  const std::string step = "move " + wideToUtf8(from) + " to " + wideToUtf8(to);
  const Case cases[] = {
      {"free at once", 100, 0, EBUSY, true, 1, {}},
      {"held for two tries", 100, 2, EBUSY, true, 3, {"waited 30 ms (3 tries) to " + step}},
      {"access denied while held", 100, 1, EACCES, true, 2, {"waited 10 ms (2 tries) to " + step}},
      {"held until the last try", 100, 4, EBUSY, true, 5, {"waited 100 ms (5 tries) to " + step}},
      {"held past the budget", 100, kAlways, EBUSY, false, 5, {}},
      {"another error", 100, kAlways, ENOENT, false, 1, {}},
      {"no budget, one try", 0, kAlways, EBUSY, false, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(toPath(g_logPath));
    setHeldWaitBudget(c.budget);
    refuse(L"move " + from + L" to " + to, c.refusals, c.code);
    EXPECT_EQ(moveToNewName(from, to), c.moved);
    if (!c.moved) {
      EXPECT_EQ(lastError(), c.code);
    }
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(log(), c.lines);
    EXPECT_EQ(readBytes(toPath(c.moved ? to : from)), "x");
    if (c.moved) std::filesystem::rename(toPath(to), toPath(from));
  }
}

// Every step that another process can refuse goes through the wait, named in its line.
TEST_F(HeldWait, EveryRefusableStepWaits) {
  const std::wstring folder = scratch.file(L"folder");
  struct Case {
    std::wstring step;
    std::function<bool()> run;
  };
  const Case cases[] = {
      {L"open " + from,
       [&] {
         OwnedFile file(openFileWaiting(from, L"rb"));
         return file.handle != nullptr;
       }},
      {L"move " + from + L" over " + to, [&] { return moveFileOver(from, to); }},
      {L"move " + to + L" to " + from, [&] { return moveToNewName(to, from); }},
      {L"delete " + from, [&] { return deleteFile(from); }},
      {L"remove " + folder, [&] { return removeTree(folder); }},
  };
  makeTree(toPath(folder), {{"a/b.txt", "b"}});
  writeBytes(toPath(to), "old");
  setHeldWaitBudget(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(wideToUtf8(c.step));
    std::filesystem::remove(toPath(g_logPath));
    refuse(c.step, 1, EBUSY);
    EXPECT_TRUE(c.run());
    EXPECT_EQ(log(), Lines{"waited 10 ms (2 tries) to " + wideToUtf8(c.step)});
  }
  EXPECT_FALSE(std::filesystem::exists(toPath(from)));
  EXPECT_FALSE(std::filesystem::exists(toPath(folder)));
}
