/*
 * Starts child processes for the setup tool's tests: the setup program itself with its output sent
 * to a file, and helper programs joined by pipes. Each command line quotes the program path and
 * every argument with quotedArgument, and each start goes through startProcess, which retries
 * Wine's transient failure. SetupProgramTest::run appends the program's output to the console
 * file, which TearDown expects to be empty in the end, and logLines and runWithFreshLog read the
 * log the program wrote. HeldOpen waits on a PipedChild's output for the helper's one-byte answer.
 */
#include "tests/support/setup_program_win.h"

#include <utility>

#include "setup/utf.h"

std::filesystem::path testProgramFolder() {
  // 32768 characters covers the longest path Windows allows. The string is then cut to the length
  // GetModuleFileNameW reports.
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return toPath(self).parent_path();
}

std::wstring setupProgramPath() {
  return toWide(testProgramFolder() / VELLIO_SETUP_PROGRAM);
}

std::wstring quotedArgument(const std::wstring& arg) {
  // An argument without blanks or quotes goes unchanged. An empty one still needs quotes to be
  // seen at all.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    // Counts a run of backslashes, since how they are written depends on what follows them.
    for (; i < arg.size() && arg[i] == L'\\'; ++i) ++backslashes;
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    // Before a quote, the run is doubled and one more backslash escapes the quote: x" becomes
    // "x\"". Elsewhere, backslashes are literal and stay single.
    out.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out += arg[i];
  }
  return out + L"\"";
}

DWORD startProcess(const std::wstring& program, std::wstring& commandLine, STARTUPINFOW& startup,
                   PROCESS_INFORMATION& started) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &started)) {
      return 0;
    }
    error = GetLastError();
    // Only ERROR_INTERNAL_ERROR is tried again, up to five attempts 200 ms apart. Any other error
    // returns at once.
    if (error != ERROR_INTERNAL_ERROR) break;
    Sleep(200);
  }
  return error;
}

PipedChild::PipedChild(const std::wstring& program, const std::vector<std::wstring>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inputRead = nullptr;
  HANDLE outputWrite = nullptr;
  // Both pipes are created with inheritable ends; the test's own ends are made non-inheritable
  // right after.
  if (!CreatePipe(&inputRead, &input.handle, &inherit, 0) ||
      !CreatePipe(&output.handle, &outputWrite, &inherit, 0)) {
    ADD_FAILURE() << "no pipe: error " << GetLastError();
    CloseHandle(inputRead);
    return;
  }
  // The program's ends are closed here once it has them, so its exit ends the output and only
  // the test's own ends stay; those are not inherited, by it or by any program started later.
  OwnedHandle childInput{inputRead};
  OwnedHandle childOutput{outputWrite};
  SetHandleInformation(input.handle, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output.handle, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  // Standard error shares the output pipe, so the reader sees both streams mixed.
  startup.hStdError = outputWrite;
  std::wstring commandLine = quotedArgument(program);
  for (const std::wstring& a : args) commandLine += L" " + quotedArgument(a);
  PROCESS_INFORMATION started{};
  if (const DWORD error = startProcess(program, commandLine, startup, started); error != 0) {
    ADD_FAILURE() << "cannot start " << wideToUtf8(program) << ": error " << error;
    return;
  }
  // Only the process handle is kept; the thread handle is not needed.
  CloseHandle(started.hThread);
  process.handle = started.hProcess;
}

PipedChild::~PipedChild() {
  // The input is closed first so the program sees its end and exits. Waiting before closing it
  // would hang on a program that reads until its input ends.
  if (input.valid()) CloseHandle(std::exchange(input.handle, nullptr));
  if (process.valid()) WaitForSingleObject(process.handle, INFINITE);
}

HeldOpen::HeldOpen(const std::wstring& path, const std::wstring& after, unsigned milliseconds)
    : holder(toWide(testProgramFolder() / "hold_open.exe"),
             after.empty()
                 ? std::vector<std::wstring>{path}
                 : std::vector<std::wstring>{path, after, std::to_wstring(milliseconds)}) {
  // The program says "+" once it holds the path; it ends without a word when it cannot.
  char said = 0;
  DWORD count = 0;
  // Because PipedChild's constructor closed the test's copy of the write end, this read fails
  // instead of blocking when the helper exits without a word, and held stays false.
  held = holder.process.valid() && ReadFile(holder.output.handle, &said, 1, &count, nullptr) &&
         count == 1 && said == '+';
}

DWORD SetupProgramTest::run(const std::vector<std::wstring>& args) {
  const std::wstring program = setupProgramPath();
  std::wstring commandLine = quotedArgument(program);
  // Only an argument exactly equal to {log} is replaced.
  for (const std::wstring& a : args) commandLine += L" " + quotedArgument(a == L"{log}" ? log : a);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The previous run's program may still hold its inherited handle for a moment after it has
  // been seen to exit (Wine closes it in its own time), so the file is shared for writing too.
  OwnedHandle output{CreateFileW(console.c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!output.valid()) {
    ADD_FAILURE() << "cannot open the console file: error " << GetLastError();
    // 0xFFFFFFFF marks a run that never started. It is also what remains when GetExitCodeProcess
    // fails.
    return 0xFFFFFFFF;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Every run in a test appends to the same console file, opened with OPEN_ALWAYS, so TearDown
  // sees output from any run. The handle was made inheritable for the child, and standard input
  // stays null.
  startup.hStdOutput = output.handle;
  startup.hStdError = output.handle;
  PROCESS_INFORMATION started{};
  const DWORD error = startProcess(program, commandLine, startup, started);
  if (error != 0) {
    ADD_FAILURE() << "cannot start the program: error " << error;
    return 0xFFFFFFFF;
  }
  OwnedHandle process{started.hProcess};
  OwnedHandle thread{started.hThread};
  // There is no timeout, so a program that never exits hangs the test.
  WaitForSingleObject(process.handle, INFINITE);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.handle, &code);
  return code;
}

std::optional<SetupProgramTest::Lines> SetupProgramTest::logLines() const {
  // Checking first keeps a missing log from being reported as a failure by logMessages.
  if (!std::filesystem::exists(toPath(log))) return std::nullopt;
  return logMessages(toPath(log));
}

std::pair<DWORD, SetupProgramTest::Lines> SetupProgramTest::runWithFreshLog(
    const std::vector<std::wstring>& args) {
  std::error_code ignored;
  // Removing the log first keeps an earlier run's log from being read as this run's. A missing
  // file is ignored, and no log after the run gives empty lines.
  std::filesystem::remove(toPath(log), ignored);
  const DWORD code = run(args);
  return {code, logLines().value_or(Lines{})};
}

void SetupProgramTest::TearDown() {
  const auto written = readBytes(toPath(console));
  // When nothing ran, there is no console file; it then reads as empty and passes.
  EXPECT_EQ(written.value_or(""), "") << "the program wrote to the console";
}
