// Native stand-ins: no process list, no sessions, no machine to report.
#include <unistd.h>

#include "setup/processes.h"

std::optional<std::vector<RunningProcess>> listProcesses() {
  return std::vector<RunningProcess>{};
}

std::uint32_t currentProcessId() {
  return static_cast<std::uint32_t>(getpid());
}

std::optional<std::uint32_t> sessionOfProcess(std::uint32_t) {
  return std::nullopt;
}

std::uint16_t nativeMachine() {
  return 0;
}
