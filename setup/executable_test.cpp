#include "setup/executable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/setup_files.h"

namespace {

void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  if (bytes.size() < at + width) bytes.resize(at + width, '\0');
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

struct Image {
  std::uint32_t peOffset = 0x80;  // the offset field's value
  std::optional<std::uint32_t> peAt =
      std::nullopt;  // where the PE header is put, when not at peOffset
  std::uint16_t dosSignature = 0x5A4D;
  std::uint32_t peSignature = 0x4550;
  std::uint16_t machine = 0x8664;
  // Bytes kept from the PE signature on: 24 are the signature and the whole file header.
  std::size_t peBytes = 24;
  std::optional<std::size_t> totalBytes =
      std::nullopt;  // when set, the file is cut (or padded) to this size
};

std::string bytesOf(const Image& image) {
  std::string bytes(64, 'x');
  putLittleEndian(bytes, 0, image.dosSignature, 2);
  putLittleEndian(bytes, 60, image.peOffset, 4);
  const std::uint32_t at = image.peAt.value_or(image.peOffset);
  if (at >= 64 && at <= 0x100000) {  // behind the DOS header, and small enough to write
    std::string pe;
    putLittleEndian(pe, 0, image.peSignature, 4);
    putLittleEndian(pe, 4, image.machine, 2);
    pe.resize(24, '\x01');
    bytes.resize(std::max<std::size_t>(bytes.size(), at), 'p');
    bytes.replace(at, std::string::npos, pe.substr(0, image.peBytes));
  }
  if (image.totalBytes) bytes.resize(*image.totalBytes, '\0');
  return bytes;
}

}  // namespace

// The real file reader of each build on files made here.
TEST(Executable, MachineFromPeHeader) {
  struct Case {
    const char* name;
    Image image;
    std::uint16_t machine;
  };
  const Case cases[] = {
      {"x86-64", {}, 0x8664},
      {"arm64", {.machine = 0xAA64}, 0xAA64},
      {"i386", {.machine = 0x014C}, 0x014C},
      {"header right after the DOS header", {.peOffset = 64}, 0x8664},
      {"highest offset allowed", {.peOffset = 0xFFFFF}, 0x8664},
      {"offset 0", {.peOffset = 0, .totalBytes = 0x200}, 0},
      {"offset past the bound", {.peOffset = 0x100000}, 0},
      {"all four offset bytes count", {.peOffset = 0x10080, .peAt = 0x80}, 0},
      {"offset with its top bit set", {.peOffset = 0x80000080, .totalBytes = 0x200}, 0},
      {"no MZ", {.dosSignature = 0x4D5A}, 0},
      {"signature PE\\0\\1", {.peSignature = 0x01004550}, 0},
      {"signature NE", {.peSignature = 0x454E}, 0},
      {"file ends in the signature", {.peBytes = 3}, 0},
      {"file header one byte short", {.peBytes = 23}, 0},
      {"offset beyond the end of the file", {.peOffset = 0x400, .totalBytes = 0x100}, 0},
      {"DOS header one byte short", {.totalBytes = 63}, 0},
      {"empty file", {.totalBytes = 0}, 0},
  };
  ScratchFolder scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = scratch.file(L"Photoshop.exe");
    writeBytes(toPath(path), bytesOf(c.image));
    EXPECT_EQ(readPeMachine(path), c.machine);
  }
  EXPECT_EQ(readPeMachine(scratch.file(L"missing.exe")), 0);
  EXPECT_EQ(readPeMachine(toWide(scratch.path)), 0) << "a folder";
}
