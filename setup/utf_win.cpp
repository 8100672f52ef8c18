#include <windows.h>

#include <climits>

#include "setup/utf.h"

// Flags 0 on both calls: since Windows Vista an invalid sequence or an unpaired surrogate then
// becomes U+FFFD instead of failing the conversion or being dropped.

std::string wideToUtf8(const std::wstring& text) {
  if (text.empty()) return {};           // nothing to ask the system about
  if (text.size() > INT_MAX) return {};  // the call counts characters in an int
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

std::wstring utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  const int written = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}
