/*
 * Reads the loaded module as the Windows loader holds it: the export directory by walking the
 * image headers in memory, exports and resources through the loader's own lookups, and the version
 * block from the module file named by pluginModulePath(). Every reader except readFileVersion
 * first checks pluginModule() and returns an empty result when nothing is loaded. Resource listing
 * passes one Listing through three nested enumeration callbacks, which share the current type and
 * name through it.
 */
#include <windows.h>

#include "tests/host/module_file.h"
#include "tests/host/plugin_module_win.h"

namespace {

// Copies each char into a wide unit unchanged; with narrow below it maps ASCII text both ways.
std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// Stops at the terminating zero and keeps each unit as a char.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

// Integer ids become "#" and their number, so 16000 becomes "#16000"; text ids are narrowed.
std::string refName(LPCWSTR ref) {
  if (IS_INTRESOURCE(ref)) {
    return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(ref));
  }
  return narrow(ref);
}

// A ResourceRef as the loader wants it; the wide text must outlive the call.
LPCWSTR asLoaderRef(const ResourceRef& ref, const std::wstring& text) {
  return ref.text.empty() ? MAKEINTRESOURCEW(ref.id) : text.c_str();
}

// The module handle is its load address, so the headers are read straight from memory.
const std::uint8_t* imageBase() {
  return reinterpret_cast<const std::uint8_t*>(pluginModule());
}

}  // namespace

ExportTable readExportTable() {
  ExportTable table;
  const std::uint8_t* base = imageBase();
  if (!base) return table;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // e_lfanew is the offset of the NT headers, which are read in their 64-bit layout.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // Without an export directory the table stays empty, as the header promises.
  if (entry.VirtualAddress == 0 || entry.Size == 0) return table;
  const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  table.moduleName = reinterpret_cast<const char*>(base + dir->Name);
  table.ordinalBase = dir->Base;
  table.functionCount = dir->NumberOfFunctions;
  // Every address in the directory is relative to the load address, so each is added to base.
  const auto* functions = reinterpret_cast<const DWORD*>(base + dir->AddressOfFunctions);
  const auto* names = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + dir->AddressOfNameOrdinals);
  for (DWORD i = 0; i < dir->NumberOfFunctions; ++i) table.functions.push_back(base + functions[i]);
  for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
    table.names.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    // The name-ordinal array holds indexes into the function array; adding Base turns them into
    // ordinals, so index 0 with base 1 is ordinal 1.
    table.nameOrdinals.push_back(dir->Base + ordinals[i]);
  }
  return table;
}

const void* exportByName(const char* name) {
  if (!pluginModule()) return nullptr;
  return reinterpret_cast<const void*>(GetProcAddress(pluginModule(), name));
}

const void* exportByOrdinal(std::uint16_t ordinal) {
  if (!pluginModule()) return nullptr;
  // The ordinal goes in place of the name as a pointer-sized integer, which GetProcAddress takes
  // as a lookup by ordinal.
  return reinterpret_cast<const void*>(GetProcAddress(
      pluginModule(), reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(ordinal))));
}

namespace {

// Shared by all three callbacks: onType and onName store the current type and name before the
// inner enumeration, and onLanguage reads them.
struct Listing {
  std::vector<ResourceEntry> entries;
  LPCWSTR type = nullptr;
  LPCWSTR name = nullptr;
};

BOOL CALLBACK onLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR context) {
  auto* listing = reinterpret_cast<Listing*>(context);
  // refName turns the type and name into strings at once, so entries keep no pointers from the
  // enumeration.
  listing->entries.push_back({refName(listing->type), refName(listing->name), language});
  // TRUE lets the enumeration go on.
  return TRUE;
}

BOOL CALLBACK onName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR context) {
  auto* listing = reinterpret_cast<Listing*>(context);
  listing->name = name;
  // The language callback gets the same context, so it finds this name and the current type in the
  // listing.
  EnumResourceLanguagesW(module, type, name, onLanguage, context);
  return TRUE;
}

BOOL CALLBACK onType(HMODULE module, LPWSTR type, LONG_PTR context) {
  auto* listing = reinterpret_cast<Listing*>(context);
  listing->type = type;
  EnumResourceNamesW(module, type, onName, context);
  return TRUE;
}

}  // namespace

std::vector<ResourceEntry> listResources() {
  Listing listing;
  if (pluginModule()) {
    // With nothing loaded the list stays empty.
    EnumResourceTypesW(pluginModule(), onType, reinterpret_cast<LONG_PTR>(&listing));
  }
  return listing.entries;
}

std::optional<std::vector<std::uint8_t>> readResource(const ResourceRef& type,
                                                      const ResourceRef& name,
                                                      std::uint16_t language) {
  if (!pluginModule()) return std::nullopt;
  // The wide texts live to the end of the function, outliving the FindResourceExW call as
  // asLoaderRef requires.
  const std::wstring typeText = widen(type.text);
  const std::wstring nameText = widen(name.text);
  HRSRC found = FindResourceExW(pluginModule(), asLoaderRef(type, typeText),
                                asLoaderRef(name, nameText), language);
  if (!found) return std::nullopt;
  HGLOBAL loadedData = LoadResource(pluginModule(), found);
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loadedData));
  // A failed LoadResource or LockResource leaves a null pointer, reported as no resource.
  if (!bytes) return std::nullopt;
  // Copies exactly SizeofResource bytes, so the result holds the resource and nothing beyond it.
  return std::vector<std::uint8_t>(bytes, bytes + SizeofResource(pluginModule(), found));
}

std::optional<FileVersion> readFileVersion(const std::string& table,
                                           const std::vector<std::string>& names) {
  const std::wstring path = pluginModulePath();
  DWORD ignored = 0;
  // A zero size means the file has no version block or cannot be read.
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;

  FileVersion version;
  void* value = nullptr;
  UINT length = 0;
  // The root query gives the fixed-info block; a shorter result is treated as no version block.
  if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  version.signature = fixed->dwSignature;
  version.structVersion = fixed->dwStrucVersion;
  version.fileVersionMS = fixed->dwFileVersionMS;
  version.fileVersionLS = fixed->dwFileVersionLS;
  version.productVersionMS = fixed->dwProductVersionMS;
  version.productVersionLS = fixed->dwProductVersionLS;
  version.flagsMask = fixed->dwFileFlagsMask;
  version.flags = fixed->dwFileFlags;
  version.os = fixed->dwFileOS;
  version.type = fixed->dwFileType;
  version.subtype = fixed->dwFileSubtype;
  version.dateMS = fixed->dwFileDateMS;
  version.dateLS = fixed->dwFileDateLS;

  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length)) {
    const auto* words = static_cast<const WORD*>(value);
    // The length is in bytes; each WORD is a language or a code page, so one pair gives two
    // entries.
    version.translation.assign(words, words + length / sizeof(WORD));
  }
  for (const std::string& name : names) {
    // For example \StringFileInfo\040904b0\CompanyName.
    const std::wstring query = L"\\StringFileInfo\\" + widen(table) + L"\\" + widen(name);
    if (VerQueryValueW(block.data(), query.c_str(), &value, &length)) {
      // Names without a value are skipped, so the result keeps the order of `names` minus the
      // missing ones.
      version.strings.emplace_back(name, narrow(static_cast<const wchar_t*>(value)));
    }
  }
  return version;
}
