// The native build has no registry: every key reads as missing.
#include "setup/registry.h"

std::wstring readHklmString(const std::wstring&, const wchar_t*) {
  return {};
}

std::vector<std::wstring> listHklmSubkeys(const std::wstring&) {
  return {};
}

std::wstring readHkuStringUnexpanded(const std::wstring&, const wchar_t*) {
  return {};
}
