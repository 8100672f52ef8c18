#pragma once
// The setup tool's only report channel besides its exit code: lines appended to the log file
// named on the command line. A line is the local time as "YYYY-MM-DD hh:mm:ss ", the message in
// UTF-8 and CR LF; the file has no byte-order mark. The file is opened and closed for every line,
// so no handle is held between lines and a line is on disk once logLine returns, and the line
// goes over in one write, so processes appending to the same file never split each other's lines.

#include <string>

#include "setup/platform.h"

// Set once by the entry point from the first argument; empty means no log.
extern std::wstring g_logPath;

// Appends one line. Writes nothing when g_logPath is empty or cannot be opened: there is no
// other channel to report that on.
void logLine(const std::wstring& message);

// The bytes of one line: timestamp, UTF-8 message, CR LF.
std::string formatLogLine(const LocalTime& time, const std::wstring& message);
