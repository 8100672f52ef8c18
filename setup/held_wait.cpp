// The wait for another process's handle (platform.h): one rule for every build, over the single
// tries that platform_win.cpp and platform_std.cpp give.
#include <algorithm>

#include "setup/log.h"
#include "setup/platform.h"

namespace {

// A holder such as a scanner usually lets go within tens of milliseconds, so the first tries come
// quickly; the editor or a sync client may take a second or two, which the longer waits cover
// without trying more than twice a second.
constexpr std::uint32_t kFirstWaitMs = 10;
constexpr std::uint32_t kLongestWaitMs = 500;

}  // namespace

bool waitOutHolders(const std::wstring& step, const std::function<bool()>& attempt) {
  const std::uint32_t budget = heldWaitBudgetMs();
  std::uint32_t waited = 0;
  std::uint32_t wait = kFirstWaitMs;
  for (unsigned tries = 1;; ++tries) {
    if (testAllowsTry(step) && attempt()) {
      if (tries > 1) {
        logLine(L"waited " + std::to_wstring(waited) + L" ms (" + std::to_wstring(tries) +
                L" tries) to " + step);
      }
      return true;
    }
    // Returning right after the failed try leaves its code for lastError().
    if (waited >= budget || !isHeldError(lastError())) return false;
    const std::uint32_t now = std::min(wait, budget - waited);
    sleepMilliseconds(now);
    waited += now;
    wait = std::min(wait * 2, kLongestWaitMs);
  }
}

FILE* openFileWaiting(const std::wstring& path, const wchar_t* mode) {
  FILE* file = nullptr;
  waitOutHolders(L"open " + path, [&] { return (file = openFile(path, mode)) != nullptr; });
  return file;
}

bool moveFileOver(const std::wstring& from, const std::wstring& to) {
  return waitOutHolders(L"move " + from + L" over " + to,
                        [&] { return tryMoveFileOver(from, to); });
}

bool moveToNewName(const std::wstring& from, const std::wstring& to) {
  return waitOutHolders(L"move " + from + L" to " + to, [&] { return tryMoveToNewName(from, to); });
}

bool deleteFile(const std::wstring& path) {
  return waitOutHolders(L"delete " + path, [&] { return tryDeleteFile(path); });
}

bool removeTree(const std::wstring& path) {
  return waitOutHolders(L"remove " + path, [&] { return tryRemoveTree(path); });
}
