// Placeholder bodies until the commands are built: each says so in the log and answers with the
// frame's internal-failure code, which no finished command returns.
#include <string>

#include "setup/commands.h"
#include "setup/entry.h"
#include "setup/log.h"

namespace {

int notBuiltYet(const wchar_t* word) {
  logLine(std::wstring(word) + L": not available in this build");
  return kExitSoftware;
}

}  // namespace

int runArch() {
  return notBuiltYet(L"arch");
}
int runPsRunning() {
  return notBuiltYet(L"ps-running");
}
int runPsCheck() {
  return notBuiltYet(L"ps-check");
}
int runPanelInstall(const std::wstring&, const std::wstring&) {
  return notBuiltYet(L"panel-install");
}
int runPanelRemove() {
  return notBuiltYet(L"panel-remove");
}
