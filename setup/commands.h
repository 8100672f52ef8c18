#pragma once
// The bodies of the setup tool's five commands, each returning its exit code (0 to 5); the frame
// (entry.h) checks the argument count before it calls them.

#include <string>

int runArch();       // "arch": 1 install for x64, 2 install for arm64
int runPsRunning();  // "ps-running": 0 not running, 1 running
int runPsCheck();    // "ps-check": 0 usable editor installed, 2 only older ones, 3 none
int runPanelInstall(const std::wstring& sourceFolder, const std::wstring& version);  // 0, 3, 4, 5
int runPanelRemove();  // "panel-remove": 0, 3, 5
