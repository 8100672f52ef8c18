#include <objbase.h>
#include <windows.h>

#include "setup/platform.h"

namespace {

// Characters, terminator included, that an expansion may take.
constexpr DWORD kExpandedLimit = 2048;

}  // namespace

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

bool readRest(FILE* file, std::string& text) {
  // The runtime's read leaves the system's code of a failed ReadFile for GetLastError.
  std::string chunk(65536, '\0');
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    text.append(chunk, 0, got);
    if (got < chunk.size()) return !std::ferror(file);
  }
}

bool isMissingFileError(std::uint32_t code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool copyFileOver(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(from.c_str(), to.c_str(), /*bFailIfExists=*/FALSE) != 0;
}

bool copyFileNew(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(from.c_str(), to.c_str(), /*bFailIfExists=*/TRUE) != 0;
}

bool isHeldError(std::uint32_t code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_ACCESS_DENIED || code == ERROR_DIR_NOT_EMPTY;
}

void sleepMilliseconds(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

std::uint32_t heldWaitBudgetMs() {
  return kHeldWaitBudgetMs;
}

bool testAllowsTry(const std::wstring&) {
  return true;
}

bool tryMoveFileOver(const std::wstring& from, const std::wstring& to) {
  // Write-through: the call returns only after the move is flushed, so a crash right after it
  // cannot bring the old file back.
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool tryMoveToNewName(const std::wstring& from, const std::wstring& to) {
  // Without MOVEFILE_REPLACE_EXISTING: nothing at to is ever replaced. Write-through as above.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool tryDeleteFile(const std::wstring& path) {
  return DeleteFileW(path.c_str()) != 0;
}

// A walk of its own rather than std::filesystem::remove_all, which stops at the first entry it
// cannot remove: this one goes on past a held file, so each try removes everything free at that
// moment and only what is held waits for the next. On false it leaves the first refusal's code,
// the one that says why (the folder's own "not empty" only follows from it).
bool tryRemoveTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return isMissingFileError(GetLastError());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) != 0;
  // A link to a folder (a junction or symbolic link) is removed as itself: what it points at is
  // not the panel's.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    DWORD refused = 0;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (!tryRemoveTree(path + L"\\" + name) && refused == 0) refused = GetLastError();
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (refused != 0) {
      SetLastError(refused);
      return false;
    }
  }
  return RemoveDirectoryW(path.c_str()) != 0;
}

bool pathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool fileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::filesystem::path toFsPath(const std::wstring& path) {
  return std::filesystem::path(path);
}

std::wstring fromFsPath(const std::filesystem::path& path) {
  return path.native();
}

std::wstring environmentValue(const wchar_t* name) {
  // 260 characters hold every sensible folder; a longer value is read again at its full size
  // rather than dropped, since the program itself handles long paths.
  std::wstring value(260, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size it needs, terminator included
  }
}

std::wstring expandEnvironment(const std::wstring& text) {
  wchar_t expanded[kExpandedLimit];
  const DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded, kExpandedLimit);
  if (length == 0 || length > kExpandedLimit) return text;  // failed, or did not fit
  return expanded;
}

std::uint32_t lastError() {
  return GetLastError();
}

void initComApartment() {
  static_cast<void>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}
