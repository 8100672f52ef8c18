#pragma once
// The messages the module showed the user. Natively they come from the module's stand-in sink;
// on Windows the test host puts its own functions in place of the loaded module's imports of
// MessageBoxW and GetActiveWindow, so a test sees exactly what the module passed to the system
// and no box ever waits for a click.

#include <cstdint>
#include <string>
#include <vector>

struct ShownMessage {
  std::wstring text;
  std::wstring title;
  unsigned style = 0;
  std::uintptr_t owner = 0;
};

// The messages shown since the last call, in order.
std::vector<ShownMessage> takeShownMessages();

// The owner a message must be given: the window GetActiveWindow reports to the module (on
// Windows a stand-in handle of the test host's; natively 0, as there are no windows).
std::uintptr_t activeWindowOwner();
