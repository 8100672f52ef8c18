#include "filter/panel.h"

#include <string_view>
#include <system_error>

#include "filter/host_procs.h"
#include "filter/panel_platform.h"

namespace {

// The platform's own form of an ASCII text, for comparisons with paths in their native form.
std::filesystem::path::string_type nativeText(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

}  // namespace

bool checkEditRequest(const FilterRecord& host, PaneSettings& settings) {
  const PIDescriptorParameters* params = knownDescriptorParameters(host);
  settings.editRequested = params && params->playInfo == plugInDialogDisplay;
  if (settings.editRequested && !isPanelAlive()) {
    showMessage(kEditRequestMessage);
    return false;
  }
  return true;
}

bool isPanelAlive() {
  return panelAliveFor(appDataFolder(), processCreationSeconds());
}

bool panelAliveFor(const std::optional<std::filesystem::path>& appData, double processCreation) {
  // When the test cannot be made, an edit request goes ahead rather than stand in the user's way.
  if (!appData) return true;
  if (!(processCreation > 0)) return true;
  return freshAliveFileBelow(panelStorageFolder(*appData), processCreation);
}

std::filesystem::path panelStorageFolder(const std::filesystem::path& appData) {
  return appData / "Adobe" / "UXP" / "PluginsStorage";
}

bool freshAliveFileBelow(const std::filesystem::path& storage, double processCreation) {
  namespace fs = std::filesystem;
  // Compared in the paths' native form: turning a candidate's path into narrow text could fail
  // for a folder named outside the ANSI code page, and one such folder anywhere must not make
  // every edit request fail.
  const fs::path::string_type aliveName = nativeText(kPanelAliveFileName);
  const fs::path::string_type pluginId = nativeText(kPanelPluginId);
  const double freshFrom = processCreation - kPanelAliveSlackSeconds;

  std::error_code ec;
  fs::recursive_directory_iterator it(storage, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Depth d has d folders between the storage folder and the entry: examine 0 to 6.
    if (it.depth() > kPanelStorageMaxDepth) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path& path = it->path();
    if (path.filename().native() != aliveName) continue;
    if (path.native().find(pluginId) == fs::path::string_type::npos) continue;
    if (lastWriteSeconds(path) >= freshFrom) return true;
  }
  return false;
}

double fileTimeToSeconds(std::uint64_t ticks) {
  // 100-ns ticks; 11644473600 s lie between 1601-01-01 and 1970-01-01.
  return static_cast<double>(ticks) / 10000000.0 - 11644473600.0;
}

std::wstring widenBytes(const char* text) {
  std::wstring wide;
  for (; *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}
