// Stand-ins for the native build: the environment through the standard library, the process's
// start time from the kernel's process table, file times through std::filesystem and a message
// sink in place of the message box.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "filter/panel.h"
#include "filter/panel_platform.h"
#include "filter/panel_std.h"

namespace {

// Seconds since 1970 at which the system booted, from the "btime" line of /proc/stat; 0 when
// it cannot be read.
double bootSeconds() {
  std::ifstream stat("/proc/stat");
  std::string word;
  while (stat >> word) {
    if (word == "btime") {
      long long seconds = 0;
      stat >> seconds;
      return static_cast<double>(seconds);
    }
  }
  return 0;
}

}  // namespace

std::optional<std::filesystem::path> appDataFolder() {
  const char* value = std::getenv("APPDATA");
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

double processCreationSeconds() {
  // Field 22 of /proc/self/stat is the start time in clock ticks after boot. The second field,
  // the command name, may hold blanks and parentheses, so counting starts after its last ')'.
  std::ifstream file("/proc/self/stat");
  std::string line;
  std::getline(file, line);
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(line.substr(end + 1));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const double boot = bootSeconds();
  if (!(fields >> ticks) || ticksPerSecond <= 0 || boot <= 0) return 0;
  return boot + static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
}

double lastWriteSeconds(const std::filesystem::path& entry) {
  std::error_code ec;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(entry, ec);
  if (ec) return 0;
  const auto since1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return std::chrono::duration<double>(since1970).count();
}

std::vector<StandInMessage>& standInMessages() {
  static std::vector<StandInMessage> messages;
  return messages;
}

void showMessage(const char* text) {
  standInMessages().push_back({widenBytes(text), widenBytes(kMessageTitle), kMessageStyle});
}
