#include "setup/ps_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/log.h"
#include "setup/utf.h"
#include "tests/support/json_compact.h"
#include "tests/support/setup_files.h"

namespace {

// The panel's entry as written for a version, given as it appears inside a JSON string.
std::string entry(const std::string& version) {
  return R"({"hostMinVersion":"23.3.0","name":"Vellio","path":"$localPlugins\\External\\com.quenlore.driftpane_)" +
         version +
         R"(","pluginId":"com.quenlore.driftpane","status":"enabled","type":"uxp","versionString":")" +
         version + R"("})";
}

const std::string kBom = "\xEF\xBB\xBF";

// Two entries of the panel among three other plug-ins, indented, with a byte-order mark.
const std::string kTwoOldThreeOthers =
    kBom +
    "{\r\n"
    "  \"plugins\": [\r\n"
    "    {\"pluginId\": \"com.other.one\", \"n\": 1.50E+2},\r\n"
    "    {\"pluginId\": \"com.quenlore.driftpane\", \"v\": 1},\r\n"
    "    \"loose string\",\r\n"
    "    {\"pluginId\":\"com.quenlore.driftpane\",\"path\":\"x\"},\r\n"
    "    {\"name\": \"no id\", \"esc\": \"\\u00e9\\/ \"}\r\n"
    "  ],\r\n"
    "  \"other\": {\"keep\": [1, 2]}\r\n"
    "}\r\n";
const std::string kThreeOthers =
    R"({"pluginId":"com.other.one","n":1.50E+2},"loose string",{"name":"no id","esc":"\u00e9\/ "})";

const std::string kNoPanel = kBom +
                             "{\n"
                             "\t\"plugins\": [ {\"pluginId\": \"com.other.one\"} ]\n"
                             "}\n";

// Elements that only look like the panel's: escaped or other-case ids, ids that are no strings,
// the id under another key, and an object whose first "pluginId" is another plug-in's. Only the
// last object is the panel's.
const std::string kLookalikes =
    R"({"plugins":[{"pluginId":"com.quenlore.driftpan\u0065"},{"pluginId":"COM.QUENLORE.DRIFTPANE"},)"
    R"({"pluginId":5},{"pluginId":["com.quenlore.driftpane"]},{"id":"com.quenlore.driftpane"},)"
    R"({"pluginId":"other","pluginId":"com.quenlore.driftpane"},7,)"
    R"({"pluginId":"com.quenlore.driftpane","pluginId":"other"}]})";

struct PsJsonFile : testing::Test {
  ScratchFolder scratch;
  std::wstring path = scratch.file(L"PluginsInfo/v1/PS.json");
  std::wstring logPath = scratch.file(L"setup.log");

  PsJsonFile() { g_logPath = logPath; }
  ~PsJsonFile() override { g_logPath.clear(); }

  std::optional<std::string> bytes(const std::wstring& suffix = L"") const {
    return readBytes(toPath(path + suffix));
  }
  void write(const std::string& text) const {
    std::filesystem::create_directories(toPath(path).parent_path());
    writeBytes(toPath(path), text);
  }
  // The log's messages with the PS.json and backup paths written as {P} and {B}.
  std::vector<std::string> messages() const {
    if (!std::filesystem::exists(toPath(logPath))) return {};
    std::vector<std::string> result = logMessages(toPath(logPath));
    for (std::string& m : result) {
      for (const auto& [name, value] :
           {std::pair{"{B}", path + L".vellio-backup"}, {"{P}", path}}) {
        const std::string utf8 = wideToUtf8(value);
        for (std::size_t at; (at = m.find(utf8)) != std::string::npos;)
          m.replace(at, utf8.size(), name);
      }
    }
    return result;
  }
};

}  // namespace

TEST_F(PsJsonFile, RegisterAndUnregister) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file and no folder
    std::wstring version;               // empty: unregister
    std::optional<std::string> after;
    std::vector<std::string> log;
    bool backup;  // the file was copied to the next backup name
  };
  // An older backup is always there and stays: the new one takes the next name.
  const std::string kBackupLine = "PS.json could not be read; backed up to {B}-2";
  const Case cases[] = {
      {"register into a missing file",
       std::nullopt,
       L"1.0.0",
       R"({"plugins":[{"hostMinVersion":"23.3.0","name":"Vellio","path":"$localPlugins\\External\\com.quenlore.driftpane_1.0.0","pluginId":"com.quenlore.driftpane","status":"enabled","type":"uxp","versionString":"1.0.0"}]})",
       {"registered in {P} (1 plug-ins listed)"},
       false},
      {"unregister from a missing file", std::nullopt, L"", std::nullopt, {}, false},
      {"register over two old entries",
       kTwoOldThreeOthers,
       L"2.0.0",
       R"({"plugins":[)" + kThreeOthers + "," + entry("2.0.0") + R"(],"other":{"keep":[1,2]}})",
       {"registered in {P} (4 plug-ins listed)"},
       false},
      {"unregister two entries",
       kTwoOldThreeOthers,
       L"",
       R"({"plugins":[)" + kThreeOthers + R"(],"other":{"keep":[1,2]}})",
       {"unregistered in {P} (3 plug-ins listed)"},
       false},
      {"unregister without entries leaves the file alone", kNoPanel, L"", kNoPanel, {}, false},
      {"register among lookalikes",
       kLookalikes,
       L"1",
       kLookalikes.substr(0, kLookalikes.rfind(",{")) + "," + entry("1") + "]}",
       {"registered in {P} (8 plug-ins listed)"},
       false},
      {"unregister among lookalikes",
       kLookalikes,
       L"",
       kLookalikes.substr(0, kLookalikes.rfind(",{")) + "]}",
       {"unregistered in {P} (7 plug-ins listed)"},
       false},
      {"escapes and non-ASCII in the version",
       "{}",
       L"1 \"b\"\\\t\u00e9\u0416",
       R"({"plugins":[)" + entry("1 \\\"b\\\"\\\\\\u0009\xC3\xA9\xD0\x96") + "]}",
       {"registered in {P} (1 plug-ins listed)"},
       false},
      {"NUL ends the text: register",
       std::string("{}\0garbage{", 11),
       L"1",
       R"({"plugins":[)" + entry("1") + "]}",
       {"registered in {P} (1 plug-ins listed)"},
       false},
      {"blanks, then NUL: unregister",
       std::string("{} \r\n\0x", 7),
       L"",
       std::string("{} \r\n\0x", 7),
       {},
       false},
      {"text after the object: register",
       "{}x",
       L"1",
       R"({"plugins":[)" + entry("1") + "]}",
       {kBackupLine, "registered in {P} (1 plug-ins listed)"},
       true},
      {"text after the object: unregister", "{}x", L"", "{}x", {kBackupLine}, true},
      {"array root: register",
       "[]",
       L"1",
       R"({"plugins":[)" + entry("1") + "]}",
       {kBackupLine, "registered in {P} (1 plug-ins listed)"},
       true},
      {"array root: unregister", "[]", L"", "[]", {kBackupLine}, true},
      {"blanks only", " \r\n\t", L"", " \r\n\t", {kBackupLine}, true},
      {"empty file is not backed up",
       "",
       L"1",
       R"({"plugins":[)" + entry("1") + "]}",
       {"registered in {P} (1 plug-ins listed)"},
       false},
      {"byte-order mark alone is not backed up", kBom, L"", kBom, {}, false},
      {"plugins holding a string: register",
       R"({"a":1,"plugins":"text","z":2})",
       L"1",
       R"({"a":1,"plugins":[)" + entry("1") + R"(],"z":2})",
       {R"(PS.json holds "plugins" that is not a list; backed up to {B}-2)",
        "registered in {P} (1 plug-ins listed)"},
       true},
      {"plugins holding an object: register",
       R"({"plugins":{"pluginId":"com.other.one"}})",
       L"1",
       R"({"plugins":[)" + entry("1") + R"(]})",
       {R"(PS.json holds "plugins" that is not a list; backed up to {B}-2)",
        "registered in {P} (1 plug-ins listed)"},
       true},
      {"plugins holding a string: unregister",
       R"({"a":1,"plugins":"text","z":2})",
       L"",
       R"({"a":1,"plugins":"text","z":2})",
       {},
       false},
      {"no plugins member",
       R"({"other":true})",
       L"1",
       R"({"other":true,"plugins":[)" + entry("1") + "]}",
       {"registered in {P} (1 plug-ins listed)"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scratch.path);
    std::filesystem::create_directories(scratch.path);
    const std::string kStale = "older backup";
    if (c.before) {
      write(*c.before);
      writeBytes(toPath(path + L".vellio-backup"), kStale);
    }
    EXPECT_TRUE(updatePsJson(path, c.version));
    EXPECT_EQ(bytes(), c.after);
    EXPECT_EQ(messages(), c.log);
    EXPECT_FALSE(std::filesystem::exists(toPath(path + L".vellio-tmp")));
    if (c.before) {
      EXPECT_EQ(bytes(L".vellio-backup"), kStale);
      EXPECT_EQ(bytes(L".vellio-backup-2"), c.backup ? c.before : std::nullopt);
    }
  }
}

// Files beyond one 64 KiB read arrive whole.
TEST_F(PsJsonFile, LargeListIsReadWhole) {
  std::string list = "{\"plugins\": [\n";
  for (int i = 0; i < 4000; ++i) {
    list +=
        "  {\"pluginId\": \"com.example.p" + std::to_string(i) + "\", \"status\": \"enabled\"},\n";
  }
  list += "  {\"pluginId\": \"com.quenlore.driftpane\"}\n]}";
  ASSERT_GT(list.size(), 3u * 65536);
  write(list);
  EXPECT_TRUE(updatePsJson(path, L"3"));
  const std::string old = compactJson(list);
  EXPECT_EQ(bytes(), old.substr(0, old.rfind(",{")) + "," + entry("3") + "]}");
  EXPECT_EQ(messages(), std::vector<std::string>{"registered in {P} (4001 plug-ins listed)"});
}

namespace {

// "prefix (error N)" with N a non-zero decimal; the codes themselves differ between systems.
void expectErrorLine(const std::string& line, const std::string& prefix) {
  SCOPED_TRACE(line);
  ASSERT_TRUE(line.starts_with(prefix + " (error "));
  ASSERT_TRUE(line.ends_with(")"));
  const std::string code = line.substr(prefix.size() + 8, line.size() - prefix.size() - 9);
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_NE(std::stoul(code), 0u);
}

}  // namespace

// Whatever step of the write fails, the old file stays, no temporary file is left behind and the
// log names the system's error code.
TEST_F(PsJsonFile, FailedWritesLeaveTheOldFile) {
  enum Obstacle { kFolderAtTemporary, kFileAsFolder };
  struct Case {
    const char* name;
    Obstacle obstacle;
    std::wstring version;
  };
  const Case cases[] = {
      {"temporary name taken: register", kFolderAtTemporary, L"1"},
      {"temporary name taken: unregister", kFolderAtTemporary, L""},
      {"folder cannot be made", kFileAsFolder, L"1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scratch.path);
    std::filesystem::create_directories(scratch.path);
    std::wstring target = path;
    std::optional<std::string> before;
    switch (c.obstacle) {
      case kFolderAtTemporary:
        write(kTwoOldThreeOthers);
        before = kTwoOldThreeOthers;
        std::filesystem::create_directories(toPath(path + L".vellio-tmp") / "inside");
        break;
      case kFileAsFolder:
        writeBytes(scratch.path / "file", "not a folder");
        target = scratch.file(L"file/PS.json");
        break;
    }
    EXPECT_FALSE(updatePsJson(target, c.version));
    const std::vector<std::string> log = messages();
    ASSERT_EQ(log.size(), 1u);
    expectErrorLine(log[0], "could not write " + (target == path ? "{P}" : wideToUtf8(target)));
    EXPECT_EQ(readBytes(toPath(target)), before);
    if (c.obstacle == kFolderAtTemporary) {
      EXPECT_TRUE(std::filesystem::is_directory(toPath(path + L".vellio-tmp") / "inside"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(toPath(target + L".vellio-tmp")));
    }
  }
}

// A list that is there but cannot be read may hold every other plug-in's entry: it is neither
// replaced by a list of the panel alone nor backed up, and the failure is reported.
TEST_F(PsJsonFile, ExistingFileThatCannotBeReadIsLeftAlone) {
  for (const std::wstring version : {L"1", L""}) {
    SCOPED_TRACE(version.empty() ? "unregister" : "register");
    std::filesystem::remove_all(scratch.path);
    // A folder in the file's place: the open (Windows) or the read (POSIX) fails.
    std::filesystem::create_directories(toPath(path) / "inside");
    EXPECT_FALSE(updatePsJson(path, version));
    const std::vector<std::string> log = messages();
    ASSERT_EQ(log.size(), 1u);
    expectErrorLine(log[0], "PS.json could not be opened");
    EXPECT_EQ(readTree(toPath(path).parent_path()),
              (FileTree{{"PS.json/", ""}, {"PS.json/inside/", ""}}));
  }
}

// Every backup gets a name of its own; a folder at the next name stops the write.
TEST_F(PsJsonFile, BackupsNeverReplaceEarlierOnes) {
  const std::string lists[] = {"{}x", R"({"plugins":7})", "[1]"};
  for (const std::string& list : lists) {
    write(list);
    EXPECT_TRUE(updatePsJson(path, L"1"));
  }
  EXPECT_EQ(bytes(L".vellio-backup"), lists[0]);
  EXPECT_EQ(bytes(L".vellio-backup-2"), lists[1]);
  EXPECT_EQ(bytes(L".vellio-backup-3"), lists[2]);
  std::vector<std::string> log = messages();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], "PS.json could not be read; backed up to {B}");
  EXPECT_EQ(log[2], R"(PS.json holds "plugins" that is not a list; backed up to {B}-2)");
  EXPECT_EQ(log[4], "PS.json could not be read; backed up to {B}-3");

  std::filesystem::create_directories(toPath(path + L".vellio-backup-4"));
  write("not json");
  EXPECT_FALSE(updatePsJson(path, L"2"));
  EXPECT_EQ(bytes(), "not json");
  log = messages();
  ASSERT_EQ(log.size(), 7u);
  expectErrorLine(log[6], "PS.json could not be read; backing it up to {B}-4 failed");
}

// Bytes a backup beside the list holds already are not copied again, whichever backup holds them
// and whatever the list was read for: the log names that backup. Only new bytes take a new name.
TEST_F(PsJsonFile, NoSecondBackupOfTheSameBytes) {
  struct Step {
    std::string list;
    std::wstring version;  // empty: unregister
    const char* line;      // the backup line logged
  };
  const std::string kBroken = "{}x";
  const Step steps[] = {
      {kBroken, L"", "PS.json could not be read; backed up to {B}"},
      {kBroken, L"", "PS.json could not be read; already backed up to {B}"},
      {kBroken, L"", "PS.json could not be read; already backed up to {B}"},
      {R"({"plugins":7})", L"1",
       R"(PS.json holds "plugins" that is not a list; backed up to {B}-2)"},
      {kBroken, L"1", "PS.json could not be read; already backed up to {B}"},
      {R"({"plugins":7})", L"1",
       R"(PS.json holds "plugins" that is not a list; already backed up to {B}-2)"},
      {kBom + kBroken, L"", "PS.json could not be read; backed up to {B}-3"},  // other bytes
  };
  std::size_t logged = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    write(step.list);
    EXPECT_TRUE(updatePsJson(path, step.version));
    const std::vector<std::string> log = messages();
    ASSERT_GT(log.size(), logged);
    EXPECT_EQ(log[logged], step.line);
    logged = log.size();
  }
  FileTree expected{{"PS.json", kBom + kBroken},
                    {"PS.json.vellio-backup", kBroken},
                    {"PS.json.vellio-backup-2", R"({"plugins":7})"},
                    {"PS.json.vellio-backup-3", kBom + kBroken}};
  EXPECT_EQ(readTree(toPath(path).parent_path()), expected);

  // Found past a gap in the numbers; a file that only starts like a backup's name is none.
  std::filesystem::remove(toPath(path + L".vellio-backup"));
  writeBytes(toPath(path + L".vellio-backup-x"), "[2]");
  for (const auto& [list, line] : {std::pair{kBom + kBroken, "; already backed up to {B}-3"},
                                   std::pair{std::string("[2]"), "; backed up to {B}"}}) {
    SCOPED_TRACE(list);
    write(list);
    EXPECT_TRUE(updatePsJson(path, L""));
    EXPECT_TRUE(messages().back().ends_with(line)) << messages().back();
  }
}

// A file whose backup cannot be made is never replaced, since the write would drop part of it:
// it may be the user's only copy of the list.
TEST_F(PsJsonFile, FileStaysWhenItsBackupFails) {
  struct Case {
    const char* name;
    std::string before;
    std::wstring version;
    bool result;
    std::string line;
  };
  const Case cases[] = {
      {"unreadable: register", "{}x", L"1", false, "PS.json could not be read"},
      {"unreadable: unregister", "{}x", L"", true, "PS.json could not be read"},
      {"plugins not a list: register", R"({"plugins":"x"})", L"1", false,
       R"(PS.json holds "plugins" that is not a list)"},
  };
  // A file name that leaves room for the temporary suffix but not for the backup's, the longest
  // a name may be on either system being 255.
  const std::wstring longPath = scratch.file(L"list/" + std::wstring(242, L'p'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scratch.path);
    std::filesystem::create_directories(scratch.path);
    std::filesystem::create_directories(toPath(longPath).parent_path());
    writeBytes(toPath(longPath), c.before);
    EXPECT_EQ(updatePsJson(longPath, c.version), c.result);
    const std::vector<std::string> log = messages();
    ASSERT_EQ(log.size(), 1u);
    expectErrorLine(
        log[0], c.line + "; backing it up to " + wideToUtf8(longPath) + ".vellio-backup failed");
    EXPECT_EQ(readTree(toPath(longPath).parent_path()),
              (FileTree{{wideToUtf8(std::wstring(242, L'p')), c.before}}));
  }
}
