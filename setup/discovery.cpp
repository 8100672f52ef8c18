/*
 * Collects the paths where Photoshop.exe may be and turns those that exist into PhotoshopInstall
 * records. photoshopCandidates puts the App Paths value first, then each matching Uninstall
 * entry's InstallLocation, then matching folders under the program folder's Adobe folder.
 * findPhotoshopInstalls drops empty candidates and normalises the rest. It keeps only existing
 * paths not already found in another letter case, and reads and logs each one's version and
 * machine.
 */
#include "setup/discovery.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "setup/executable.h"
#include "setup/log.h"
#include "setup/paths.h"
#include "setup/platform.h"
#include "setup/registry.h"

namespace {

constexpr wchar_t kAppPathsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Photoshop.exe";
constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kExecutable[] = L"Photoshop.exe";

bool contains(const std::wstring& text, const wchar_t* part) {
  return text.find(part) != std::wstring::npos;
}

// An entry whose DisplayName matches but has no InstallLocation adds nothing.
void addUninstallCandidates(std::vector<std::wstring>& candidates) {
  for (const std::wstring& name : listHklmSubkeys(kUninstallKey)) {
    const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + name;
    if (!isPhotoshopDisplayName(readHklmString(entry, L"DisplayName"))) continue;
    const std::wstring location = readHklmString(entry, L"InstallLocation");
    if (!location.empty()) candidates.push_back(joinPath(location, kExecutable));
  }
}

void addProgramFolderCandidates(std::vector<std::wstring>& candidates) {
  // ProgramW6432 names the 64-bit program folder even in the 32-bit program, whose ProgramFiles
  // is the "(x86)" one; 32-bit Windows has only ProgramFiles.
  std::wstring programFolder = environmentValue(L"ProgramW6432");
  if (programFolder.empty()) programFolder = environmentValue(L"ProgramFiles");
  // With neither variable set, this source adds no candidates.
  if (programFolder.empty()) return;
  std::error_code error;  // the first error, a missing folder included, ends the listing
  for (std::filesystem::directory_iterator it(toFsPath(joinPath(programFolder, L"Adobe")), error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // The entry's type is not looked at: a plain file fails the existence test later.
    if (isPhotoshopFolderName(fromFsPath(it->path().filename()))) {
      candidates.push_back(joinPath(fromFsPath(it->path()), kExecutable));
    }
  }
}

// weakly_canonical resolves the part of the path that exists and removes "." and "..", so two
// spellings of one path end up the same. On error the candidate is kept as given and is still
// tested for existence.
std::wstring normalised(const std::wstring& candidate) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::weakly_canonical(toFsPath(candidate), error);
  return error ? candidate : fromFsPath(path);
}

}  // namespace

bool isPhotoshopDisplayName(const std::wstring& displayName) {
  const std::wstring name = lowerCase(displayName);
  // A plain substring test after lower-casing, so "Adobe Photoshop Lightroom" passes and "Adobe
  // Photo shop" does not.
  return contains(name, L"photoshop") && !contains(name, L"elements");
}

bool isPhotoshopFolderName(const std::wstring& folderName) {
  const std::wstring name = lowerCase(folderName);
  return name.starts_with(L"adobe photoshop") && !contains(name, L"elements");
}

bool containsInstallPath(const std::vector<PhotoshopInstall>& installs, const std::wstring& path) {
  return std::any_of(installs.begin(), installs.end(), [&path](const PhotoshopInstall& install) {
    return equalIgnoringCase(install.path, path);
  });
}

std::wstring foundInstallLine(const PhotoshopInstall& install) {
  char hex[16];  // "0x" and four digits; 16 bits never need more
  // %04X pads to at least four upper-case digits: 0x14C prints as "0x014C".
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(install.machine));
  const std::string_view machine = hex;
  // The hex text is ASCII, so widening each char gives the same text.
  return L"found Photoshop " + std::to_wstring(install.majorVersion) + L" machine " +
         std::wstring(machine.begin(), machine.end()) + L": " + install.path;
}

std::vector<std::wstring> photoshopCandidates() {
  std::vector<std::wstring> candidates{readHklmString(kAppPathsKey, nullptr)};
  addUninstallCandidates(candidates);
  addProgramFolderCandidates(candidates);
  return candidates;
}

std::vector<PhotoshopInstall> findPhotoshopInstalls() {
  std::vector<PhotoshopInstall> installs;
  for (const std::wstring& candidate : photoshopCandidates()) {
    if (candidate.empty()) continue;  // no App Paths entry
    const std::wstring path = normalised(candidate);
    // The first source to name a path wins; a later candidate with the same path in another letter
    // case is dropped.
    if (!pathExists(path) || containsInstallPath(installs, path)) continue;
    // Version and machine are read only for paths that exist and are not duplicates.
    installs.push_back({path, readProductMajorVersion(path), readPeMachine(path)});
    logLine(foundInstallLine(installs.back()));
  }
  return installs;
}
