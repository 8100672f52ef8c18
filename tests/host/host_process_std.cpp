/*
 * Native side of the host-process helpers: APPDATA and the creation time come from the module's
 * own platform functions, and APPDATA is changed with setenv and unsetenv.
 */
#include <chrono>
#include <cstdlib>

#include "filter/panel_platform.h"
#include "tests/host/host_process.h"

std::optional<std::filesystem::path> appDataSetting() {
  return appDataFolder();
}

void setAppData(const std::optional<std::filesystem::path>& folder) {
  if (folder) {
    setenv("APPDATA", folder->c_str(), 1);
  } else {
    unsetenv("APPDATA");
  }
}

double hostProcessCreationSeconds() {
  return processCreationSeconds();
}

bool setLastWriteSeconds(const std::filesystem::path& entry, double seconds) {
  using namespace std::chrono;
  // The seconds become a system-clock time point, which file_clock::from_sys converts to the
  // filesystem's clock; any error makes the result false.
  const sys_time<nanoseconds> when{duration_cast<nanoseconds>(duration<double>(seconds))};
  std::error_code ec;
  std::filesystem::last_write_time(entry, file_clock::from_sys(when), ec);
  return !ec;
}
