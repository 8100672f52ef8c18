// readHklmString and its kin on the real registry of the test prefix, under a key of this run's
// own, so nothing shared is touched.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "setup/platform.h"
#include "setup/registry.h"
#include "setup/utf.h"

namespace {

// Two draws of the random device, joined, give each run a key name of its own, so a run never
// meets a key another run created or left behind.
std::wstring uniqueKey(const wchar_t* root) {
  std::random_device random;
  return std::wstring(root) + L"VellioRegistryTest-" + std::to_wstring(random()) +
         std::to_wstring(random());
}

// Creates the key in the given registry view when constructed and removes it, with everything
// under it, when destroyed, so each test leaves the registry as it found it.
struct TestKey {
  HKEY root;
  REGSAM view;
  std::wstring path;
  HKEY handle = nullptr;

  TestKey(HKEY rootKey, std::wstring subKey, REGSAM wowView = KEY_WOW64_64KEY)
      : root(rootKey), view(wowView), path(std::move(subKey)) {
    // On failure handle stays null and the destructor skips emptying the key, only trying to
    // delete it by path.
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
  }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;
  // RegDeleteTreeW with a null subkey removes only the key's values and subkeys; the key itself
  // still needs RegDeleteKeyExW below.
  ~TestKey() {
    if (handle) {
      RegDeleteTreeW(handle, nullptr);  // what is inside, in the key's own view
      RegCloseKey(handle);
    }
    // The same view as at creation, so a key made in the 32-bit copy is deleted there and not
    // looked for in the 64-bit one.
    RegDeleteKeyExW(root, path.c_str(), view, 0);
  }

  // Raw bytes with an exact count, for value types and lengths that set cannot express, such as an
  // odd byte count.
  void setBytes(const wchar_t* name, DWORD type, const void* data, DWORD bytes) const {
    ASSERT_EQ(RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
  }
  // text as stored, with its terminator unless told otherwise. Without one, the buffer handed
  // over must not have a NUL behind the text either, or the registry counts it in after all.
  void set(const wchar_t* name, DWORD type, const std::wstring& text,
           bool terminator = true) const {
    const std::wstring buffer = terminator ? text : text + L'#';
    // Bytes are characters times two: "ab" with its terminator is 6 bytes, without it 4; 2047
    // characters without a terminator give 4094 bytes, the most a read asks for.
    setBytes(name, type, buffer.c_str(),
             static_cast<DWORD>((text.size() + (terminator ? 1 : 0)) * sizeof(wchar_t)));
  }
};

std::wstring programFiles() {
  return environmentValue(L"ProgramFiles");
}

}  // namespace

TEST(Registry, HklmStringValues) {
  TestKey key(HKEY_LOCAL_MACHINE, uniqueKey(L"SOFTWARE\\"));
  const std::wstring pf = programFiles();
  ASSERT_FALSE(pf.empty());
  // %ProgramFiles% repeated and padded so that the expansion takes exactly 2047 characters, one
  // short of the 2048 that the terminator fills; one more character and it does not fit.
  const std::size_t copies = 60;
  std::wstring repeated;
  for (std::size_t i = 0; i < copies; ++i) repeated += L"%ProgramFiles%";
  const std::wstring pad(2047 - copies * pf.size(), L'p');
  std::wstring expandedFull;
  for (std::size_t i = 0; i < copies; ++i) expandedFull += pf;
  expandedFull += pad;

  struct Case {
    const wchar_t* name;
    DWORD type;
    std::wstring stored;
    std::wstring read;
    bool terminator = true;
  };
  // The "expansion too long" case expects the stored text back unexpanded; the 2048-character case
  // is 4096 bytes, over the 4094 asked for, and so reads as empty.
  const Case cases[] = {
      {L"plain", REG_SZ, L"C:\\PS\\Photoshop.exe", L"C:\\PS\\Photoshop.exe"},
      {L"quoted", REG_SZ, L"\"C:\\Program Files\\PS\\Photoshop.exe\"",
       L"C:\\Program Files\\PS\\Photoshop.exe"},
      {L"one pair only", REG_SZ, L"\"\"a\"\"", L"\"a\""},
      {L"lone quote", REG_SZ, L"\"", L"\""},
      {L"two quotes", REG_SZ, L"\"\"", L""},
      {L"opening quote only", REG_SZ, L"\"C:\\PS", L"\"C:\\PS"},
      {L"inner quotes", REG_SZ, L"a\"b\"c", L"a\"b\"c"},
      {L"expandable", REG_EXPAND_SZ, L"%ProgramFiles%\\Adobe\\", pf + L"\\Adobe\\"},
      {L"expandable and quoted", REG_EXPAND_SZ, L"\"%ProgramFiles%\\x\"", pf + L"\\x"},
      {L"plain string is not expanded", REG_SZ, L"%ProgramFiles%\\x", L"%ProgramFiles%\\x"},
      {L"unknown variable", REG_EXPAND_SZ, L"%VELLIO_NOT_SET%\\x", L"%VELLIO_NOT_SET%\\x"},
      {L"expansion of 2047 characters", REG_EXPAND_SZ, repeated + pad, expandedFull},
      {L"expansion too long for 2048", REG_EXPAND_SZ, repeated + pad + L"q", repeated + pad + L"q"},
      {L"2047 characters without terminator", REG_SZ, std::wstring(2047, L'x'),
       std::wstring(2047, L'x'), false},
      {L"2046 characters and terminator", REG_SZ, std::wstring(2046, L'y'),
       std::wstring(2046, L'y')},
      {L"2048 characters are too long", REG_SZ, std::wstring(2048, L'z'), L"", false},
      {L"text ends at a NUL", REG_SZ, std::wstring(L"ab\0cd", 5), L"ab"},
      {L"several strings", REG_MULTI_SZ, std::wstring(L"a\0b\0", 4), L""},
      {L"empty", REG_SZ, L"", L""},
  };
  // Each case stores under its own value name in the one key, so no case overwrites another's
  // value.
  for (const Case& c : cases) {
    SCOPED_TRACE(wideToUtf8(c.name));
    key.set(c.name, c.type, c.stored, c.terminator);
    EXPECT_EQ(readHklmString(key.path, c.name), c.read);
  }

  // A DWORD reads as empty even though its bytes would make text, since only the two string types
  // are read.
  const std::uint32_t number = 0x00410041;  // "AA" if it were read as text
  key.setBytes(L"number", REG_DWORD, &number, sizeof number);
  // Two characters with no terminator, but typed as binary, so also empty.
  key.setBytes(L"binary", REG_BINARY, L"AB", 4);
  key.setBytes(L"odd length", REG_SZ, L"abc", 5);  // "ab" and half a character
  EXPECT_EQ(readHklmString(key.path, L"number"), L"");
  EXPECT_EQ(readHklmString(key.path, L"binary"), L"");
  EXPECT_EQ(readHklmString(key.path, L"odd length"), L"ab");

  // A null name sets the key's default value; the read must also strip its quotes.
  key.set(nullptr, REG_SZ, L"\"C:\\default\"");
  EXPECT_EQ(readHklmString(key.path, nullptr), L"C:\\default");
  EXPECT_EQ(readHklmString(key.path, L"missing value"), L"");
  EXPECT_EQ(readHklmString(key.path + L"\\missing key", nullptr), L"");
}

// The key is made only in the 32-bit view, so a reader asking for the 64-bit view finds neither
// its default value nor its subkey.
TEST(Registry, The32BitViewIsNeverRead) {
  // Where the 32-bit program's plain reads would land (WOW6432Node on 64-bit Windows).
  TestKey key(HKEY_LOCAL_MACHINE, uniqueKey(L"SOFTWARE\\"), KEY_WOW64_32KEY);
  key.set(nullptr, REG_SZ, L"C:\\thirty-two");
  HKEY sub = nullptr;
  // Created through the 32-bit key's handle, so the subkey lands in that same copy.
  ASSERT_EQ(
      RegCreateKeyExW(key.handle, L"sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
      ERROR_SUCCESS);
  RegCloseKey(sub);
  EXPECT_EQ(readHklmString(key.path, nullptr), L"");
  EXPECT_EQ(listHklmSubkeys(key.path), std::vector<std::wstring>{});
}

// Mixed case, braces and a non-ASCII character; both lists are sorted because the check is about
// which names come back, not the registry's order.
TEST(Registry, SubkeyNames) {
  TestKey key(HKEY_LOCAL_MACHINE, uniqueKey(L"SOFTWARE\\"));
  std::vector<std::wstring> made{L"Beta", L"alpha", L"{7A3E-GUID}", L"Gamma \u00e9"};
  for (const std::wstring& name : made) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key.handle, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &sub, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  std::vector<std::wstring> listed = listHklmSubkeys(key.path);
  std::sort(listed.begin(), listed.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(listed, made);
  EXPECT_EQ(listHklmSubkeys(key.path + L"\\missing"), std::vector<std::wstring>{});
}

TEST(Registry, UserValuesAsStored) {
  // This account's own branch of HKEY_USERS, reached as the SID's subkey.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // Aligned so the bytes can be read as a TOKEN_USER below.
  alignas(8) BYTE buffer[256];
  DWORD bytes = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &bytes));
  CloseHandle(token);
  LPWSTR sidText = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sidText));
  const std::wstring sid = sidText;
  // ConvertSidToStringSidW allocates the text with LocalAlloc, so it is freed with LocalFree once
  // copied.
  LocalFree(sidText);

  // View 0 asks for no particular view.
  TestKey key(HKEY_CURRENT_USER, uniqueKey(L"Software\\"), 0);
  key.set(L"AppData", REG_EXPAND_SZ, L"%USERPROFILE%\\AppData\\Roaming");
  key.set(L"quoted", REG_SZ, L"\"x\"");
  // HKEY_CURRENT_USER is the SID's subkey of HKEY_USERS, so the same key is reached from there.
  const std::wstring path = sid + L"\\" + key.path;
  // The expandable value keeps its variable and the quoted one its quotes.
  EXPECT_EQ(readHkuStringUnexpanded(path, L"AppData"), L"%USERPROFILE%\\AppData\\Roaming");
  EXPECT_EQ(readHkuStringUnexpanded(path, L"quoted"), L"\"x\"");
  EXPECT_EQ(readHkuStringUnexpanded(path, L"missing"), L"");
}
