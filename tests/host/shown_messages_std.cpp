/*
 * Natively drains the module's sink into ShownMessage records and empties it, owner always 0, as
 * there are no windows.
 */
#include "filter/panel_std.h"
#include "tests/host/shown_messages.h"

std::vector<ShownMessage> takeShownMessages() {
  std::vector<ShownMessage> shown;
  for (const StandInMessage& m : standInMessages()) shown.push_back({m.text, m.title, m.style, 0});
  standInMessages().clear();
  return shown;
}

std::uintptr_t activeWindowOwner() {
  return 0;
}
