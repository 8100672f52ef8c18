#pragma once
// The setup tool's frame: argument check, command table, exception guard and final log line.
// Command line: log-file-path command-word [command arguments]. Words are exact and
// case-sensitive; arguments a command does not use are ignored.

// Exit codes of the frame itself; the commands' own codes lie below them.
inline constexpr int kExitUsage = 64;     // too few arguments, or no such command word
inline constexpr int kExitSoftware = 70;  // an exception escaped the command

// Runs the command that argv names and returns the process's exit code. argv[0] is the program.
int runSetup(int argc, const wchar_t* const* argv);
