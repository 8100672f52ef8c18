/*
 * Checks byte spans that the file readers pass in: first the DOS header, whose offset tells them
 * where to seek, then the bytes found there. Any short span or mismatch gives 0.
 */
#include "setup/executable.h"

namespace {

// The lowest byte comes first: bytes 0x34 0x12 with width 2 give 0x1234. Callers check the span's
// size before calling.
std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

constexpr std::uint32_t kDosSignature = 0x5A4D;  // "MZ"
constexpr std::size_t kPeOffsetField = 60;
constexpr std::uint32_t kPeSignature = 0x4550;  // "PE" and two zero bytes

}  // namespace

std::uint32_t peHeaderOffset(std::span<const std::uint8_t> dosHeader) {
  if (dosHeader.size() < kDosHeaderBytes) return 0;  // a short read
  if (littleEndian(dosHeader, 0, 2) != kDosSignature) return 0;
  const std::uint32_t offset = littleEndian(dosHeader, kPeOffsetField, 4);
  // Zero is refused so that 0 can mean "none"; 0x100000 also gives 0.
  return offset >= 1 && offset <= kMaxPeHeaderOffset ? offset : 0;
}

std::uint16_t peMachine(std::span<const std::uint8_t> peHeader) {
  if (peHeader.size() < kPeHeaderBytes) return 0;
  if (littleEndian(peHeader, 0, 4) != kPeSignature) return 0;
  // Machine follows the 4-byte signature.
  return static_cast<std::uint16_t>(littleEndian(peHeader, 4, 2));
}
