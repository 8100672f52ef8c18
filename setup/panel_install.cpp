#include "setup/panel_install.h"

#include <string_view>
#include <vector>

#include "setup/appdata.h"
#include "setup/commands.h"
#include "setup/entry.h"
#include "setup/log.h"
#include "setup/paths.h"
#include "setup/platform.h"
#include "setup/ps_json.h"
#include "setup/utf.h"

namespace {

std::wstring externalFolder(const std::wstring& appData) {
  return joinPath(appData, {L"Adobe", L"UXP", L"Plugins", L"External"});
}

std::wstring psJsonPath(const std::wstring& appData) {
  return joinPath(appData, {L"Adobe", L"UXP", L"PluginsInfo", L"v1", L"PS.json"});
}

bool belongsToPanel(const std::filesystem::path& entry) {
  static const std::wstring prefix = lowerCase(std::wstring(kPanelPluginId) + L"_");
  return lowerCase(fromFsPath(entry.filename())).starts_with(prefix);
}

// Error texts of the standard library are narrow and read as UTF-8.
std::wstring messageOf(const std::error_code& error) {
  return utf8ToWide(error.message());
}

// The code the last failing call of platform.h left, read before anything else (a log line
// included) can replace it.
std::error_code lastSystemError() {
  return std::error_code(static_cast<int>(lastError()), std::system_category());
}

// Removes path with everything in it and logs "removed " or "could not remove " with the path;
// false when something of it remains. Only the path is told: the entry is usually held open by
// the editor, which says it all.
bool removeLogged(const std::wstring& path) {
  const bool removed = removeTree(path);
  logLine((removed ? L"removed " : L"could not remove ") + path);
  return removed;
}

}  // namespace

bool isSafePanelVersion(const std::wstring& version) {
  if (version.empty()) return false;
  if (version.back() == L'.' || version.back() == L' ') return false;
  constexpr std::wstring_view kForbidden = L"<>:\"/\\|?*";
  for (const wchar_t c : version) {
    if (c < 0x20 || kForbidden.find(c) != std::wstring_view::npos) return false;
  }
  return true;
}

void removePanelFolders(const std::wstring& externalDir, const std::wstring& keep) {
  const std::wstring kept = lowerCase(keep);
  // Listed first and removed afterwards: removing while listing would disturb the listing.
  std::vector<std::filesystem::path> found;
  std::error_code error;  // the first error, a missing folder included, ends the listing
  for (std::filesystem::directory_iterator it(toFsPath(externalDir), error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (belongsToPanel(it->path()) &&
        (kept.empty() || lowerCase(fromFsPath(it->path().filename())) != kept)) {
      found.push_back(it->path());
    }
  }
  for (const std::filesystem::path& entry : found) removeLogged(fromFsPath(entry));
}

namespace {

void copyEntry(const std::filesystem::path& from, const std::filesystem::path& to,
               std::error_code& error) {
  const std::filesystem::file_status status = std::filesystem::status(from, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return;
  }
  if (error) return;
  if (std::filesystem::is_regular_file(status)) {
    if (!copyFileOver(fromFsPath(from), fromFsPath(to))) error = lastSystemError();
    return;
  }
  if (!std::filesystem::is_directory(status)) {
    error = std::make_error_code(std::errc::not_supported);  // a device, pipe or socket
    return;
  }
  std::filesystem::create_directory(to, error);  // an existing folder is no error
  if (error) return;
  for (std::filesystem::directory_iterator it(from, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    copyEntry(it->path(), to / it->path().filename(), error);
    if (error) return;
  }
}

}  // namespace

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to,
              std::error_code& error) {
  // Not std::filesystem::copy, nor its copy_file: the Windows runtime's versions take every
  // existing target for the source itself (their file ids are all 0) and refuse to overwrite
  // anything ("File exists"), so a panel folder that survived a removal in part could never be
  // filled again. Files go through the system's own copy instead.
  error.clear();
  copyEntry(from, to, error);
  if (!error) error.clear();  // success reads as the plain "no error", whatever call came last
}

namespace {

// Copies the panel's files to folder; on failure logs why, removes what was copied and returns
// false.
bool copyPanel(const std::wstring& sourceFolder, const std::wstring& folder) {
  std::error_code error;
  copyTree(toFsPath(sourceFolder), toFsPath(folder), error);
  if (!error && pathExists(joinPath(folder, L"manifest.json"))) return true;
  // Without a copy error this gives the text for "no error": the folder lacks its manifest.
  logLine(L"copying the panel to " + folder + L" failed: " + messageOf(error));
  removeTree(folder);  // a part that stays is the panel's, and goes with the next install
  return false;
}

// The first name beside installDir that nothing takes: ".vellio-old", then "-2", "-3" ... appended.
// An earlier one is still there when its removal failed (a file of it held open); it goes with the
// next sweep, as this one does.
std::wstring asideName(const std::wstring& installDir) {
  const std::wstring base = installDir + L".vellio-old";
  std::wstring name = base;
  for (unsigned n = 2; pathExists(name); ++n) name = base + L"-" + std::to_wstring(n);
  return name;
}

// Puts the complete copy staged in the place of the live folder installDir. The live folder is
// never deleted first, since a file of it held open would stop the removal half way and leave a
// panel neither old nor new: it is moved aside in one step, under a name with the panel's prefix
// so that the sweep after the registration removes it, and only then does the copy take its name.
// Each move waits out a holder for a while (platform.h), and a copy is removed only once a
// complete panel holds the live name: on a desktop a refusal is not rare, and the list goes on
// naming the folder. True when the new copy holds the name; on false the log tells why, and the
// old folder holds it again or, when neither can take it, both stay where the log names them.
bool replaceLiveFolder(const std::wstring& staged, const std::wstring& installDir) {
  const std::wstring aside = asideName(installDir);
  auto refused = [](const std::wstring& what) {
    // Read before the log line, which may set a code of its own.
    const std::error_code error = lastSystemError();
    logLine(L"could not move " + what + L": " + messageOf(error));
  };
  if (!moveToNewName(installDir, aside)) {
    // Windows refuses while the editor holds the folder or, on Windows itself, a file in it.
    refused(installDir + L" aside to " + aside);
    removeLogged(staged);
    return false;
  }
  if (moveToNewName(staged, installDir)) return true;
  // Something else took the name in the meantime, or holds the copy: the live folder goes back.
  refused(staged + L" to " + installDir);
  if (moveToNewName(aside, installDir)) {
    removeLogged(staged);
    return false;
  }
  refused(aside + L" back to " + installDir);
  // The old panel cannot go back, so the new one is the only one that may still take the name.
  if (moveToNewName(staged, installDir)) return true;
  refused(staged + L" to " + installDir);
  logLine(L"the old panel stays in " + aside + L", the new one in " + staged);
  return false;
}

}  // namespace

int installPanel(const std::wstring& appData, const std::wstring& sourceFolder,
                 const std::wstring& version) {
  if (appData.empty()) return kExitNoAppData;  // resolveDesktopAppData has said why
  const std::wstring external = externalFolder(appData);
  std::error_code error;
  std::filesystem::create_directories(toFsPath(external), error);
  if (error) {
    logLine(L"could not create " + external + L": " + messageOf(error));
    return kExitPanelFiles;
  }
  // The panel that works now stays untouched until the new one is complete and registered: a
  // failed copy leaves the old version's folder and PS.json as they were, not a list that names
  // a folder already gone.
  const std::wstring folderName = std::wstring(kPanelPluginId) + L"_" + version;
  const std::wstring installDir = joinPath(external, folderName);
  if (!pathExists(installDir)) {
    if (!copyPanel(sourceFolder, installDir)) return kExitPanelFiles;
  } else {
    // The same version again: the new files are made complete beside the old ones (under a name
    // with the panel's prefix, so a leftover goes with the next install) and then swapped in, so
    // the folder holds exactly the new files.
    const std::wstring staged = installDir + L".vellio-new";
    // A leftover that stays would mix its files into the new copy: nothing is changed then.
    if (pathExists(staged) && !removeLogged(staged)) return kExitPanelFiles;
    if (!copyPanel(sourceFolder, staged)) return kExitPanelFiles;
    if (!replaceLiveFolder(staged, installDir)) return kExitPanelFiles;
  }
  logLine(L"panel files in " + installDir);
  if (!updatePsJson(psJsonPath(appData), version)) return kExitPluginList;
  // Registered: only now may the other versions go, and the same version's old files with them.
  removePanelFolders(external, folderName);
  return 0;
}

int removePanel(const std::wstring& appData) {
  if (appData.empty()) return kExitNoAppData;
  removePanelFolders(externalFolder(appData));
  const std::wstring list = psJsonPath(appData);
  if (!pathExists(list)) return 0;  // nothing registered, and no list is made just to say so
  return updatePsJson(list, L"") ? 0 : kExitPluginList;
}

int runPanelInstall(const std::wstring& sourceFolder, const std::wstring& version) {
  // The version becomes part of a path under the External folder and of PS.json, and the program
  // may run elevated: an unsafe one is refused before anything is looked at or changed.
  if (!isSafePanelVersion(version)) {
    logLine(L"invalid panel version: " + version);
    return kExitUsage;
  }
  return installPanel(resolveDesktopAppData(), sourceFolder, version);
}

int runPanelRemove() {
  return removePanel(resolveDesktopAppData());
}
