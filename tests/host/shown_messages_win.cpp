/*
 * Catches the module's message boxes on Windows by rewriting its import address table.
 * replaceImport walks the module's import descriptors and points the named user32.dll entries at
 * the local messageBox and activeWindow. installed patches once, on its first call, and
 * g_installed makes that call during static initialisation. messageBox records each call in
 * captured() and returns IDOK without showing anything. takeShownMessages swaps that list out, so
 * each call returns only the messages recorded since the previous one.
 */
#include <windows.h>

#include <cstring>

#include "tests/host/plugin_module_win.h"
#include "tests/host/shown_messages.h"

namespace {

// Not a real window: only compared with the owner the module passes on.
const HWND kActiveWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5EED0));

std::vector<ShownMessage>& captured() {
  static std::vector<ShownMessage> messages;
  return messages;
}

HWND WINAPI activeWindow() {
  return kActiveWindow;
}

int WINAPI messageBox(HWND owner, LPCWSTR text, LPCWSTR title, UINT style) {
  // A null text or title is recorded as empty, so building the wstring never reads through a null
  // pointer.
  captured().push_back(
      {text ? text : L"", title ? title : L"", style, reinterpret_cast<std::uintptr_t>(owner)});
  return IDOK;
}

// Points the module's import slot of dll!function at the replacement; false when the module
// does not import it by name.
bool replaceImport(HMODULE module, const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    // DLL names in the table can differ in case from the one asked for, so they compare
    // case-insensitively.
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    // OriginalFirstThunk keeps the imported names while FirstThunk holds the bound addresses, and
    // the two arrays advance in step.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // Entries imported by ordinal have no name to compare, so they are skipped.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      // The import table can be read-only once loaded, so the slot is made writable for the store
      // and its old protection is restored.
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return true;
    }
  }
  return false;
}

bool installed() {
  static const bool done = pluginModule() &&
                           replaceImport(pluginModule(), "user32.dll", "MessageBoxW",
                                         reinterpret_cast<void*>(&messageBox)) &&
                           replaceImport(pluginModule(), "user32.dll", "GetActiveWindow",
                                         reinterpret_cast<void*>(&activeWindow));
  return done;
}

// Installed before any test can make the module show a message.
const bool g_installed = installed();

}  // namespace

std::vector<ShownMessage> takeShownMessages() {
  // If patching failed, one explanatory message is returned, so any check against the expected
  // messages fails with a readable reason.
  if (!installed()) return {{L"the module's message box imports could not be replaced", L"", 0, 0}};
  std::vector<ShownMessage> shown;
  shown.swap(captured());
  return shown;
}

std::uintptr_t activeWindowOwner() {
  return reinterpret_cast<std::uintptr_t>(kActiveWindow);
}
