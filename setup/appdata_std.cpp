// Native stand-ins: no processes, sessions or accounts; the own account's folder is the APPDATA
// variable, as Windows sets it for a logged-on user, so tests can point it anywhere.
#include "setup/appdata.h"
#include "setup/platform.h"

namespace {

const DesktopUserQueries kStandIns{
    .ownSession = [] { return std::uint32_t{0}; },
    .enableDebugPrivilege = [] {},
    .listProcesses = listProcesses,
    .sessionOfProcess = sessionOfProcess,
    .processAppData = [](std::uint32_t) { return std::wstring(); },
    .sessionUser = [](std::uint32_t) { return SessionUser{}; },
    .accountSid = [](const std::wstring&) { return std::wstring(); },
    .profileFolder = profileFolderOfSid,
    .shellFolderAppData = shellFolderAppDataOfSid,
    .expandEnvironment = expandEnvironment,
    .ownAppData = [] { return environmentValue(L"APPDATA"); },
};

}  // namespace

const DesktopUserQueries& systemDesktopUserQueries() {
  return kStandIns;
}
