/*
 * Natively the filter is linked in, so PluginMain is always available.
 */
#include "filter/plugin_main.h"
#include "tests/host/plugin_entry.h"

PluginEntryProc pluginEntry() {
  return PluginMain;
}

std::string pluginLoadError() {
  return {};
}

bool pluginCodeIsLinked() {
  return true;
}
