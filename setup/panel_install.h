#pragma once
// Installing and removing the companion panel for the desktop user (A: that user's roaming
// AppData folder, see appdata.h):
//   A\Adobe\UXP\Plugins\External\<panel id>_<version>    the panel's files, one folder per version
//   A\Adobe\UXP\PluginsInfo\v1\PS.json                    the editor's UXP plug-in list
// Every entry of the External folder whose name starts with "<panel id>_" in any letter case
// belongs to the panel. An install copies the new version in and registers it before the other
// entries are removed; removal removes them all. Installing the version already there builds the
// new copy beside the old folder (<folder>.vellio-new) and swaps the two by renaming, the old one
// going to <folder>.vellio-old (or "-2", "-3" ...) until the removal after the registration: the
// old folder is never deleted while it is still the one in use. The commands' bodies themselves
// are declared in commands.h.

#include <filesystem>
#include <string>
#include <system_error>

// Exit codes of the two commands besides 0 (done).
inline constexpr int kExitNoAppData = 3;
inline constexpr int kExitPanelFiles = 4;  // External folder not made, or copy incomplete
inline constexpr int kExitPluginList = 5;  // PS.json not written

// A version that can safely become part of a folder name under the External folder and of the
// entry's path in PS.json: not empty, no path separator or drive colon, no character Windows
// forbids in file names (control characters and < > : " / \ | ? *), and not ending in a dot or a
// blank, which Windows drops from file names so the folder would not be the one PS.json names
// ("." and ".." fall under that too).
bool isSafePanelVersion(const std::wstring& version);

// Removes every entry of externalDir that belongs to the panel but the one named keep (compared in
// any letter case, as Windows names files), logging "removed " or "could not remove " with each
// path. A missing folder has nothing to remove.
void removePanelFolders(const std::wstring& externalDir, const std::wstring& keep = L"");

// Copies from (a folder with everything inside it, or a single file) to to, replacing files that
// are already there. On failure error tells why and a partial copy may remain; on success error
// is cleared.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to,
              std::error_code& error);

// The commands once the AppData folder is known (empty: exit 3 at once). version must be safe.
// An install that fails before its registration (exit 4, or 5 for a list it could not change)
// leaves the other versions' folders and PS.json as they were; exit 4 also leaves the folder of
// the version being installed as it was (when the old folder cannot be moved aside, or a leftover
// .vellio-new cannot be cleared), and a failed copy leaves no new folder behind. Should neither
// the new copy nor the old folder take the folder's name once the old one is aside, both stay
// under the names the log gives, and a later install starts afresh. An old folder moved aside
// that cannot be removed afterwards is logged and changes no exit code. Every refusal by another
// process holding a path is waited out for a while first (platform.h).
int installPanel(const std::wstring& appData, const std::wstring& sourceFolder,
                 const std::wstring& version);
int removePanel(const std::wstring& appData);
