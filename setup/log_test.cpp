/*
 * Checks the exact bytes of a log line and how lines reach the file. The table test calls
 * formatLogLine with fixed times, so no clock is read. The LogFile tests point the global
 * g_logPath at a file in a scratch folder, call logLine and read the file back through the shared
 * test helpers. The fixture clears g_logPath afterwards, because a global left set would still
 * name this test's file for whatever runs next.
 */
#include "setup/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/setup_files.h"

TEST(Log, LineIsTimestampUtf8MessageAndCrLf) {
  struct Case {
    const char* name;
    LocalTime time;
    std::wstring message;
    std::string line;
  };
  // The third case shows the %04d padding: year 987 comes out as 0987, and an empty message still
  // leaves the blank after the stamp.
  const Case cases[] = {
      {"fields are zero-padded", {2024, 3, 7, 9, 5, 2}, L"x", "2024-03-07 09:05:02 x\r\n"},
      {"largest fields", {2099, 12, 31, 23, 59, 59}, L"ok", "2099-12-31 23:59:59 ok\r\n"},
      {"short year keeps four digits", {987, 1, 1, 0, 0, 0}, L"", "0987-01-01 00:00:00 \r\n"},
      {"outside the BMP: four bytes",
       {2024, 1, 2, 3, 4, 5},
       L"\U0001F600",
       "2024-01-02 03:04:05 \xF0\x9F\x98\x80\r\n"},
      {"unpaired surrogate: U+FFFD",
       {2024, 1, 2, 3, 4, 5},
       std::wstring(1, static_cast<wchar_t>(0xD800)),
       "2024-01-02 03:04:05 \xEF\xBF\xBD\r\n"},
      {"NUL inside is written",
       {2024, 1, 2, 3, 4, 5},
       std::wstring(L"a\0b", 3),
       std::string("2024-01-02 03:04:05 a\0b\r\n", 25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatLogLine(c.time, c.message), c.line);
  }
}

namespace {

struct LogFile : testing::Test {
  ScratchFolder scratch;
  ~LogFile() override { g_logPath.clear(); }
};

}  // namespace

TEST_F(LogFile, LinesAreAppendedBehindWhatIsThere) {
  const std::wstring log = scratch.file(L"setup.log");
  writeBytes(toPath(log), "2020-01-01 00:00:00 earlier run\r\n");
  g_logPath = log;
  logLine(L"first");
  logLine(L"second \u00e9");
  EXPECT_EQ(logMessages(toPath(log)),
            (std::vector<std::string>{"earlier run", "first", "second \xC3\xA9"}));
}

TEST_F(LogFile, AFreshLogHasNoByteOrderMark) {
  const std::wstring log = scratch.file(L"new.log");
  g_logPath = log;
  logLine(L"\u00e9");
  const auto bytes = readBytes(toPath(log));
  ASSERT_TRUE(bytes);
  // The stamp "YYYY-MM-DD hh:mm:ss" fills bytes 0 to 18, so from 19 on only the blank, the message
  // and CR LF remain; a byte-order mark in front would shift every byte by three and break this.
  EXPECT_EQ(bytes->substr(19), " \xC3\xA9\r\n");
}

// The wide path must reach the system as it is, not through a narrow code page.
TEST_F(LogFile, PathWithCharactersOfAnyScript) {
  const std::wstring log = scratch.file(L"j\u00e9g\u00e9 \u0416 \U0001F600.log");
  g_logPath = log;
  logLine(L"here");
  EXPECT_EQ(logMessages(toPath(log)), std::vector<std::string>{"here"});
}

TEST_F(LogFile, AnUnwritableLogDropsTheLineQuietly) {
  const std::wstring inMissingFolder = scratch.file(L"missing/setup.log");
  const std::wstring aFolder = scratch.file(L"folder");
  std::filesystem::create_directory(toPath(aFolder));
  // A file in a missing folder and a folder both fail to open, and the empty path returns before
  // opening; none of the three may create anything.
  for (const std::wstring& path : {inMissingFolder, aFolder, std::wstring()}) {
    g_logPath = path;
    logLine(L"lost");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.path / "missing"));
  EXPECT_TRUE(std::filesystem::is_empty(toPath(aFolder)));
}
