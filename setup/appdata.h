#pragma once
// The roaming AppData folder of the user at the desktop, which may not be the account the setup
// tool runs under (an elevated installer, or the local system account). Sources, first that
// gives a path wins:
//   1. the token of an explorer.exe in this process's own logon session;
//   2. the user logged on to that session: terminal-services session data, the account's SID,
//      the profile folder from ProfileList and the "AppData" entry of the user's User Shell
//      Folders, or profile\AppData\Roaming without one;
//   3. this process's own account.
// A path inside the local system account's profile ("\systemprofile\") is refused: the panel
// would land where no desktop user's editor looks. Paths come as Windows gives them, without a
// separator at the end; empty means no usable folder.
//
// The system is reached through DesktopUserQueries so that the order of the sources and their
// fallbacks can be followed with answers made up in tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "setup/processes.h"

struct SessionUser {
  std::wstring user;    // empty when the session has no user
  std::wstring domain;  // may be empty
};

struct DesktopUserQueries {
  std::uint32_t (*ownSession)();   // 0 when it cannot be found out
  void (*enableDebugPrivilege)();  // so elevated runs can open other users' processes
  std::optional<std::vector<RunningProcess>> (*listProcesses)();
  std::optional<std::uint32_t> (*sessionOfProcess)(std::uint32_t processId);
  // The roaming AppData of the account a process runs as; empty when its token cannot be had.
  std::wstring (*processAppData)(std::uint32_t processId);
  SessionUser (*sessionUser)(std::uint32_t session);
  std::wstring (*accountSid)(const std::wstring& account);      // "S-1-5-21-...", empty if unknown
  std::wstring (*profileFolder)(const std::wstring& sid);       // ProfileList's ProfileImagePath
  std::wstring (*shellFolderAppData)(const std::wstring& sid);  // User Shell Folders, unexpanded
  std::wstring (*expandEnvironment)(const std::wstring& text);
  std::wstring (*ownAppData)();  // this process's account
};

// The system's answers (the native build's stand-ins: no processes or sessions, and the APPDATA
// variable as the own account's folder).
const DesktopUserQueries& systemDesktopUserQueries();

// Source 2's registry reads, the same in every build: ProfileList's ProfileImagePath (expanded
// and unquoted as readHklmString does) and the User Shell Folders "AppData" value as stored.
std::wstring profileFolderOfSid(const std::wstring& sid);
std::wstring shellFolderAppDataOfSid(const std::wstring& sid);

// Tries the sources in order, logs the one that gave the path, refuses the system profile.
std::wstring resolveDesktopAppData(const DesktopUserQueries& system);
std::wstring resolveDesktopAppData();

// Source 1: the first explorer.exe of session whose token gives a folder.
std::wstring desktopShellAppData(const DesktopUserQueries& system, std::uint32_t session);

// Source 2: the folder of the user logged on to session, from the registry.
std::wstring sessionUserAppData(const DesktopUserQueries& system, std::uint32_t session);

// "domain\user", or the user alone without a domain.
std::wstring accountName(const SessionUser& sessionUser);

// The roaming folder from a User Shell Folders "AppData" value: its first "%userprofile%" (any
// case) becomes profile, and any "%" left is expanded from this process's environment; an empty
// value gives profile\AppData\Roaming.
std::wstring appDataFromShellFolder(std::wstring value, const std::wstring& profile,
                                    std::wstring (*expand)(const std::wstring&));

// Whether path lies in the local system account's profile.
bool isSystemProfilePath(const std::wstring& path);
