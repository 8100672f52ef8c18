#pragma once
// The module under test. Natively it is the filter code linked into the test program; in the
// Windows build it is the real Vellio.8bf, loaded with LoadLibraryW from the folder of the test
// program (which the build places beside the module) and entered through GetProcAddress.

#include <string>

#include "filter/host_api.h"

// PluginMain, or null when the module cannot be loaded (pluginLoadError says why).
PluginEntryProc pluginEntry();
std::string pluginLoadError();

// True when the module's code shares this program's runtime, so that a test can make the
// module's own allocations fail.
bool pluginCodeIsLinked();
