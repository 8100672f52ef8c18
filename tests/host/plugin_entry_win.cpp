/*
 * Loads Vellio.8bf from the test program's folder once, on the first pluginModule call, and keeps
 * it loaded until static destruction. pluginEntry and pluginLoadError both read that one load.
 */
#include <windows.h>

#include "tests/host/plugin_entry.h"
#include "tests/host/plugin_module_win.h"

namespace {

struct LoadedModule {
  HMODULE module = nullptr;
  DWORD error = 0;
  LoadedModule() {
    module = LoadLibraryW(pluginModulePath().c_str());
    if (!module) error = GetLastError();
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule() {
    if (module) FreeLibrary(module);
  }
};

const LoadedModule& loaded() {
  // A function-local static is constructed on the first call, so the library is loaded once and
  // its failure code is kept for every later report.
  static const LoadedModule instance;
  return instance;
}

}  // namespace

std::wstring pluginModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW truncates to fit and returns the buffer size when the path is too long, so
  // the buffer doubles until n is smaller.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"Vellio.8bf";
}

HMODULE pluginModule() {
  return loaded().module;
}

PluginEntryProc pluginEntry() {
  if (!pluginModule()) return nullptr;
  // GetProcAddress hands out a generic FARPROC; the export is PluginMain with this signature.
  return reinterpret_cast<PluginEntryProc>(
      reinterpret_cast<void*>(GetProcAddress(pluginModule(), "PluginMain")));
}

std::string pluginLoadError() {
  if (!pluginModule()) return "LoadLibraryW failed with error " + std::to_string(loaded().error);
  return pluginEntry() ? std::string() : "Vellio.8bf exports no PluginMain";
}

bool pluginCodeIsLinked() {
  return false;
}
