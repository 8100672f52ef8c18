#include <objbase.h>
#include <windows.h>

#include "setup/platform.h"

// The deliverable is a 32-bit program that usually runs on 64-bit Windows. File-system
// redirection of such a process touches only %windir%\System32; the files handled here lie in the
// user's AppData and the installer's folders, so the 32- and 64-bit builds see the same files.

LocalTime readLocalTime() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

FILE* openFile(const std::wstring& path, const wchar_t* mode) {
  return _wfopen(path.c_str(), mode);
}

bool copyFileOver(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(from.c_str(), to.c_str(), /*bFailIfExists=*/FALSE) != 0;
}

bool moveFileOver(const std::wstring& from, const std::wstring& to) {
  // Write-through: the call returns only after the move is flushed, so a crash right after it
  // cannot bring the old file back.
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool deleteFile(const std::wstring& path) {
  return DeleteFileW(path.c_str()) != 0;
}

std::uint32_t lastError() {
  return GetLastError();
}

void initComApartment() {
  static_cast<void>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}
