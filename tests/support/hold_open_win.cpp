// Holds one file or folder open as the editor holds its panel's files, for the setup tool's
// tests:  hold_open PATH [AFTER MILLISECONDS]
// The handle has read access and shares reading only, so while it is open the system refuses to
// write or delete the file, and to move a folder held this way. Once the handle is open the
// program writes one "+" to its standard output; it then keeps the handle until its standard
// input reaches its end (the test closes its end of the pipe) and exits 0. A path it cannot open
// ends it at once with 1, with nothing written.
// With AFTER and MILLISECONDS it lets go by itself that long after the path AFTER appears, as a
// virus scanner or an indexer lets go of a file a moment after it was written: AFTER is what the
// program under test makes just before the step that meets the handle, so that step is sure to
// meet it however slowly the program got there. It still runs until its input ends.
#include <windows.h>

#include <cwchar>

namespace {

// False once the test has closed its end of the input pipe.
bool inputOpen() {
  DWORD available = 0;
  return PeekNamedPipe(GetStdHandle(STD_INPUT_HANDLE), nullptr, 0, nullptr, &available, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 4) return 64;
  // Backup semantics: the only way to open a folder, and no change for a file.
  HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  DWORD count = 0;
  if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "+", 1, &count, nullptr)) return 1;
  if (argc == 4) {
    while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES && inputOpen()) Sleep(5);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    CloseHandle(held);
    held = nullptr;
  }
  char ignored = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &ignored, 1, &count, nullptr) && count != 0) {
  }
  if (held) CloseHandle(held);
  return 0;
}
