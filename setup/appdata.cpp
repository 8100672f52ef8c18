#include "setup/appdata.h"

#include "setup/log.h"
#include "setup/paths.h"
#include "setup/registry.h"

namespace {

constexpr std::wstring_view kUserProfileReference = L"%userprofile%";

}  // namespace

std::wstring profileFolderOfSid(const std::wstring& sid) {
  return readHklmString(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid,
                        L"ProfileImagePath");
}

std::wstring shellFolderAppDataOfSid(const std::wstring& sid) {
  return readHkuStringUnexpanded(
      sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
      L"AppData");
}

std::wstring accountName(const SessionUser& sessionUser) {
  if (sessionUser.domain.empty()) return sessionUser.user;
  return sessionUser.domain + L"\\" + sessionUser.user;
}

std::wstring appDataFromShellFolder(std::wstring value, const std::wstring& profile,
                                    std::wstring (*expand)(const std::wstring&)) {
  if (value.empty()) return joinPath(profile, {L"AppData", L"Roaming"});
  // Expanding "%userprofile%" from this process's environment would give the setup tool's own
  // profile, not the session user's; only the first is replaced, as the shell's own value holds
  // one at most.
  const std::size_t at = lowerCase(value).find(kUserProfileReference);
  if (at != std::wstring::npos) value.replace(at, kUserProfileReference.size(), profile);
  if (value.find(L'%') != std::wstring::npos) value = expand(value);
  return value;
}

bool isSystemProfilePath(const std::wstring& path) {
  return lowerCase(path).find(L"\\systemprofile\\") != std::wstring::npos;
}

std::wstring desktopShellAppData(const DesktopUserQueries& system, std::uint32_t session) {
  const std::optional<std::vector<RunningProcess>> processes = system.listProcesses();
  if (!processes) return {};
  for (const RunningProcess& process : *processes) {
    if (lowerCase(process.exeName) != L"explorer.exe") continue;
    if (system.sessionOfProcess(process.id) != session) continue;  // another user's desktop
    // A shell whose token is refused is passed over: the session may run a second one.
    std::wstring path = system.processAppData(process.id);
    if (!path.empty()) return path;
  }
  return {};
}

std::wstring sessionUserAppData(const DesktopUserQueries& system, std::uint32_t session) {
  const SessionUser user = system.sessionUser(session);
  if (user.user.empty()) return {};  // nobody logged on to the session
  const std::wstring sid = system.accountSid(accountName(user));
  if (sid.empty()) return {};
  const std::wstring profile = system.profileFolder(sid);
  if (profile.empty()) return {};
  return appDataFromShellFolder(system.shellFolderAppData(sid), profile, system.expandEnvironment);
}

std::wstring resolveDesktopAppData(const DesktopUserQueries& system) {
  const std::uint32_t session = system.ownSession();
  system.enableDebugPrivilege();
  std::wstring path = desktopShellAppData(system, session);
  if (!path.empty()) {
    logLine(L"desktop user's AppData: " + path);
  } else if (!(path = sessionUserAppData(system, session)).empty()) {
    logLine(L"session user's AppData: " + path);
  } else {
    path = system.ownAppData();
    logLine(L"no desktop shell found; using this account's AppData: " + path);
  }
  // Checked once, on the path chosen: a refused path does not lead on to a later source.
  if (isSystemProfilePath(path)) {
    logLine(L"that is the SYSTEM profile: skipped");
    return {};
  }
  return path;
}

std::wstring resolveDesktopAppData() {
  return resolveDesktopAppData(systemDesktopUserQueries());
}
