#pragma once
// What the panel test reads of the host process, set and read the way the host's platform does:
// natively through the same stand-ins the module's native build uses, on Windows through the
// system (the runtime's environment, GetProcessTimes, SetFileTime).

#include <filesystem>
#include <optional>

#include "tests/support/temp_folder.h"

// APPDATA as the module would read it now, and setting it, or removing it (nullopt).
std::optional<std::filesystem::path> appDataSetting();
void setAppData(const std::optional<std::filesystem::path>& folder);

// Creation time of this process in seconds since 1970.
double hostProcessCreationSeconds();

// Sets the last-write time of a file or folder, in seconds since 1970 (whole 100-ns ticks on
// Windows); false when it cannot be set.
bool setLastWriteSeconds(const std::filesystem::path& entry, double seconds);
