#pragma once
// The desktop shell that the setup tool looks for first when it seeks the desktop user's AppData.
#include <windows.h>

// Starts the desktop shell if it does not run yet and returns its process id (0 when there is
// none). Wine starts its shell on demand: right after the prefix's first process it may not run
// yet, or still be ending, and then no explorer.exe answers. Asking for the desktop window
// starts it if need be and returns once the shell has made that window; it then stays while this
// process runs.
inline DWORD desktopShellProcessId() {
  DWORD shell = 0;
  GetWindowThreadProcessId(GetDesktopWindow(), &shell);
  return shell;
}
