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
    if (attempt()) {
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
