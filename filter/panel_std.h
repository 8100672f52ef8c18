#pragma once
// The native build's stand-in for the message box: showMessage records what the box would have
// been given, in order, for tests to read. There is no such sink on Windows.

#include <string>
#include <vector>

struct StandInMessage {
  std::wstring text;
  std::wstring title;
  unsigned style;
};

std::vector<StandInMessage>& standInMessages();
