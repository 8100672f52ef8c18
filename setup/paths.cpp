/*
 * Builds paths by joining parts with at most one inserted separator and compares names
 * letter-case-blind, lowering each wide unit separately through towlower.
 */
#include "setup/paths.h"

#include <cwctype>
#include <filesystem>
#include <utility>

namespace {

// On Windows both '\' and '/' count as separators; elsewhere both names are '/'.
constexpr wchar_t kSeparator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);

bool isSeparator(wchar_t c) {
  return c == L'/' || c == kSeparator;
}

wchar_t lower(wchar_t c) {
  return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
}

}  // namespace

std::wstring joinPath(std::wstring left, std::wstring_view right) {
  // Only left's end is checked, so "a" + "" still yields "a" plus a separator.
  if (!left.empty() && !isSeparator(left.back())) left += kSeparator;
  left += right;
  return left;
}

std::wstring joinPath(std::wstring left, std::initializer_list<std::wstring_view> parts) {
  for (std::wstring_view part : parts) left = joinPath(std::move(left), part);
  return left;
}

std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text) c = lower(c);
  return text;
}

bool equalIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
