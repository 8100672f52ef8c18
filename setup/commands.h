#pragma once
// The bodies of the setup tool's five commands, each returning its exit code (0 to 5, and 64 for
// a panel version that is unsafe as a folder name); the frame (entry.h) checks the argument count
// before it calls them. "arch", "ps-running" and "ps-check" live in host_checks.cpp, the panel's
// two in panel_install.cpp.

#include <string>

int runArch();       // "arch": 1 install for x64, 2 install for arm64
int runPsRunning();  // "ps-running": 0 not running, 1 running
int runPsCheck();    // "ps-check": 0 usable editor installed, 2 only older ones, 3 none
// "panel-install": 0, 3, 4, 5, or 64 for an unsafe version
int runPanelInstall(const std::wstring& sourceFolder, const std::wstring& version);
int runPanelRemove();  // "panel-remove": 0, 3, 5
