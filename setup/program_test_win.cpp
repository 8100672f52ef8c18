// The built program, started as an installer starts it: a fresh process with a command line,
// judged by its exit code, its log file and its silence on the console.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/setup_files.h"

namespace {

using Lines = std::vector<std::string>;

struct OwnedHandle {
  HANDLE handle;
  explicit OwnedHandle(HANDLE owned) : handle(owned) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// The program lies next to this test.
std::wstring programPath() {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return toWide(toPath(self).parent_path() / VELLIO_SETUP_PROGRAM);
}

// One argument as the runtime's command-line parser reads it back: quoted when empty or holding
// blanks or quotes, backslashes doubled where a quote follows them.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    for (; i < arg.size() && arg[i] == L'\\'; ++i) ++backslashes;
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    out.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out += arg[i];
  }
  return out + L"\"";
}

struct ProgramTest : testing::Test {
  ScratchFolder scratch;
  std::wstring log = scratch.file(L"setup.log");
  std::wstring console = scratch.file(L"console.txt");

  // Runs the program with args ("{log}" stands for the log path) and its standard output and
  // error going to one file, and returns its exit code.
  DWORD run(const std::vector<std::wstring>& args) {
    const std::wstring program = programPath();
    std::wstring commandLine = quoted(program);
    for (const std::wstring& a : args) commandLine += L" " + quoted(a == L"{log}" ? log : a);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    OwnedHandle output{CreateFileW(console.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, &inherit,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (output.handle == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot open the console file";
      return 0xFFFFFFFF;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.handle;
    startup.hStdError = output.handle;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &started)) {
      ADD_FAILURE() << "cannot start the program: error " << GetLastError();
      return 0xFFFFFFFF;
    }
    OwnedHandle process{started.hProcess};
    OwnedHandle thread{started.hThread};
    WaitForSingleObject(process.handle, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.handle, &code);
    return code;
  }

  std::optional<Lines> logLines() const {
    if (!std::filesystem::exists(toPath(log))) return std::nullopt;
    return logMessages(toPath(log));
  }

  void TearDown() override {
    const auto written = readBytes(toPath(console));
    EXPECT_EQ(written.value_or(""), "") << "the program wrote to the console";
  }
};

BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

}  // namespace

TEST_F(ProgramTest, UsageErrors) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    std::optional<Lines> log;  // none: no log file
  };
  const Case cases[] = {
      {"no arguments", {}, std::nullopt},
      {"only a log path", {L"{log}"}, std::nullopt},
      {"unknown word", {L"{log}", L"remove"}, Lines{"remove -> 64"}},
      {"upper-case first letter", {L"{log}", L"Arch"}, Lines{"Arch -> 64"}},
      {"all capitals", {L"{log}", L"PANEL-REMOVE"}, Lines{"PANEL-REMOVE -> 64"}},
      {"word with a blank and a quote", {L"{log}", L"ps \"check"}, Lines{"ps \"check -> 64"}},
      {"non-ASCII word", {L"{log}", L"\u00e4rch \u0416"}, Lines{"\xC3\xA4rch \xD0\x96 -> 64"}},
      {"panel-install with only a source folder",
       {L"{log}", L"panel-install", L"C:\\panel"},
       Lines{"panel-install -> 64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(toPath(log));
    EXPECT_EQ(run(c.args), 64u);
    EXPECT_EQ(logLines(), c.log);
  }
}

TEST_F(ProgramTest, RunsAppendToOneLogInOrder) {
  const DWORD code = run({L"{log}", L"ps-running"});
  EXPECT_EQ(run({L"{log}", L"second"}), 64u);
  const std::optional<Lines> lines = logLines();
  ASSERT_TRUE(lines);
  ASSERT_GE(lines->size(), 2u);
  EXPECT_EQ(lines->at(lines->size() - 2), "ps-running -> " + std::to_string(code));
  EXPECT_EQ(lines->back(), "second -> 64");
}

// An empty log path silences the log; the command still runs and answers as it would with one.
TEST_F(ProgramTest, EmptyLogPathLogsNothing) {
  const DWORD withLog = run({L"{log}", L"ps-running"});
  EXPECT_EQ(run({L"", L"ps-running"}), withLog);
  EXPECT_EQ(run({L"", L"nope"}), 64u);
}

TEST_F(ProgramTest, LogPathsOutsideTheCodePageAndInMissingFolders) {
  log = scratch.file(L"j\u00e9g\u00e9 \u0416 \U0001F600.log");
  EXPECT_EQ(run({L"{log}", L"nope"}), 64u);
  EXPECT_EQ(logLines(), Lines{"nope -> 64"});

  log = scratch.file(L"missing/setup.log");
  EXPECT_EQ(run({L"{log}", L"nope"}), 64u);
  EXPECT_FALSE(std::filesystem::exists(scratch.path / "missing"));
}

TEST_F(ProgramTest, ManifestIsEmbedded) {
  HMODULE image = LoadLibraryExW(programPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << GetLastError();
  int manifests = 0;
  EnumResourceNamesW(image, MAKEINTRESOURCEW(24), countName,
                     reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
  ASSERT_NE(data, nullptr);
  const std::string manifest(data, SizeofResource(image, found));
  for (const char* expected :
       {"level=\"asInvoker\"", "uiAccess=\"false\"",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", ">true</longPathAware>"}) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
  }
  FreeLibrary(image);
}
