#pragma once
// What the panel test asks of the platform. Defined in panel_win.cpp, and for the native build
// in panel_std.cpp, which stands in for Windows in tests.

#include <filesystem>
#include <optional>

// The value of the environment variable APPDATA, or nullopt when it is not set.
std::optional<std::filesystem::path> appDataFolder();

// Creation time of the current (host) process in seconds since 1970; 0 when it cannot be read.
double processCreationSeconds();

// Last-write time of a file or folder in seconds since 1970; 0 when it cannot be read.
double lastWriteSeconds(const std::filesystem::path& entry);
