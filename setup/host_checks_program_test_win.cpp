// "arch", "ps-check" and "ps-running" of the built program on a machine these tests set up in
// the Wine prefix: editor entries in the registry (App Paths, Uninstall), "Adobe Photoshop ..."
// folders in the 64-bit program folder, and fake Photoshop.exe files, read or run. Everything
// is taken away again before and after each test.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/utf.h"
#include "tests/support/setup_program_win.h"

namespace {

using Lines = std::vector<std::string>;

constexpr wchar_t kAppPaths[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Photoshop.exe";
constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kUninstallPrefix[] = L"VellioTest ";  // our entries' names
constexpr wchar_t kEditors[] = L"C:\\VellioEditors";    // installs outside the program folder

std::filesystem::path fake(const char* name) {
  return testProgramFolder() / "fake_photoshop" / (std::string(name) + ".exe");
}

std::wstring environment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length && length < 32768 ? std::wstring(value, length) : std::wstring();
}

// The folder the program lists for "Adobe Photoshop ..." folders: the 64-bit program folder,
// whichever width the program (and this test, built alike) has.
std::wstring programFolderAdobe() {
  std::wstring folder = environment(L"ProgramW6432");
  if (folder.empty()) folder = environment(L"ProgramFiles");
  return folder + L"\\Adobe";
}

// %ProgramFiles% as the program expands it: the program and this test have the same width, so
// they see the same value ("C:\Program Files (x86)" for 32-bit ones on 64-bit Windows).
std::wstring expandedProgramFiles() {
  return environment(L"ProgramFiles");
}

void writeValue(const std::wstring& key, const wchar_t* name, DWORD type, const std::wstring& text,
                REGSAM view = KEY_WOW64_64KEY) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | view,
                            nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(handle, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

void deleteKey(const std::wstring& key, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS | view, &handle) !=
      ERROR_SUCCESS) {
    return;
  }
  RegDeleteTreeW(handle, nullptr);
  RegCloseKey(handle);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), view, 0);
}

void patch(const std::filesystem::path& file, std::size_t at, std::uint32_t value, int width) {
  std::string bytes = readBytes(file).value();
  for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i) & 0xFF);
  writeBytes(file, bytes);
}

std::uint32_t peOffset(const std::filesystem::path& file) {
  const std::string bytes = readBytes(file).value();
  std::uint32_t offset = 0;
  for (int i = 3; i >= 0; --i) offset = offset << 8 | static_cast<unsigned char>(bytes.at(60 + i));
  return offset;
}

// Gives the executable at path another Machine field, as an arm64 build of it would have.
void setMachine(const std::wstring& path, std::uint16_t machine) {
  patch(toPath(path), peOffset(toPath(path)) + 4, machine, 2);
}

// Copies the fake into folder as Photoshop.exe and returns that file's path.
std::wstring install(const char* fakeName, const std::wstring& folder) {
  std::filesystem::create_directories(toPath(folder));
  const std::filesystem::path target = toPath(folder) / "Photoshop.exe";
  std::filesystem::copy_file(fake(fakeName), target,
                             std::filesystem::copy_options::overwrite_existing);
  return toWide(target);
}

void setAppPaths(const std::wstring& value, REGSAM view = KEY_WOW64_64KEY) {
  writeValue(kAppPaths, nullptr, REG_SZ, value, view);
}

void addUninstallEntry(const wchar_t* name, const wchar_t* displayName, DWORD locationType,
                       const std::wstring& location, REGSAM view = KEY_WOW64_64KEY) {
  const std::wstring key = std::wstring(kUninstall) + L"\\" + kUninstallPrefix + name;
  writeValue(key, L"DisplayName", REG_SZ, displayName, view);
  writeValue(key, L"InstallLocation", locationType, location, view);
}

// Every name these tests give a folder under the program folder's Adobe folder.
const wchar_t* const kAdobeFolderNames[] = {
    L"Adobe Photoshop 2025", L"Adobe Photoshop Elements 2024", L"Adobe Photoshop 2020",
    L"Adobe Photoshop 2019", L"Adobe Photoshop 2022"};

// The folder name (one of kAdobeFolderNames) under the program folder's Adobe folder; with a
// fake, the path of the Photoshop.exe put into it.
std::wstring adobeFolder(const wchar_t* name, const char* fakeName) {
  const std::wstring folder = programFolderAdobe() + L"\\" + name;
  return fakeName ? install(fakeName, folder) : folder;
}

// Takes away every entry, folder and file the tests may have made, in both registry views.
void cleanMachine() {
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    deleteKey(kAppPaths, view);
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstall, 0, KEY_READ | view, &uninstall) !=
        ERROR_SUCCESS) {
      continue;
    }
    std::vector<std::wstring> ours;
    wchar_t name[512];
    for (DWORD i = 0;; ++i) {
      DWORD length = 512;
      if (RegEnumKeyExW(uninstall, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
      if (std::wstring_view(name, length).starts_with(kUninstallPrefix)) ours.emplace_back(name);
    }
    RegCloseKey(uninstall);
    for (const std::wstring& n : ours) deleteKey(std::wstring(kUninstall) + L"\\" + n, view);
  }
  std::error_code ignored;
  std::filesystem::remove_all(toPath(kEditors), ignored);
  for (const wchar_t* name : kAdobeFolderNames) {
    std::filesystem::remove_all(toPath(adobeFolder(name, nullptr)), ignored);
  }
  std::filesystem::remove(toPath(programFolderAdobe()), ignored);  // only when left empty
}

struct HostChecks : SetupProgramTest {
  void SetUp() override { cleanMachine(); }
  void TearDown() override {
    cleanMachine();
    SetupProgramTest::TearDown();
  }
};

std::string found(int major, const char* machine, const std::wstring& path) {
  return "found Photoshop " + std::to_string(major) + " machine " + machine + ": " +
         wideToUtf8(path);
}

Lines concat(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

}  // namespace

TEST_F(HostChecks, ArchAndPsCheckOnInstalledEditors) {
  struct Case {
    const char* name;
    // Sets the machine up; returns the "found Photoshop" lines expected, in order.
    std::function<Lines()> arrange;
    DWORD arch;
    DWORD psCheck;
  };
  const std::wstring editors = kEditors;
  const Case cases[] = {
      {"nothing installed", [] { return Lines{}; }, 1, 3},
      {"App Paths in quotes",
       [&] {
         const std::wstring exe = install("x64_25", editors + L"\\ps25");
         setAppPaths(L"\"" + exe + L"\"");
         return Lines{found(25, "0x8664", exe)};
       },
       1, 0},
      {"only older versions, through Uninstall entries with and without a trailing backslash",
       [&] {
         const std::wstring ps22 =
             install("x64_22", expandedProgramFiles() + L"\\VellioEditors 22");
         const std::wstring ps21 = install("x64_21", editors + L"\\ps21");
         addUninstallEntry(L"A", L"Adobe Photoshop CC 2021", REG_EXPAND_SZ,
                           L"%ProgramFiles%\\VellioEditors 22\\");
         addUninstallEntry(L"B", L"Adobe Photoshop 2020", REG_SZ, editors + L"\\ps21");
         return Lines{found(22, "0x8664", ps22), found(21, "0x8664", ps21)};
       },
       1, 2},
      {"no version block",
       [&] {
         const std::wstring exe = install("x64_none", editors + L"\\psx");
         setAppPaths(exe);
         return Lines{found(0, "0x8664", exe)};
       },
       1, 0},
      {"arm64 only",
       [&] {
         const std::wstring exe = install("x64_25", editors + L"\\arm");
         setMachine(exe, 0xAA64);
         setAppPaths(exe);
         return Lines{found(25, "0xAA64", exe)};
       },
       2, 0},
      {"i386 only: the native machine decides",
       [&] {
         const std::wstring exe = adobeFolder(L"Adobe Photoshop 2025", "i386_24");
         return Lines{found(24, "0x014C", exe)};
       },
       1, 0},
      {"damaged PE headers are listed with machine 0 and passed over",
       [&] {
         const std::wstring zero = install("x64_25", editors + L"\\zero");
         patch(toPath(zero), 60, 0, 4);
         const std::wstring distant = install("x64_25", editors + L"\\far");
         patch(toPath(distant), 60, 0x100000, 4);
         // Without a version block: whether a version can be read past a damaged signature is
         // the system's business.
         const std::wstring sig = adobeFolder(L"Adobe Photoshop 2022", "x64_none");
         patch(toPath(sig), peOffset(toPath(sig)) + 2, 1, 1);  // "PE\1\0"
         setAppPaths(zero);
         addUninstallEntry(L"far", L"Adobe Photoshop 2023", REG_SZ, editors + L"\\far");
         return Lines{found(0, "0x0000", zero), found(0, "0x0000", distant),
                      found(0, "0x0000", sig)};
       },
       1, 0},
      {"one install reached twice, spelled differently: the App Paths spelling",
       [&] {
         const std::wstring exe = install("x64_22", editors + L"\\ps22");
         setAppPaths(editors + L"\\other\\..\\ps22\\Photoshop.exe");
         addUninstallEntry(L"same", L"Adobe Photoshop 2021", REG_SZ, L"c:\\VELLIOEDITORS\\PS22\\");
         return Lines{found(22, "0x8664", exe)};
       },
       1, 2},
      {"Elements skipped in the registry and in the program folder",
       [&] {
         install("x64_25", editors + L"\\elements");
         addUninstallEntry(L"elements", L"Adobe Photoshop Elements 2024", REG_SZ,
                           editors + L"\\elements");
         adobeFolder(L"Adobe Photoshop Elements 2024", "x64_25");
         const std::wstring ps21 = adobeFolder(L"Adobe Photoshop 2020", "x64_21");
         return Lines{found(21, "0x8664", ps21)};
       },
       1, 2},
      {"x64 24 and 25, then arm64 25: x64",
       [&] {
         const std::wstring ps24 = install("x64_24", editors + L"\\ps24");
         const std::wstring ps25 = install("x64_25", editors + L"\\ps25");
         const std::wstring arm = adobeFolder(L"Adobe Photoshop 2025", "x64_25");
         setMachine(arm, 0xAA64);
         setAppPaths(ps24);
         addUninstallEntry(L"25", L"Adobe Photoshop 2024", REG_SZ, editors + L"\\ps25");
         return Lines{found(24, "0x8664", ps24), found(25, "0x8664", ps25),
                      found(25, "0xAA64", arm)};
       },
       1, 0},
      // Only an Uninstall entry: Wine shares App Paths between the two views.
      {"entries of the 32-bit registry view are not searched",
       [&] {
         const std::wstring exe = install("x64_25", editors + L"\\ps25");
         addUninstallEntry(L"32", L"Adobe Photoshop 2024", REG_SZ, editors + L"\\ps25",
                           KEY_WOW64_32KEY);
         return Lines{};
       },
       1, 3},
      {"candidates that do not exist",
       [&] {
         setAppPaths(editors + L"\\missing\\Photoshop.exe");
         addUninstallEntry(L"gone", L"Adobe Photoshop 2024", REG_SZ, editors + L"\\gone");
         addUninstallEntry(L"empty", L"Adobe Photoshop 2024", REG_SZ, L"");
         const std::wstring plainFile = adobeFolder(L"Adobe Photoshop 2019", nullptr);
         std::filesystem::create_directories(toPath(plainFile).parent_path());
         writeBytes(toPath(plainFile), "not a folder");
         return Lines{};
       },
       1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanMachine();
    const Lines foundLines = c.arrange();
    if (HasFatalFailure()) return;
    const auto [arch, archLog] = runWithFreshLog({L"{log}", L"arch"});
    EXPECT_EQ(arch, c.arch);
    EXPECT_EQ(archLog, concat(foundLines, {c.arch == 2 ? "arch: arm64" : "arch: x64",
                                           "arch -> " + std::to_string(c.arch)}));
    const char* verdict = c.psCheck == 0   ? "ps-check: ok"
                          : c.psCheck == 2 ? "ps-check: only older versions"
                                           : "ps-check: none found";
    const auto [psCheck, psCheckLog] = runWithFreshLog({L"{log}", L"ps-check"});
    EXPECT_EQ(psCheck, c.psCheck);
    EXPECT_EQ(psCheckLog,
              concat(foundLines, {verdict, "ps-check -> " + std::to_string(c.psCheck)}));
  }
}

TEST_F(HostChecks, PsRunningWhileAFakeEditorRuns) {
  struct Case {
    const wchar_t* exeName;  // nothing: no fake runs
    DWORD code;
  };
  const Case cases[] = {
      {nullptr, 0},           {L"Photoshop.exe", 1},       {L"PHOTOSHOP.EXE", 1},
      {L"Photoshop2.exe", 0}, {L"PhotoshopHelper.exe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exeName ? wideToUtf8(c.exeName) : "none");
    std::optional<PipedChild> running;  // a fake editor, until its input is closed
    if (c.exeName) {
      const std::filesystem::path exe = scratch.path / "running" / toPath(c.exeName);
      std::filesystem::create_directories(exe.parent_path());
      std::filesystem::copy_file(fake("x64_none"), exe,
                                 std::filesystem::copy_options::overwrite_existing);
      running.emplace(toWide(exe));
      if (HasFailure()) return;
    }
    const auto [code, lines] = runWithFreshLog({L"{log}", L"ps-running"});
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(lines, (Lines{c.code ? "Photoshop is running" : "Photoshop is not running",
                            "ps-running -> " + std::to_string(c.code)}));
  }
}
