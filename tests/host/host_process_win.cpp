/*
 * Windows side of the host-process helpers, going through the C runtime's environment and the
 * Win32 time and file calls. FILETIME's 100-ns ticks since 1601 are converted to seconds since
 * 1970 through kTicksTo1970. FileHandle closes the handle it holds when it leaves scope, so
 * setLastWriteSeconds closes the file on every return.
 */
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/host/host_process.h"

namespace {

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kTicksTo1970 = 116444736000000000;

struct FileHandle {
  HANDLE handle;
  explicit FileHandle(HANDLE h) : handle(h) {}
  // Copying is deleted so that only one object ever closes a given handle.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

std::optional<std::filesystem::path> appDataSetting() {
  const wchar_t* value = _wgetenv(L"APPDATA");
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

void setAppData(const std::optional<std::filesystem::path>& folder) {
  // The module reads the runtime's environment, which both share (msvcrt.dll); an empty value
  // removes the variable.
  const std::wstring assignment = L"APPDATA=" + (folder ? folder->wstring() : std::wstring());
  _wputenv(assignment.c_str());
}

double hostProcessCreationSeconds() {
  FILETIME creation{}, exit{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  // The creation FILETIME's two 32-bit halves are joined into one tick count; subtracting
  // kTicksTo1970 and dividing by 1e7 gives seconds, so kTicksTo1970 + 10000000 ticks gives 1.0.
  const auto ticks = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(creation.dwHighDateTime) << 32 | creation.dwLowDateTime);
  return static_cast<double>(ticks - kTicksTo1970) / 1e7;
}

bool setLastWriteSeconds(const std::filesystem::path& entry, double seconds) {
  // Backup semantics open folders as well as files.
  const FileHandle file(CreateFileW(entry.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return false;
  // Rounds to the nearest whole tick before the offset is added: 1.5 seconds becomes 15000000
  // ticks.
  const auto ticks = static_cast<std::uint64_t>(std::llround(seconds * 1e7) + kTicksTo1970);
  FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  // Only the last-write time is given; the null pointers leave the creation and access times as
  // they are.
  return SetFileTime(file.handle, nullptr, nullptr, &written) != 0;
}
