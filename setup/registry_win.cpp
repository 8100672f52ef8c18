#include <windows.h>

#include <optional>

#include "setup/platform.h"
#include "setup/registry.h"

namespace {

// 4096 bytes, of which the query is offered 4094: the last UTF-16 unit stays for a terminator.
constexpr DWORD kValueBytes = 4096;
constexpr DWORD kValueBytesAsked = kValueBytes - sizeof(wchar_t);
// RegEnumKeyExW's name buffer; key names are at most 255 characters.
constexpr DWORD kKeyNameChars = 512;

struct OwnedKey {
  HKEY handle = nullptr;

  OwnedKey() = default;
  OwnedKey(const OwnedKey&) = delete;
  OwnedKey& operator=(const OwnedKey&) = delete;
  ~OwnedKey() {
    if (handle) RegCloseKey(handle);
  }
};

struct StringValue {
  std::wstring text;
  bool expandable;
};

std::optional<StringValue> queryString(HKEY root, const std::wstring& subKey, REGSAM access,
                                       const wchar_t* valueName) {
  OwnedKey key;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, access, &key.handle) != ERROR_SUCCESS) return {};
  wchar_t data[kValueBytes / sizeof(wchar_t)];
  DWORD type = 0;
  DWORD bytes = kValueBytesAsked;
  if (RegQueryValueExW(key.handle, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data),
                       &bytes) != ERROR_SUCCESS) {
    return {};
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  // The stored data need not end with a terminator, nor hold whole UTF-16 units.
  data[bytes / sizeof(wchar_t)] = L'\0';
  return StringValue{data, type == REG_EXPAND_SZ};
}

// The 64-bit view whatever this program's own width (see registry.h).
constexpr REGSAM kHklmAccess = KEY_READ | KEY_WOW64_64KEY;

}  // namespace

std::wstring readHklmString(const std::wstring& subKey, const wchar_t* valueName) {
  std::optional<StringValue> value =
      queryString(HKEY_LOCAL_MACHINE, subKey, kHklmAccess, valueName);
  if (!value) return {};
  if (value->expandable) value->text = expandEnvironment(value->text);
  return stripOuterQuotes(std::move(value->text));
}

std::vector<std::wstring> listHklmSubkeys(const std::wstring& key) {
  std::vector<std::wstring> names;
  OwnedKey opened;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, kHklmAccess, &opened.handle) !=
      ERROR_SUCCESS) {
    return names;
  }
  wchar_t name[kKeyNameChars];
  for (DWORD index = 0;; ++index) {
    DWORD length = kKeyNameChars;
    if (RegEnumKeyExW(opened.handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;  // the end of the list, or a key that cannot be read: either ends the listing
    }
    names.emplace_back(name, length);
  }
  return names;
}

std::wstring readHkuStringUnexpanded(const std::wstring& subKey, const wchar_t* valueName) {
  // A user's Software branch is one for 32- and 64-bit programs alike, so no view is asked for.
  std::optional<StringValue> value = queryString(HKEY_USERS, subKey, KEY_READ, valueName);
  return value ? std::move(value->text) : std::wstring();
}
