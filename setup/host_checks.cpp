#include "setup/host_checks.h"

#include <algorithm>

#include "setup/commands.h"
#include "setup/log.h"
#include "setup/paths.h"

namespace {

// The panel needs the editor's version 23 or later; an unreadable version gets the benefit of the
// doubt rather than blocking the install.
constexpr std::int32_t kNewestTooOld = 22;

}  // namespace

std::uint16_t machineOfNewestInstall(const std::vector<PhotoshopInstall>& installs) {
  std::int32_t best = -1;
  std::uint16_t machine = 0;
  for (const PhotoshopInstall& install : installs) {
    if (install.machine != kMachineX64 && install.machine != kMachineArm64) continue;
    if (install.majorVersion > best) {  // strictly: the first of equal versions stays
      best = install.majorVersion;
      machine = install.machine;
    }
  }
  return machine;
}

std::uint16_t machineWithoutInstall(std::uint16_t nativeMachine) {
  return nativeMachine == kMachineArm64 ? kMachineArm64 : kMachineX64;
}

bool isPhotoshopProcess(const RunningProcess& process) {
  return lowerCase(process.exeName) == L"photoshop.exe";
}

int psCheckCode(const std::vector<PhotoshopInstall>& installs) {
  if (installs.empty()) return 3;
  const bool usable = std::any_of(installs.begin(), installs.end(), [](const PhotoshopInstall& i) {
    return i.majorVersion > kNewestTooOld || i.majorVersion == 0;
  });
  return usable ? 0 : 2;
}

int runArch() {
  std::uint16_t machine = machineOfNewestInstall(findPhotoshopInstalls());
  if (machine == 0) machine = machineWithoutInstall(nativeMachine());
  if (machine == kMachineArm64) {
    logLine(L"arch: arm64");
    return 2;
  }
  logLine(L"arch: x64");
  return 1;
}

int runPsRunning() {
  const std::optional<std::vector<RunningProcess>> processes = listProcesses();
  if (!processes)
    return 0;  // no snapshot: nothing can be said, and "not running" lets the install go on
  if (std::any_of(processes->begin(), processes->end(), isPhotoshopProcess)) {
    logLine(L"Photoshop is running");
    return 1;
  }
  logLine(L"Photoshop is not running");
  return 0;
}

int runPsCheck() {
  const int code = psCheckCode(findPhotoshopInstalls());
  switch (code) {
    case 0:
      logLine(L"ps-check: ok");
      break;
    case 2:
      logLine(L"ps-check: only older versions");
      break;
    default:
      logLine(L"ps-check: none found");
      break;
  }
  return code;
}
