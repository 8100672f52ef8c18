#pragma once
// The loaded module for the Windows-only parts of the test host.

#include <windows.h>

#include <string>

// Vellio.8bf beside the test program, loaded on first use and freed when the program ends; null
// when it cannot be loaded.
HMODULE pluginModule();
std::wstring pluginModulePath();
