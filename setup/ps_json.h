#pragma once
// Registration of the companion panel in the editor's UXP plug-in list, PS.json (UTF-8, a JSON
// object whose member "plugins" is an array of plug-in entries).
//
// Everything but the panel's own entries is written back token for token; the new text goes to
// PS.json + ".vellio-tmp" and is moved over PS.json in one step, so a reader sees either the old
// or the new list. Before a write drops anything but the panel's entries (a non-empty file that
// cannot be read as an object, or a "plugins" that is not an array), the file is copied to the
// first free name of PS.json + ".vellio-backup", "-2", "-3" ..., unless a file of those names
// beside it holds the same bytes already, which the log line then names; when that copy fails the
// file is never replaced. A file that is there but cannot be opened or read is never replaced
// either.

#include <string>

inline constexpr wchar_t kPanelPluginId[] = L"com.quenlore.driftpane";
// Oldest editor version the panel runs in, written into its entry.
inline constexpr wchar_t kHostMinVersion[] = L"23.3.0";

// Registers the panel for version (replacing every entry of the panel by one new entry, last in
// the list), or unregisters it when version is empty (removing every entry). True when the list
// is as required afterwards; false when PS.json could not be read, or had to be written and was
// not, which leaves the old file as it was. Logs its outcome.
bool updatePsJson(const std::wstring& psJsonPath, const std::wstring& version);
