#pragma once
// What the Windows loader sees of the built module: its export directory, its resources and its
// version block, read from the module loaded beside the test program (plugin_entry.h). Only the
// Windows build has a module file; these readers exist there alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ExportTable {
  std::string moduleName;  // the name the export directory gives the module
  std::uint32_t ordinalBase = 0;
  std::uint32_t functionCount = 0;
  std::vector<std::string> names;           // in the directory's order
  std::vector<std::uint32_t> nameOrdinals;  // ordinal of each name (base + index)
  std::vector<const void*> functions;       // address of each function, by index
};

// Empty when the module is not loaded or has no export directory.
ExportTable readExportTable();
// GetProcAddress by name and by ordinal.
const void* exportByName(const char* name);
const void* exportByOrdinal(std::uint16_t ordinal);

// A resource type or name: a number, or a text when `text` is not empty.
struct ResourceRef {
  std::uint16_t id = 0;
  std::string text;
};

struct ResourceEntry {
  std::string type;  // the text, or "#" and the number
  std::string name;
  std::uint16_t language = 0;
  friend bool operator==(const ResourceEntry&, const ResourceEntry&) = default;
};

// Every resource of the module, in the loader's enumeration order.
std::vector<ResourceEntry> listResources();
// The bytes of one resource in one language; nullopt when there is none.
std::optional<std::vector<std::uint8_t>> readResource(const ResourceRef& type,
                                                      const ResourceRef& name,
                                                      std::uint16_t language);

struct FileVersion {
  std::uint32_t signature = 0, structVersion = 0;
  std::uint32_t fileVersionMS = 0, fileVersionLS = 0, productVersionMS = 0, productVersionLS = 0;
  std::uint32_t flagsMask = 0, flags = 0, os = 0, type = 0, subtype = 0, dateMS = 0, dateLS = 0;
  std::vector<std::uint16_t> translation;                    // language, code page pairs
  std::vector<std::pair<std::string, std::string>> strings;  // asked-for names and their values
};

// Through GetFileVersionInfoW and VerQueryValueW on the module file; the strings are looked up in
// the given string table ("040904b0") by the given names; a missing one is left out. nullopt when
// the file has no version block.
std::optional<FileVersion> readFileVersion(const std::string& table,
                                           const std::vector<std::string>& names);
