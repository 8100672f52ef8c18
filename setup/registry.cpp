#include "setup/registry.h"

std::wstring stripOuterQuotes(std::wstring text) {
  // Two characters at least: a lone quote is its own first and last character.
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') {
    text.pop_back();
    text.erase(0, 1);
  }
  return text;
}
