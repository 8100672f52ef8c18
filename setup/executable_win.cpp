#include <windows.h>

#include <array>
#include <vector>

#include "setup/executable.h"
#include "setup/owned_handle_win.h"

namespace {

// The bytes that one read delivered, fewer at the end of the file, none when it failed.
template <std::size_t N>
std::span<const std::uint8_t> readSome(HANDLE file, std::array<std::uint8_t, N>& buffer) {
  DWORD got = 0;
  if (!ReadFile(file, buffer.data(), static_cast<DWORD>(N), &got, nullptr)) got = 0;
  return std::span<const std::uint8_t>(buffer.data(), got);
}

}  // namespace

std::uint16_t readPeMachine(const std::wstring& path) {
  // Every sharing mode: the editor may be running, or being updated, while it is looked at.
  OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return 0;
  std::array<std::uint8_t, kDosHeaderBytes> dos{};
  const std::uint32_t offset = peHeaderOffset(readSome(file.handle, dos));
  if (offset == 0) return 0;
  LARGE_INTEGER position{};
  position.QuadPart = offset;
  if (!SetFilePointerEx(file.handle, position, nullptr, FILE_BEGIN)) return 0;
  std::array<std::uint8_t, kPeHeaderBytes> pe{};
  return peMachine(readSome(file.handle, pe));
}

std::int32_t readProductMajorVersion(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return 0;  // no version block
  std::vector<std::uint8_t> block(size, 0);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return 0;
  void* fixed = nullptr;
  UINT fixedBytes = 0;
  // A root value shorter than the fixed record would be read past its end.
  if (!VerQueryValueW(block.data(), L"\\", &fixed, &fixedBytes) || !fixed ||
      fixedBytes < sizeof(VS_FIXEDFILEINFO)) {
    return 0;
  }
  return HIWORD(static_cast<const VS_FIXEDFILEINFO*>(fixed)->dwProductVersionMS);
}
