#pragma once
// This test process's account's roaming AppData as the shell gives it, to compare the setup
// tool's answers with.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

inline std::wstring thisAccountRoamingAppData() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(
          SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &path))) {
    folder = path;
  }
  CoTaskMemFree(path);
  return folder;
}
