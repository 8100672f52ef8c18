#pragma once
// The decisions behind the commands "arch", "ps-running" and "ps-check" (their bodies are
// declared in commands.h), kept apart from the system so they can be checked with plain lists.

#include <cstdint>
#include <string>
#include <vector>

#include "setup/discovery.h"
#include "setup/processes.h"

// The machine of the newest x86-64 or arm64 install (the first one found among equal versions;
// an unreadable version counts as 0), or 0 when there is none of those two machines.
std::uint16_t machineOfNewestInstall(const std::vector<PhotoshopInstall>& installs);

// What to install for when no install decides: arm64 only where Windows runs natively on arm64.
std::uint16_t machineWithoutInstall(std::uint16_t nativeMachine);

// A process of the editor: its executable named "photoshop.exe" in any letter case.
bool isPhotoshopProcess(const RunningProcess& process);

// "ps-check": 0 when some install is version 23 or later (the oldest the panel runs in) or of
// unknown version, 2 when all are older, 3 when there are none.
int psCheckCode(const std::vector<PhotoshopInstall>& installs);
