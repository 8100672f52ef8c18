#pragma once
// Wide path text as the setup tool builds and compares it: Windows' join rule (one separator
// between two parts) and the character-by-character lower case that every name test here uses.
// towlower maps each UTF-16 unit on its own, so in the runtime's default locale only A-Z change;
// the names compared (the editor's folders and executables, the panel's id) are ASCII.

#include <initializer_list>
#include <string>
#include <string_view>

// left, one separator, right; no separator is added when left is empty or already ends with one
// ("\" or "/" on Windows, "/" in the native build, which is where it inserts "/").
std::wstring joinPath(std::wstring left, std::wstring_view right);
std::wstring joinPath(std::wstring left, std::initializer_list<std::wstring_view> parts);

std::wstring lowerCase(std::wstring text);

bool equalIgnoringCase(std::wstring_view a, std::wstring_view b);
