#pragma once
// The running processes as a snapshot sees them, the logon session each belongs to, and the
// machine Windows itself runs on. The native build stands in with an empty process list and an
// unknown machine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RunningProcess {
  std::uint32_t id;
  std::wstring exeName;  // the executable's file name, as the snapshot spells it
};

// Every process of the machine at one moment; nothing when no snapshot can be taken.
std::optional<std::vector<RunningProcess>> listProcesses();

std::uint32_t currentProcessId();

// The Windows logon session of a process; nothing when it cannot be found out.
std::optional<std::uint32_t> sessionOfProcess(std::uint32_t processId);

// The native machine (0x8664 x86-64, 0xAA64 arm64) as IsWow64Process2 reports it, 0 when that
// function is missing (before Windows 10 1709) or fails. It answers the same in the 32-bit
// program and in a 64-bit one: only the process's own machine differs between them.
std::uint16_t nativeMachine();
