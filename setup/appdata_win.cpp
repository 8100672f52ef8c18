#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include "setup/appdata.h"
#include "setup/owned_handle_win.h"
#include "setup/platform.h"

namespace {

// SECURITY_MAX_SID_SIZE: the longest SID there can be.
constexpr DWORD kSidBytes = 68;
// The account lookup's referenced domain; NetBIOS and DNS domain names fit in far less.
constexpr DWORD kDomainChars = 256;

// The roaming AppData of token's account (null: this process's own), whether or not the folder
// exists yet.
std::wstring roamingAppData(HANDLE token) {
  PWSTR path = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, token, &path);
  std::wstring folder = SUCCEEDED(result) && path ? path : L"";
  if (path) CoTaskMemFree(path);  // freed whatever the result, as the call may return one anyway
  return folder;
}

std::uint32_t ownSession() {
  return sessionOfProcess(currentProcessId()).value_or(0);
}

void enableDebugPrivilege() {
  // Lets an elevated run open the shell of another account; without it, only this account's
  // processes open. Every failure leaves the process as it was, and the privilege stays enabled
  // until the process ends.
  OwnedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                        &token.handle)) {
    return;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) return;
  AdjustTokenPrivileges(token.handle, FALSE, &privileges, 0, nullptr, nullptr);
}

std::wstring processAppData(std::uint32_t processId) {
  OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.handle) return {};
  OwnedHandle token;
  if (!OpenProcessToken(process.handle, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE,
                        &token.handle)) {
    return {};
  }
  return roamingAppData(token.handle);
}

std::wstring sessionText(std::uint32_t session, WTS_INFO_CLASS what) {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  std::wstring text;
  if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, &buffer, &bytes) &&
      buffer) {
    text = buffer;
  }
  if (buffer) WTSFreeMemory(buffer);
  return text;
}

SessionUser sessionUser(std::uint32_t session) {
  return {sessionText(session, WTSUserName), sessionText(session, WTSDomainName)};
}

std::wstring accountSid(const std::wstring& account) {
  // DWORD-aligned, as a SID is.
  DWORD sid[kSidBytes / sizeof(DWORD)];
  DWORD sidBytes = kSidBytes;
  wchar_t domain[kDomainChars];
  DWORD domainChars = kDomainChars;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, account.c_str(), sid, &sidBytes, domain, &domainChars, &use)) {
    return {};
  }
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text) || !text) return {};
  std::wstring result = text;
  LocalFree(text);
  return result;
}

std::wstring ownAppData() {
  return roamingAppData(nullptr);
}

const DesktopUserQueries kSystem{
    .ownSession = ownSession,
    .enableDebugPrivilege = enableDebugPrivilege,
    .listProcesses = listProcesses,
    .sessionOfProcess = sessionOfProcess,
    .processAppData = processAppData,
    .sessionUser = sessionUser,
    .accountSid = accountSid,
    .profileFolder = profileFolderOfSid,
    .shellFolderAppData = shellFolderAppDataOfSid,
    .expandEnvironment = expandEnvironment,
    .ownAppData = ownAppData,
};

}  // namespace

const DesktopUserQueries& systemDesktopUserQueries() {
  return kSystem;
}
