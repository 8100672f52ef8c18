/*
 * Checks how the desktop user's roaming AppData is worked out. It covers the User Shell Folders
 * value combined with a profile, the system-profile test, account naming, and
 * resolveDesktopAppData's order of sources against a made-up machine. kFakeQueries answers from
 * the global g_machine and records into it which tokens were asked for and whether the debug
 * privilege came first. Each case copies its machine into g_machine and points the log at a fresh
 * scratch file. It then compares the folder, the log lines, the opened processes and the privilege
 * order.
 */
#include "setup/appdata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/log.h"
#include "setup/utf.h"
#include "tests/support/setup_files.h"

namespace {

// The setup process's own environment, as far as these tests need one: only "%USERPROFILE%"
// and "%SystemDrive%" are known, so what was expanded shows in the result.
std::vector<std::wstring> g_expanded;
// Records each text it is given in g_expanded, so a case can count the calls. It replaces every
// occurrence of the two known names, matching case exactly: "%SystemDrive%\\Roaming\\ann" becomes
// "C:\\Roaming\\ann", while "%userprofile%" or any other "%name%" stays as it is.
std::wstring fakeExpand(const std::wstring& text) {
  g_expanded.push_back(text);
  std::wstring out = text;
  for (const auto& [name, value] :
       {std::pair<std::wstring, std::wstring>{L"%USERPROFILE%", L"C:\\Users\\setup"},
        {L"%SystemDrive%", L"C:"}}) {
    // The search starts again from the beginning after each replacement, so a value must not
    // contain its own name or the loop would not end.
    for (std::size_t at; (at = out.find(name)) != std::wstring::npos;)
      out.replace(at, name.size(), value);
  }
  return out;
}

}  // namespace

// Each case gives the stored value, the user's profile, the folder expected and whether this
// process's environment was asked once. In the "twice" case only the first "%USERPROFILE%" takes
// ann's profile; the second is left for expansion and so gets the setup account's
// "C:\\Users\\setup". A "%" that the profile brings in, as in "100%", still leads to one
// expansion, which here changes nothing.
TEST(AppData, FolderFromTheUserShellFoldersValue) {
  struct Case {
    const char* name;
    const wchar_t* value;
    const wchar_t* profile;
    const wchar_t* folder;
    bool expanded;
  };
  const Case cases[] = {
      {"usual value", L"%USERPROFILE%\\AppData\\Roaming", L"C:\\Users\\ann",
       L"C:\\Users\\ann\\AppData\\Roaming", false},
      {"lower case", L"%userprofile%\\AppData\\Roaming", L"C:\\Users\\ann",
       L"C:\\Users\\ann\\AppData\\Roaming", false},
      {"mixed case", L"%UserProfile%\\R", L"C:\\Users\\ann", L"C:\\Users\\ann\\R", false},
      {"twice: the second from the own environment", L"%USERPROFILE%\\a;%USERPROFILE%\\b",
       L"C:\\Users\\ann", L"C:\\Users\\ann\\a;C:\\Users\\setup\\b", true},
      {"another variable", L"%SystemDrive%\\Roaming\\ann", L"C:\\Users\\ann", L"C:\\Roaming\\ann",
       true},
      {"no percent sign: taken as it is", L"D:\\Roaming\\ann", L"C:\\Users\\ann",
       L"D:\\Roaming\\ann", false},
      {"redirected to a share", L"\\\\server\\ann\\%USERPROFILE%", L"C:\\Users\\ann",
       L"\\\\server\\ann\\C:\\Users\\ann", false},
      {"a percent sign the profile brought in", L"%USERPROFILE%\\x", L"C:\\Users\\100%",
       L"C:\\Users\\100%\\x", true},
      {"no value", L"", L"/home/ann", L"/home/ann|AppData|Roaming", false},
      {"no value, profile ending in a separator", L"", L"/home/ann/", L"/home/ann/AppData|Roaming",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_expanded.clear();
    EXPECT_EQ(appDataFromShellFolder(c.value, c.profile, fakeExpand), withSeparator(c.folder));
    // Expansion is asked for exactly once when a "%" is left after the profile went in, and never
    // otherwise. The share value has its only "%USERPROFILE%" replaced by the profile, so it makes
    // no call.
    EXPECT_EQ(g_expanded.size(), c.expanded ? 1u : 0u);
  }
}

// Only a "\\systemprofile\\" with more path after it counts, in any letter case and under system32
// or SysWOW64; the folder itself and "systemprofiles" do not. An empty domain gives the user name
// alone, with no leading backslash.
TEST(AppData, SystemProfileAndAccountName) {
  struct Case {
    const wchar_t* path;
    bool system;
  };
  const Case cases[] = {
      {L"C:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming", true},
      {L"C:\\WINDOWS\\System32\\Config\\SystemProfile\\AppData\\Roaming", true},
      {L"C:\\Windows\\SysWOW64\\config\\systemprofile\\AppData\\Roaming", true},
      {L"C:\\Windows\\system32\\config\\systemprofile", false},  // the folder itself, no "\" after
      {L"C:\\Users\\systemprofiles\\AppData", false},
      {L"C:\\Users\\ann\\AppData\\Roaming", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path);
    EXPECT_EQ(isSystemProfilePath(c.path), c.system);
  }
  EXPECT_EQ(accountName({L"ann", L"OFFICE"}), L"OFFICE\\ann");
  EXPECT_EQ(accountName({L"ann", L""}), L"ann");
}

namespace {

// A made-up machine for resolveDesktopAppData, one scenario at a time.
struct FakeMachine {
  // Equals the session that annLoggedOn gives explorer.exe, so that shell counts as one of this
  // session's.
  std::uint32_t ownSession = 1;
  // An empty list rather than nullopt: the process list could be read but holds nothing. Resetting
  // it to nullopt models a list that cannot be had.
  std::optional<std::vector<RunningProcess>> processes = std::vector<RunningProcess>{};
  std::map<std::uint32_t, std::uint32_t> sessions;     // process → session
  std::map<std::uint32_t, std::wstring> tokenAppData;  // process → folder; missing: refused
  std::map<std::uint32_t, SessionUser> sessionUsers;   // session → user
  std::map<std::wstring, std::wstring> sids;           // account → SID
  std::map<std::wstring, std::wstring> profiles;       // SID → profile folder
  std::map<std::wstring, std::wstring> shellFolders;   // SID → User Shell Folders value
  std::wstring ownAppData;

  // What the resolution did.
  bool debugPrivilege = false;
  // Kept in call order, refused tokens included, so a case can tell which shells were tried and
  // that later ones were not.
  std::vector<std::uint32_t> opened;  // processes whose token was asked for
  // Set when a token is asked for before enableDebugPrivilege has run; every case expects it to
  // stay false.
  bool openedWithoutPrivilege = false;
};

// Global because DesktopUserQueries holds plain function pointers. Only captureless lambdas
// convert to those, and a captureless lambda cannot reach a local machine.
FakeMachine g_machine;

// Gives a value-initialised mapped type for an absent key: an empty string or a SessionUser with
// no user. These match what the queries answer for something unknown.
template <class Map, class Key>
typename Map::mapped_type lookUp(const Map& map, const Key& key) {
  const auto found = map.find(key);
  return found == map.end() ? typename Map::mapped_type{} : found->second;
}

const DesktopUserQueries kFakeQueries{
    .ownSession = [] { return g_machine.ownSession; },
    .enableDebugPrivilege = [] { g_machine.debugPrivilege = true; },
    .listProcesses = [] { return g_machine.processes; },
    .sessionOfProcess =
        [](std::uint32_t id) {
          // An unknown process answers nullopt, not session 0, so a shell whose session is unknown
          // is passed over without its token being opened.
          const auto found = g_machine.sessions.find(id);
          return found == g_machine.sessions.end() ? std::optional<std::uint32_t>() : found->second;
        },
    .processAppData =
        [](std::uint32_t id) {
          // Records the call before answering, so a refused token still shows in opened.
          g_machine.opened.push_back(id);
          if (!g_machine.debugPrivilege) g_machine.openedWithoutPrivilege = true;
          return lookUp(g_machine.tokenAppData, id);
        },
    .sessionUser = [](std::uint32_t session) { return lookUp(g_machine.sessionUsers, session); },
    .accountSid = [](const std::wstring& account) { return lookUp(g_machine.sids, account); },
    .profileFolder = [](const std::wstring& sid) { return lookUp(g_machine.profiles, sid); },
    .shellFolderAppData =
        [](const std::wstring& sid) { return lookUp(g_machine.shellFolders, sid); },
    .expandEnvironment = fakeExpand,
    .ownAppData = [] { return g_machine.ownAppData; },
};

constexpr wchar_t kAnnSid[] = L"S-1-5-21-1-2-3-1001";
constexpr wchar_t kSystemAppData[] =
    L"C:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming";

// Ann at the desktop of session 1, with a shell, a profile and the usual shell-folder value;
// the setup tool runs as another account.
FakeMachine annLoggedOn() {
  // Only process 500 has a token folder, and process 4 sits in session 0. The session-user chain
  // runs 1 → "OFFICE\\ann" → kAnnSid → "C:\\Users\\ann" → the usual value, which gives the same
  // folder as the shell. So only the log line shows which source answered. ownAppData belongs to
  // another account, to show the last fallback.
  FakeMachine m;
  m.processes =
      std::vector<RunningProcess>{{4, L"System"}, {500, L"explorer.exe"}, {600, L"setup.exe"}};
  m.sessions = {{4, 0}, {500, 1}, {600, 1}};
  m.tokenAppData = {{500, L"C:\\Users\\ann\\AppData\\Roaming"}};
  m.sessionUsers = {{1, {L"ann", L"OFFICE"}}};
  m.sids = {{L"OFFICE\\ann", kAnnSid}};
  m.profiles = {{kAnnSid, L"C:\\Users\\ann"}};
  m.shellFolders = {{kAnnSid, L"%USERPROFILE%\\AppData\\Roaming"}};
  m.ownAppData = L"C:\\Users\\admin\\AppData\\Roaming";
  return m;
}

// Copies the base machine and applies change to the copy, so every case starts from the same
// state.
template <class Change>
FakeMachine annLoggedOnBut(Change change) {
  FakeMachine m = annLoggedOn();
  change(m);
  return m;
}

}  // namespace

TEST(AppData, SourcesInOrder) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    FakeMachine machine;
    const wchar_t* folder;
    Lines log;
    std::vector<std::uint32_t> opened;
  };
  // A source that gives a path ends the search even when that path is then refused. In the
  // system-profile shell case the result is empty, although ann's session data would have given
  // her folder.
  const Case cases[] = {
      {"the desktop shell",
       annLoggedOn(),
       L"C:\\Users\\ann\\AppData\\Roaming",
       {"desktop user's AppData: C:\\Users\\ann\\AppData\\Roaming"},
       {500}},
      {"second shell of the session when the first refuses its token",
       annLoggedOnBut([](FakeMachine& m) {
         // The new tokenAppData drops 500's folder, so 500 refuses. 700 counts as a shell despite
         // its upper-case name, and 800 is never opened because 700 answered first.
         m.processes->push_back({700, L"EXPLORER.EXE"});
         m.processes->push_back({800, L"explorer.exe"});
         m.sessions[700] = 1;
         m.sessions[800] = 1;
         m.tokenAppData = {{700, L"D:\\Profiles\\ann\\Roaming"}, {800, L"E:\\late"}};
       }),
       L"D:\\Profiles\\ann\\Roaming",
       {"desktop user's AppData: D:\\Profiles\\ann\\Roaming"},
       {500, 700}},
      {"shell of another session only: the session user",
       annLoggedOnBut([](FakeMachine& m) { m.sessions[500] = 2; }),
       L"C:\\Users\\ann\\AppData\\Roaming",
       {"session user's AppData: C:\\Users\\ann\\AppData\\Roaming"},
       {}},
      {"shell whose session is unknown",
       annLoggedOnBut([](FakeMachine& m) { m.sessions.erase(500); }),
       L"C:\\Users\\ann\\AppData\\Roaming",
       {"session user's AppData: C:\\Users\\ann\\AppData\\Roaming"},
       {}},
      {"no process list",
       annLoggedOnBut([](FakeMachine& m) { m.processes.reset(); }),
       L"C:\\Users\\ann\\AppData\\Roaming",
       {"session user's AppData: C:\\Users\\ann\\AppData\\Roaming"},
       {}},
      {"no shell; user without a domain",
       annLoggedOnBut([](FakeMachine& m) {
         // 500 is still opened and refuses. With no domain the account is just "ann", so its SID
         // is found under that name. The lower-case "%userprofile%" is replaced by the profile
         // without any expansion.
         m.tokenAppData.clear();
         m.sessionUsers[1].domain.clear();
         m.sids = {{L"ann", kAnnSid}};
         m.shellFolders[kAnnSid] = L"%userprofile%\\Roaming Elsewhere";
       }),
       L"C:\\Users\\ann\\Roaming Elsewhere",
       {"session user's AppData: C:\\Users\\ann\\Roaming Elsewhere"},
       {500}},
      {"no shell, no shell-folder value: the profile's",
       annLoggedOnBut([](FakeMachine& m) {
         // With no shell-folder value, the profile joined with AppData and Roaming is used.
         m.tokenAppData.clear();
         m.shellFolders.clear();
         m.profiles[kAnnSid] = L"/home/ann";
       }),
       L"/home/ann|AppData|Roaming",
       {"session user's AppData: /home/ann|AppData|Roaming"},
       {500}},
      {"nobody logged on: this account",
       annLoggedOnBut([](FakeMachine& m) {
         // No user in session 1 ends source 2 at once, so this account's folder is used and logged
         // as such.
         m.tokenAppData.clear();
         m.sessionUsers.clear();
       }),
       L"C:\\Users\\admin\\AppData\\Roaming",
       {"no desktop shell found; using this account's AppData: C:\\Users\\admin\\AppData\\Roaming"},
       {500}},
      {"account unknown: this account",
       annLoggedOnBut([](FakeMachine& m) {
         // With no process list no token is asked for, and without a SID source 2 gives nothing.
         m.processes.reset();
         m.sids.clear();
       }),
       L"C:\\Users\\admin\\AppData\\Roaming",
       {"no desktop shell found; using this account's AppData: C:\\Users\\admin\\AppData\\Roaming"},
       {}},
      {"no profile: this account",
       annLoggedOnBut([](FakeMachine& m) {
         // The SID is found but has no profile folder, so source 2 gives nothing.
         m.processes.reset();
         m.profiles.clear();
       }),
       L"C:\\Users\\admin\\AppData\\Roaming",
       {"no desktop shell found; using this account's AppData: C:\\Users\\admin\\AppData\\Roaming"},
       {}},
      {"the system account with no one logged on",
       annLoggedOnBut([](FakeMachine& m) {
         // This account's folder lies in the system profile, so it is logged, then refused, and
         // the result is empty.
         m.processes.reset();
         m.sessionUsers.clear();
         m.ownAppData = kSystemAppData;
       }),
       L"",
       {"no desktop shell found; using this account's AppData: "
        "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming",
        "that is the SYSTEM profile: skipped"},
       {}},
      {"a shell in the system profile is refused, not passed over",
       annLoggedOnBut([](FakeMachine& m) { m.tokenAppData[500] = kSystemAppData; }),
       L"",
       {"desktop user's AppData: C:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming",
        "that is the SYSTEM profile: skipped"},
       {500}},
      {"nothing anywhere",
       annLoggedOnBut([](FakeMachine& m) {
         // An empty own folder is logged with nothing after the colon. It gives an empty result
         // and no refusal line.
         m.processes.reset();
         m.sessionUsers.clear();
         m.ownAppData.clear();
       }),
       L"",
       {"no desktop shell found; using this account's AppData: "},
       {}},
  };
  // One scratch folder serves all cases. The log file is deleted before each case, so logMessages
  // sees only that case's lines.
  ScratchFolder scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy also resets the recorded fields, since every case's machine keeps their defaults.
    g_machine = c.machine;
    g_logPath = scratch.file(L"setup.log");
    std::filesystem::remove(toPath(g_logPath));
    EXPECT_EQ(resolveDesktopAppData(kFakeQueries), withSeparator(c.folder));
    Lines expectedLog;
    // Expected lines pass through wide text so withSeparator can be applied, then back to UTF-8 to
    // compare with what logMessages read.
    for (const std::string& line : c.log)
      expectedLog.push_back(wideToUtf8(withSeparator(utf8ToWide(line))));
    EXPECT_EQ(logMessages(toPath(g_logPath)), expectedLog);
    EXPECT_EQ(g_machine.opened, c.opened);
    // Every case enables the privilege, even those with no process list.
    EXPECT_TRUE(g_machine.debugPrivilege);
    EXPECT_FALSE(g_machine.openedWithoutPrivilege);
    // Cleared so that nothing logged after this case goes to the scratch file.
    g_logPath.clear();
  }
}
