// POSIX stand-ins for the setup tool's system calls in the native build, which only the tests
// use. Paths go to the system as UTF-8 (wideToUtf8); the last error is the errno value or error
// code of the stand-in that failed last, kept like the Windows one: success leaves it alone.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "setup/platform.h"
#include "setup/platform_faults_std.h"
#include "setup/utf.h"

namespace {

std::uint32_t g_lastError = 0;
std::function<std::uint32_t(const std::wstring&)> g_stepFault;
std::uint32_t g_heldWaitBudgetMs = 0;

bool fail(int code) {
  g_lastError = static_cast<std::uint32_t>(code);
  return false;
}

std::filesystem::path systemPath(const std::wstring& path) {
  return std::filesystem::path(wideToUtf8(path));
}

}  // namespace

LocalTime readLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  auto field = [](int value) { return static_cast<std::uint16_t>(value); };
  return {field(t.tm_year + 1900), field(t.tm_mon + 1), field(t.tm_mday),
          field(t.tm_hour),        field(t.tm_min),     field(t.tm_sec)};
}

FILE* openFile(const std::wstring& path, const wchar_t* mode) {
  // Modes are ASCII ("rb", "wb", "ab").
  std::string narrowMode;
  for (const wchar_t* m = mode; *m; ++m) narrowMode += static_cast<char>(*m);
  FILE* file = std::fopen(wideToUtf8(path).c_str(), narrowMode.c_str());
  if (!file) fail(errno);
  return file;
}

bool readRest(FILE* file, std::string& text) {
  std::string chunk(65536, '\0');
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    text.append(chunk, 0, got);
    if (got < chunk.size()) {
      if (!std::ferror(file)) return true;
      return fail(errno != 0 ? errno : EIO);
    }
  }
}

bool isMissingFileError(std::uint32_t code) {
  // A file where a folder of the path should be is the POSIX form of Windows' "path not found".
  return code == ENOENT || code == ENOTDIR;
}

bool copyFileOver(const std::wstring& from, const std::wstring& to) {
  std::error_code error;
  std::filesystem::copy_file(systemPath(from), systemPath(to),
                             std::filesystem::copy_options::overwrite_existing, error);
  return error ? fail(error.value()) : true;
}

bool copyFileNew(const std::wstring& from, const std::wstring& to) {
  std::error_code error;
  std::filesystem::copy_file(systemPath(from), systemPath(to), std::filesystem::copy_options::none,
                             error);
  return error ? fail(error.value()) : true;
}

bool isHeldError(std::uint32_t code) {
  // What POSIX calls the refusals that Windows gives while another process holds a path; only the
  // tests' faults bring them about here.
  return code == EACCES || code == EBUSY || code == ENOTEMPTY;
}

void sleepMilliseconds(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint32_t heldWaitBudgetMs() {
  return g_heldWaitBudgetMs;
}

void setStepFault(std::function<std::uint32_t(const std::wstring& step)> fault) {
  g_stepFault = std::move(fault);
}

void setHeldWaitBudget(std::uint32_t milliseconds) {
  g_heldWaitBudgetMs = milliseconds;
}

bool testAllowsTry(const std::wstring& step) {
  const std::uint32_t code = g_stepFault ? g_stepFault(step) : 0;
  return code == 0 || fail(static_cast<int>(code));
}

bool tryMoveFileOver(const std::wstring& from, const std::wstring& to) {
  std::error_code error;
  std::filesystem::rename(systemPath(from), systemPath(to), error);
  return error ? fail(error.value()) : true;
}

bool tryMoveToNewName(const std::wstring& from, const std::wstring& to) {
  // rename() would replace an empty folder or a file at to; the tests run one at a time, so
  // looking first is enough here.
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(systemPath(to), error))) {
    return fail(EEXIST);
  }
  std::filesystem::rename(systemPath(from), systemPath(to), error);
  return error ? fail(error.value()) : true;
}

bool tryDeleteFile(const std::wstring& path) {
  // Files only, as on Windows: remove() would also take an empty folder.
  std::error_code error;
  const std::filesystem::path target = systemPath(path);
  if (std::filesystem::is_directory(std::filesystem::symlink_status(target, error))) {
    return fail(EISDIR);
  }
  std::filesystem::remove(target, error);
  return error ? fail(error.value()) : true;
}

bool tryRemoveTree(const std::wstring& path) {
  std::error_code error;
  std::filesystem::remove_all(systemPath(path), error);
  return error ? fail(error.value()) : true;
}

bool pathExists(const std::wstring& path) {
  std::error_code error;
  return std::filesystem::exists(systemPath(path), error);
}

bool fileExists(const std::wstring& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(systemPath(path), error);
}

std::filesystem::path toFsPath(const std::wstring& path) {
  return systemPath(path);
}

std::wstring fromFsPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return utf8ToWide(std::string(utf8.begin(), utf8.end()));
}

std::wstring environmentValue(const wchar_t* name) {
  const char* value = std::getenv(wideToUtf8(name).c_str());
  return value ? utf8ToWide(value) : std::wstring();
}

std::wstring expandEnvironment(const std::wstring& text) {
  return text;  // nothing reaches it natively: there is no registry and no session user
}

std::uint32_t lastError() {
  return g_lastError;
}

void initComApartment() {}  // no COM here; nothing in the native build uses it
