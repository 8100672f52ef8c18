#pragma once
// Reading the Windows registry: string values only, never writing. The setup tool is a 32-bit
// program on 64-bit Windows, where a plain read of HKEY_LOCAL_MACHINE\SOFTWARE lands in the
// 32-bit copy (WOW6432Node); the editor registers itself in the 64-bit one, so every read under
// HKEY_LOCAL_MACHINE asks for the 64-bit view (in the 64-bit test build that request changes
// nothing). The native build has no registry: every key there is missing.
//
// A value is read into 4096 bytes of which 4094 are asked for, so a terminator always fits;
// longer data, and types other than REG_SZ and REG_EXPAND_SZ, read as empty. The text ends at its
// first NUL character.

#include <string>
#include <vector>

// The value valueName (null: the key's default value) of HKEY_LOCAL_MACHINE\subKey, empty on
// every failure. A REG_EXPAND_SZ value is expanded (expandEnvironment), and one pair of double
// quotes around the whole text is removed.
std::wstring readHklmString(const std::wstring& subKey, const wchar_t* valueName);

// Names of the direct subkeys of HKEY_LOCAL_MACHINE\key in the registry's order, up to the first
// one that cannot be read; empty when the key does not open.
std::vector<std::wstring> listHklmSubkeys(const std::wstring& key);

// The value valueName of HKEY_USERS\subKey as stored: neither expanded nor unquoted. Empty on
// every failure.
std::wstring readHkuStringUnexpanded(const std::wstring& subKey, const wchar_t* valueName);

// text without one pair of double quotes that encloses it wholly; quotes inside stay.
std::wstring stripOuterQuotes(std::wstring text);
