// Holds one file or folder open as the editor holds its panel's files, for the setup tool's
// tests:  hold_open PATH
// The handle has read access and shares reading only, so while it is open the system refuses to
// write or delete the file, and to move a folder held this way. Once the handle is open the
// program writes one "+" to its standard output; it then keeps the handle until its standard
// input reaches its end (the test closes its end of the pipe) and exits 0. A path it cannot open
// ends it at once with 1, with nothing written.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  // Backup semantics: the only way to open a folder, and no change for a file.
  const HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  DWORD count = 0;
  if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "+", 1, &count, nullptr)) return 1;
  char ignored = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &ignored, 1, &count, nullptr) && count != 0) {
  }
  CloseHandle(held);
  return 0;
}
