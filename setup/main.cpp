// Vellio.Setup: the console program an installer runs once per command. It reports only through
// its exit code and the log file; it writes nothing to the console.
#include "setup/entry.h"

int wmain(int argc, wchar_t** argv) {
  return runSetup(argc, argv);
}
