#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "setup/owned_handle_win.h"
#include "setup/processes.h"

namespace {

// Windows 10 1709 and later; looked up so that the program still starts on older systems.
using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE process, USHORT* processMachine,
                                              USHORT* nativeMachine);

}  // namespace

std::optional<std::vector<RunningProcess>> listProcesses() {
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return std::nullopt;
  std::vector<RunningProcess> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.handle, &entry); more;
       more = Process32NextW(snapshot.handle, &entry)) {
    processes.push_back({entry.th32ProcessID, entry.szExeFile});
  }
  return processes;
}

std::uint32_t currentProcessId() {
  return GetCurrentProcessId();
}

std::optional<std::uint32_t> sessionOfProcess(std::uint32_t processId) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(processId, &session)) return std::nullopt;
  return session;
}

std::uint16_t nativeMachine() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return 0;
  const auto isWow64Process2 = reinterpret_cast<IsWow64Process2Function>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")));
  if (!isWow64Process2) return 0;
  // The process machine is 0x014C for the 32-bit program under WOW64 and 0 (not emulated) for a
  // 64-bit one; only the native machine matters here.
  USHORT processMachine = 0;
  USHORT native = 0;
  if (!isWow64Process2(GetCurrentProcess(), &processMachine, &native)) return 0;
  return native;
}
