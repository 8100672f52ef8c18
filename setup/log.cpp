#include "setup/log.h"

#include <cstdio>

#include "setup/utf.h"

std::wstring g_logPath;

std::string formatLogLine(const LocalTime& time, const std::wstring& message) {
  // 40 bytes hold the 20 of the stamp with room for any 16-bit field values.
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  std::string line = stamp;
  line += wideToUtf8(message);
  line += "\r\n";
  return line;
}

void logLine(const std::wstring& message) {
  if (g_logPath.empty()) return;  // no log was asked for
  // Binary append: CR LF must not become CR CR LF, and every write lands at the end even when
  // another process appended in between.
  OwnedFile file(openFile(g_logPath, L"ab"));
  if (!file.handle) return;  // an unwritable log has no other channel to complain on
  const std::string line = formatLogLine(readLocalTime(), message);
  std::fwrite(line.data(), 1, line.size(), file.handle);
}
