// The desktop user's AppData sources and the other system queries on what the Wine prefix
// really holds: one user, logged on to the session the tests run in, with Wine's desktop shell.
// Every source is asked on its own here, since resolveDesktopAppData stops at the first.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "setup/appdata.h"
#include "setup/discovery.h"
#include "setup/log.h"
#include "setup/paths.h"
#include "setup/platform.h"
#include "setup/processes.h"
#include "setup/utf.h"
#include "tests/support/known_folder_win.h"
#include "tests/support/setup_desktop_shell_win.h"
#include "tests/support/setup_files.h"

// The shell's process must appear in listProcesses under explorer.exe. After that, each AppData
// source must give the same folder as thisAccountRoamingAppData, the folder of the account running
// the test.
TEST(SystemQueries, EverySourceFindsTheSessionUsersFolder) {
  // The shell must be up before it is looked for.
  const DWORD shell = desktopShellProcessId();
  // A nonzero id is needed to look the shell up in the process list below.
  ASSERT_NE(shell, 0u);
  const auto processes = listProcesses();
  ASSERT_TRUE(processes);
  const auto shellProcess =
      std::find_if(processes->begin(), processes->end(),
                   [shell](const RunningProcess& p) { return p.id == shell; });
  ASSERT_NE(shellProcess, processes->end());
  // Compared in lower case, so the casing of the executable name does not matter.
  EXPECT_EQ(lowerCase(shellProcess->exeName), L"explorer.exe");

  const DesktopUserQueries& system = systemDesktopUserQueries();
  const std::wstring expected = thisAccountRoamingAppData();
  ASSERT_FALSE(expected.empty());
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  // ownSession must agree with the system's answer, because the session queries below are asked
  // for this number.
  EXPECT_EQ(system.ownSession(), session);
  system.enableDebugPrivilege();

  // What each step of the session user's source reads, shown for the record.
  const SessionUser user = system.sessionUser(session);
  // Each step feeds the next: account name to SID, and SID to the profile folder and the User
  // Shell Folders AppData value. The chain is printed, so a failure below shows which step went
  // wrong.
  const std::wstring sid = system.accountSid(accountName(user));
  const std::wstring profile = system.profileFolder(sid);
  const std::wstring shellFolder = system.shellFolderAppData(sid);
  std::cout << "session " << session << ", user \"" << wideToUtf8(accountName(user)) << "\", SID "
            << wideToUtf8(sid) << ", profile " << wideToUtf8(profile)
            << ", User Shell Folders AppData \"" << wideToUtf8(shellFolder) << "\"\n";
  EXPECT_FALSE(user.user.empty());
  // S-1-5- is the prefix of SIDs issued by the NT authority, which covers local user accounts.
  EXPECT_TRUE(sid.starts_with(L"S-1-5-")) << wideToUtf8(sid);
  EXPECT_EQ(profile, environmentValue(L"USERPROFILE"));

  EXPECT_EQ(desktopShellAppData(system, session), expected);
  EXPECT_EQ(sessionUserAppData(system, session), expected);
  EXPECT_EQ(system.ownAppData(), expected);
  // A session number 1000 past ours is expected to have no shell, so that source must give an
  // empty string.
  EXPECT_EQ(desktopShellAppData(system, session + 1000), L"") << "no shell in another session";

  ScratchFolder scratch;
  // The log goes to a scratch file, so the single line from resolveDesktopAppData can be checked.
  g_logPath = scratch.file(L"setup.log");
  EXPECT_EQ(resolveDesktopAppData(), expected);
  EXPECT_EQ(logMessages(toPath(g_logPath)),
            std::vector<std::string>{"desktop user's AppData: " + wideToUtf8(expected)});
  // Cleared so that later code does not log into this test's scratch file.
  g_logPath.clear();
}

TEST(SystemQueries, ProcessesAndMachine) {
  const auto processes = listProcesses();
  ASSERT_TRUE(processes);
  wchar_t self[MAX_PATH];
  // The file name of this test binary must match the exeName that listProcesses gives for this
  // process id.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring selfName = toPath(self).filename().wstring();
  const auto me = std::find_if(processes->begin(), processes->end(), [](const RunningProcess& p) {
    return p.id == GetCurrentProcessId();
  });
  ASSERT_NE(me, processes->end());
  EXPECT_EQ(me->exeName, selfName);
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_EQ(sessionOfProcess(currentProcessId()), session);
  // An id this high is expected to belong to no process, so no session comes back.
  EXPECT_EQ(sessionOfProcess(0xFFFFFFF0u), std::nullopt) << "no such process";

  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  // Any native architecture other than ARM64 is expected to be reported as kMachineX64.
  const std::uint16_t expected =
      info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? kMachineArm64 : kMachineX64;
  EXPECT_EQ(nativeMachine(), expected);
}

TEST(SystemQueries, EnvironmentValuesOfAnyLength) {
  const std::wstring name = L"VELLIO_SETUP_TEST_" + std::to_wstring(GetCurrentProcessId());
  // Lengths 259, 260 and 300 sit on both sides of MAX_PATH (260), and 5000 is far past it.
  for (std::size_t length : {1u, 259u, 260u, 300u, 5000u}) {
    SCOPED_TRACE(length);
    const std::wstring value(length, L'v');
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), value.c_str()));
    EXPECT_EQ(environmentValue(name.c_str()), value);
  }
  // Passing null removes the variable, and a missing variable must read back as an empty string.
  SetEnvironmentVariableW(name.c_str(), nullptr);
  EXPECT_EQ(environmentValue(name.c_str()), L"");

  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), L"C:\\x"));
  const std::wstring reference = L"%" + name + L"%";
  struct Case {
    std::wstring text;
    std::wstring expanded;
  };
  // A reference to an unset variable is left as written. The last two cases expand to 2047 and
  // 2048 characters (2043 or 2044 letters plus the four of C:\x). The first is expanded, while the
  // second comes back unchanged, so 2047 is the longest expansion expected.
  const Case cases[] = {
      {reference + L"\\y", L"C:\\x\\y"},
      {L"%VELLIO_NOT_SET%\\" + reference, L"%VELLIO_NOT_SET%\\C:\\x"},
      {L"no reference", L"no reference"},
      {std::wstring(2043, L'a') + reference, std::wstring(2043, L'a') + L"C:\\x"},   // 2047
      {std::wstring(2044, L'a') + reference, std::wstring(2044, L'a') + reference},  // 2048
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(expandEnvironment(c.text), c.expanded);
  }
  // Removed again so the variable does not outlast the test in this process.
  SetEnvironmentVariableW(name.c_str(), nullptr);
}
