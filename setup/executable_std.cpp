// The native build reads the PE header with the C runtime; it has no version blocks.
#include <array>
#include <cstdio>

#include "setup/executable.h"
#include "setup/platform.h"

std::uint16_t readPeMachine(const std::wstring& path) {
  OwnedFile file(openFile(path, L"rb"));
  if (!file.handle) return 0;
  std::array<std::uint8_t, kDosHeaderBytes> dos{};
  const std::uint32_t offset =
      peHeaderOffset(std::span(dos.data(), std::fread(dos.data(), 1, dos.size(), file.handle)));
  if (offset == 0 || std::fseek(file.handle, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  std::array<std::uint8_t, kPeHeaderBytes> pe{};
  return peMachine(std::span(pe.data(), std::fread(pe.data(), 1, pe.size(), file.handle)));
}

std::int32_t readProductMajorVersion(const std::wstring&) {
  return 0;
}
