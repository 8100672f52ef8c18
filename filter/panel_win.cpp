// The panel test's platform calls on Windows.

#include <windows.h>

#include <cstdlib>

#include "filter/panel.h"
#include "filter/panel_platform.h"

static_assert(kMessageStyle == (MB_OK | MB_ICONINFORMATION));

namespace {

std::uint64_t ticksOf(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

}  // namespace

std::optional<std::filesystem::path> appDataFolder() {
  // The runtime's wide environment: what the host process was started with and has set since.
  const wchar_t* value = _wgetenv(L"APPDATA");
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

double processCreationSeconds() {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
  return fileTimeToSeconds(ticksOf(creation));
}

double lastWriteSeconds(const std::filesystem::path& entry) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(entry.c_str(), GetFileExInfoStandard, &data)) return 0;
  return fileTimeToSeconds(ticksOf(data.ftLastWriteTime));
}

void showMessage(const char* text) {
  // Modal; whatever the user answers, the run ends the same way.
  MessageBoxW(GetActiveWindow(), widenBytes(text).c_str(), widenBytes(kMessageTitle).c_str(),
              MB_OK | MB_ICONINFORMATION);
}
