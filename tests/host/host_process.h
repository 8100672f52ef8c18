#pragma once
// What the panel test reads of the host process, set and read the way the host's platform does:
// natively through the same stand-ins the module's native build uses, on Windows through the
// system (the runtime's environment, GetProcessTimes, SetFileTime).

#include <filesystem>
#include <optional>

// APPDATA as the module would read it now, and setting it, or removing it (nullopt).
std::optional<std::filesystem::path> appDataSetting();
void setAppData(const std::optional<std::filesystem::path>& folder);

// Creation time of this process in seconds since 1970.
double hostProcessCreationSeconds();

// Sets the last-write time of a file or folder, in seconds since 1970 (whole 100-ns ticks on
// Windows); false when it cannot be set.
bool setLastWriteSeconds(const std::filesystem::path& entry, double seconds);

// A fresh, empty folder below the system's temporary folder, removed with everything in it when
// this goes out of scope.
struct TempFolder {
  std::filesystem::path path;
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
};
