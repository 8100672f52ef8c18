#pragma once
// Edit requests and the companion panel. When the host plays the filter with its dialog asked
// for, the run is an edit request: the panel, not this module, is where panes are edited. The
// panel counts as running when it has refreshed a file "alive.txt" somewhere below
//   %APPDATA%\Adobe\UXP\PluginsStorage
// (at most kPanelStorageMaxDepth folders down, on a path that contains kPanelPluginId) no earlier
// than kPanelAliveSlackSeconds before the host process was created. Otherwise the user is told
// to open the panel and the run ends.
//
// Times are seconds since 1970-01-01 00:00 UTC as doubles. Paths are compared as the platform's
// own (wide on Windows) strings, so no folder name can fail a conversion to narrow text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "filter/host_api.h"
#include "filter/pane_settings.h"

inline constexpr char kPanelPluginId[] = "com.quenlore.driftpane";
inline constexpr char kPanelAliveFileName[] = "alive.txt";
inline constexpr int kPanelStorageMaxDepth = 6;
inline constexpr double kPanelAliveSlackSeconds = 2;

inline constexpr char kEditRequestMessage[] =
    "To edit this glass, open the Vellio panel:\n\nPlugins  >  Vellio  >  Vellio\n\nWhile the "
    "panel is open (it can stay docked or collapsed), double-clicking Vellio on a layer takes you "
    "straight to that glass.";
inline constexpr char kMessageTitle[] = "Vellio";
inline constexpr unsigned kMessageStyle = 0x40;  // an OK button and the information icon

// Marks the run as an edit request when the host plays the event with its dialog asked for
// (playInfo plugInDialogDisplay), and clears the mark otherwise. On an edit request while the
// panel is not running it shows kEditRequestMessage and returns false: the run ends there.
bool checkEditRequest(const FilterRecord& host, PaneSettings& settings);

// The liveness test as the host process sees it: APPDATA, its creation time, the storage walk.
bool isPanelAlive();

// The decision behind isPanelAlive, given what the platform reports: without APPDATA, or without
// a creation time after 1970 (processCreation <= 0), the panel counts as running, since the test
// cannot be made; otherwise the storage walk decides.
bool panelAliveFor(const std::optional<std::filesystem::path>& appData, double processCreation);

// The storage walk: true at the first "alive.txt" (exact case; file or folder alike) at most
// kPanelStorageMaxDepth folders below `storage` whose path contains kPanelPluginId and whose
// last write is no earlier than processCreation - kPanelAliveSlackSeconds. A missing or
// unlistable storage folder, or a step of the walk that fails, gives false; folders whose listing
// is denied are passed over, and links to folders are not followed.
bool freshAliveFileBelow(const std::filesystem::path& storage, double processCreation);

// APPDATA's folder followed by Adobe, UXP and PluginsStorage.
std::filesystem::path panelStorageFolder(const std::filesystem::path& appData);

// A Windows file time (100-nanosecond ticks since 1601-01-01 UTC) in seconds since 1970.
double fileTimeToSeconds(std::uint64_t ticks);

// Each byte of a NUL-terminated text as the UTF-16 code unit of the same value: right for the
// ASCII texts this module shows.
std::wstring widenBytes(const char* text);

// Shows `text` (ASCII) to the user in a modal information box titled kMessageTitle, owned by the
// host's active window.
void showMessage(const char* text);
