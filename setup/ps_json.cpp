#include "setup/ps_json.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "setup/json.h"
#include "setup/log.h"
#include "setup/platform.h"

namespace {

constexpr wchar_t kBackupSuffix[] = L".vellio-backup";
constexpr wchar_t kTemporarySuffix[] = L".vellio-tmp";

enum class ListFile { kRead, kMissing, kUnreadable };

// The whole file as bytes. Only a file that is not there counts as missing: one that is there but
// cannot be opened or read (no access, locked, a folder) may hold other plug-ins' entries, which
// a list written without them would lose. kUnreadable leaves its code for lastError().
ListFile readListFile(const std::wstring& path, std::string& text) {
  OwnedFile file(openFileWaiting(path, L"rb"));
  if (!file.handle)
    return isMissingFileError(lastError()) ? ListFile::kMissing : ListFile::kUnreadable;
  return readRest(file.handle, text) ? ListFile::kRead : ListFile::kUnreadable;
}

// True for the names backUp gives: the list's own name with the suffix, alone or followed by "-"
// and a number.
bool isBackupName(const std::wstring& name, const std::wstring& plain) {
  if (!name.starts_with(plain)) return false;
  if (name.size() == plain.size()) return true;
  const std::wstring_view number = std::wstring_view(name).substr(plain.size() + 1);
  return name[plain.size()] == L'-' && !number.empty() &&
         number.find_first_not_of(L"0123456789") == std::wstring_view::npos;
}

// Looks beside the list for a backup that holds its bytes already: a list that stays unreadable
// is met by every later run, and a copy per run would add nothing but clutter. name is the first
// such backup in the order of the names (shorter first, then by number).
bool findBackupHolding(const std::wstring& path, std::wstring& name) {
  std::string bytes;
  if (readListFile(path, bytes) != ListFile::kRead) return false;
  const std::filesystem::path list = toFsPath(path);
  const std::wstring plain = fromFsPath(list.filename()) + kBackupSuffix;
  std::vector<std::wstring> holding;
  std::error_code error;  // a folder that cannot be listed holds no backup to reuse
  for (std::filesystem::directory_iterator it(list.parent_path(), error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::wstring entry = fromFsPath(it->path().filename());
    if (!isBackupName(entry, plain)) continue;
    // Named as backUp names them, whatever separator the listing puts in.
    const std::wstring backup = path + kBackupSuffix + entry.substr(plain.size());
    std::string held;
    if (readListFile(backup, held) == ListFile::kRead && held == bytes) holding.push_back(backup);
  }
  if (holding.empty()) return false;
  name = *std::min_element(holding.begin(), holding.end(), [](const auto& a, const auto& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return true;
}

enum class Backup { kMade, kHeldAlready, kFailed };

// Copies the list to the first backup name that holds no file: the plain suffix, then "-2", "-3"
// and on, so an earlier backup, perhaps the only good copy, is never overwritten; none is made
// when one holds the same bytes already. name is the backup that holds the bytes, or on kFailed
// the name whose copy failed (lastError() tells why).
Backup backUp(const std::wstring& path, std::wstring& name) {
  if (findBackupHolding(path, name)) return Backup::kHeldAlready;
  const std::wstring base = path + kBackupSuffix;
  for (unsigned n = 1;; ++n) {
    name = n == 1 ? base : base + L"-" + std::to_wstring(n);
    // A folder at a name is no backup to step over but something else using our names, so the
    // copy onto it fails and nothing is replaced. The copy itself refuses to replace anything,
    // should a name be taken in the meantime.
    if (!fileExists(name)) return copyFileNew(path, name) ? Backup::kMade : Backup::kFailed;
  }
}

// Backs the file up before a write drops part of it; false when that failed, and then the file
// must stay as it is. why starts the log line.
bool backUpBeforeLoss(const std::wstring& path, const std::wstring& why) {
  std::wstring backup;
  switch (backUp(path, backup)) {
    case Backup::kFailed:
      logLine(why + L"; backing it up to " + backup + L" failed (error " +
              std::to_wstring(lastError()) + L")");
      return false;
    case Backup::kHeldAlready:
      logLine(why + L"; already backed up to " + backup);
      return true;
    case Backup::kMade:
      logLine(why + L"; backed up to " + backup);
      return true;
  }
  return false;
}

void dropByteOrderMark(std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
}

// The list is readable when the text holds one JSON object followed only by blanks, up to the
// end or a NUL byte (some writers leave NUL padding behind; what follows it is dropped). An
// empty or all-blank text fails the parse itself.
bool parsePluginList(const std::string& text, JsonValue& root) {
  JsonParser parser{text};
  if (!parseJsonValue(parser, root, 0) || root.kind != kObject) return false;
  const std::size_t rest = text.find_first_not_of(std::string_view(" \t\r\n"), parser.pos);
  return rest == std::string::npos || text[rest] == '\0';
}

JsonMember stringMember(const wchar_t* key, const std::wstring& value) {
  return {encodeJsonString(key), JsonValue{kString, encodeJsonString(value), {}, {}}};
}

JsonValue panelEntry(const std::wstring& version) {
  JsonValue entry{kObject, {}, {}, {}};
  entry.members = {
      stringMember(L"hostMinVersion", kHostMinVersion),
      stringMember(L"name", L"Vellio"),
      stringMember(L"path",
                   std::wstring(L"$localPlugins\\External\\") + kPanelPluginId + L"_" + version),
      stringMember(L"pluginId", kPanelPluginId),
      stringMember(L"status", L"enabled"),
      stringMember(L"type", L"uxp"),
      stringMember(L"versionString", version),
  };
  return entry;
}

// Writes text under the temporary name and moves it over path in one step. On false the old
// file is untouched, the temporary file is gone (unless deleting it failed too) and the system's
// last error describes the failure.
bool replaceFile(const std::wstring& path, const std::string& text) {
  std::error_code ignored;  // a folder that cannot be made shows up as the failed open below
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  const std::wstring temporary = path + kTemporarySuffix;
  OwnedFile file(openFileWaiting(temporary, L"wb"));
  if (!file.handle) return false;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), file.handle);
  const bool closed = file.close();
  if (!closed || written != text.size()) {
    deleteFile(temporary);
    return false;
  }
  if (!moveFileOver(temporary, path)) {
    deleteFile(temporary);
    return false;
  }
  return true;
}

}  // namespace

bool updatePsJson(const std::wstring& psJsonPath, const std::wstring& version) {
  const bool registering = !version.empty();
  std::string text;
  const ListFile file = readListFile(psJsonPath, text);
  if (file == ListFile::kUnreadable) {
    // Nothing is changed: a list made without the file's content would drop every other
    // plug-in, and leaving our own entry in place is better than guessing.
    logLine(L"PS.json could not be opened (error " + std::to_wstring(lastError()) + L")");
    return false;
  }
  dropByteOrderMark(text);

  JsonValue root;
  if (!parsePluginList(text, root)) {
    // An empty file holds nothing worth keeping; anything else may be the user's only copy.
    // Unregistering would not write it anyway.
    if (file == ListFile::kRead && !text.empty() &&
        !backUpBeforeLoss(psJsonPath, L"PS.json could not be read")) {
      return !registering;
    }
    if (!registering) return true;
    root = JsonValue{kObject, {}, {}, {}};
  }

  JsonValue* plugins = findJsonMember(root, "plugins");
  if (!plugins) {
    root.members.push_back({encodeJsonString(L"plugins"), JsonValue{kArray, {}, {}, {}}});
    plugins = &root.members.back().value;
  } else if (plugins->kind != kArray) {
    // Its content is dropped by the repair, which only registering writes.
    if (registering &&
        !backUpBeforeLoss(psJsonPath, L"PS.json holds \"plugins\" that is not a list")) {
      return false;
    }
    *plugins = JsonValue{kArray, {}, {}, {}};
  }

  // Matched on the raw token: an id spelled with escapes or in other letters is another plug-in's.
  const std::string needle = encodeJsonString(kPanelPluginId);
  const std::size_t removed = std::erase_if(plugins->items, [&needle](const JsonValue& item) {
    const JsonValue* id = item.kind == kObject ? findJsonMember(item, "pluginId") : nullptr;
    return id && id->kind == kString && id->raw == needle;
  });

  if (registering) {
    plugins->items.push_back(panelEntry(version));
  } else if (removed == 0) {
    return true;  // nothing to take out; a repaired "plugins" is not worth a write
  }

  std::string out;
  writeJson(root, out);
  if (!replaceFile(psJsonPath, out)) {
    logLine(L"could not write " + psJsonPath + L" (error " + std::to_wstring(lastError()) + L")");
    return false;
  }
  logLine(std::wstring(registering ? L"registered" : L"unregistered") + L" in " + psJsonPath +
          L" (" + std::to_wstring(plugins->items.size()) + L" plug-ins listed)");
  return true;
}
