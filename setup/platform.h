#pragma once
// The system calls of the setup tool's portable code, behind plain functions over wide paths.
// The Windows build calls the system (platform_win.cpp); the native build, which only the tests
// use, has POSIX stand-ins (platform_std.cpp) whose error codes are errno values where Windows
// gives its own codes.
//
// Error convention as on Windows: a failing call leaves its code for lastError(); a succeeding
// one may leave it unchanged, so read it right after the failure it describes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

// Local wall-clock time, fields as the system reports them (month 1..12, day 1..31).
struct LocalTime {
  std::uint16_t year, month, day, hour, minute, second;
};

LocalTime readLocalTime();

// The runtime's wide-path fopen; null when the file cannot be opened.
FILE* openFile(const std::wstring& path, const wchar_t* mode);

// Appends what is left of an open file to text, read in 64 KiB chunks; false when a read fails
// before the end of the file, and then lastError() tells why.
bool readRest(FILE* file, std::string& text);

// True for the codes by which opening a file says that neither it nor its folder exists, as
// opposed to a file that is there but may not be read.
bool isMissingFileError(std::uint32_t code);

// Byte copy of a file, replacing an existing target file.
bool copyFileOver(const std::wstring& from, const std::wstring& to);

// Byte copy of a file to a name that must not exist yet; fails when anything is there.
bool copyFileNew(const std::wstring& from, const std::wstring& to);

// ---- Steps that another process can refuse for a moment.
// Windows refuses to open, rename, replace or delete a file while another process holds it
// without sharing that, and to rename a folder while any file in it is open. On a desktop such
// handles come and go by themselves: the virus scanner opens every file as soon as it is written,
// indexers, backup and sync clients open files too, and the editor reads its panel. So each step
// below tries again while it fails with such an error (isHeldError), after waits that grow from
// 10 ms to half a second, until kHeldWaitBudgetMs have been waited in all; then it fails with the
// last try's error, just as a single try would have. Any other error fails at once. A step that
// succeeds only after waiting logs one line, "waited N ms (T tries) to " and the step.
// The native stand-ins try once unless a test asks for more (platform_faults_std.h).

inline constexpr std::uint32_t kHeldWaitBudgetMs = 5000;

// True for the codes by which the system says that another process holds the path: a sharing
// or lock violation, or access denied, which is also what a file deleted while held returns until
// the holder lets go, and a folder not empty because such a file is still in it.
bool isHeldError(std::uint32_t code);

// Runs attempt, a step that leaves its code for lastError() when it fails, under the rule above;
// step names it in the log line ("move A to B"). On false, lastError() is the last try's code.
bool waitOutHolders(const std::wstring& step, const std::function<bool()>& attempt);

// openFile, waited out as above; for the files that others open too.
FILE* openFileWaiting(const std::wstring& path, const wchar_t* mode);

// Renames from to to in one step, replacing an existing file, and returns only once the move
// has reached the disk.
bool moveFileOver(const std::wstring& from, const std::wstring& to);

// Renames the folder (or file) from to to, which must not exist yet; the folder moves with
// everything inside it in one step. Fails when anything is at to, or when the system refuses to
// move from (Windows refuses while a handle to it is open without delete sharing).
bool moveToNewName(const std::wstring& from, const std::wstring& to);

// Deletes a file (not a folder).
bool deleteFile(const std::wstring& path);

// Removes path, a file or a folder with everything inside it; a link goes itself, never what it
// points at. Nothing at path is success. On false part of it may be gone already.
bool removeTree(const std::wstring& path);

// What the rule is made of, by platform: one try of each step above (held_wait.cpp waits them
// out), a plain sleep, and what a step may wait in all (kHeldWaitBudgetMs on Windows, nothing in
// the native build unless a test sets it).
bool tryMoveFileOver(const std::wstring& from, const std::wstring& to);
bool tryMoveToNewName(const std::wstring& from, const std::wstring& to);
bool tryDeleteFile(const std::wstring& path);
bool tryRemoveTree(const std::wstring& path);
void sleepMilliseconds(std::uint32_t milliseconds);
std::uint32_t heldWaitBudgetMs();

// False when the tests refuse this try of step, the refusal's code then left for lastError();
// only the native stand-ins can refuse (platform_faults_std.h), the Windows build never does.
bool testAllowsTry(const std::wstring& step);

// True when a file or folder exists at path (its attributes can be read).
bool pathExists(const std::wstring& path);

// True when a file, not a folder, exists at path.
bool fileExists(const std::wstring& path);

// Wide text and the standard library's paths meet here: on Windows a path is UTF-16 already, the
// native build goes through UTF-8. Neither direction throws.
std::filesystem::path toFsPath(const std::wstring& path);
std::wstring fromFsPath(const std::filesystem::path& path);

// The value of an environment variable of this process, whatever its length; empty when it is
// not set (or set to nothing).
std::wstring environmentValue(const wchar_t* name);

// text with "%NAME%" references replaced from this process's environment (unknown names stay as
// written). Results that do not fit 2048 characters with their terminator, the size the
// registry's expandable strings are read into, leave text unchanged, as does a failing call.
std::wstring expandEnvironment(const std::wstring& text);

// The calling thread's last system error code.
std::uint32_t lastError();

// Joins the calling thread to a single-threaded COM apartment; the result is not needed, since
// nothing here can do better when it fails, and the apartment lasts until the process exits.
void initComApartment();

// Owns an open FILE and closes it on every path; close() reports the result for the callers that
// need to know that the bytes were handed over.
struct OwnedFile {
  FILE* handle = nullptr;

  explicit OwnedFile(FILE* file) : handle(file) {}
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() {
    if (handle) std::fclose(handle);
  }
  bool close() {
    FILE* file = std::exchange(handle, nullptr);
    return file && std::fclose(file) == 0;
  }
};
