#pragma once
// What the setup tool reads from an executable without running it: the Machine field of its PE
// file header (0x8664 x86-64, 0xAA64 arm64, 0x014C i386) and the major part of the product
// version in its version block. Both give 0 when they cannot be read.
//
// Layout read (all little-endian): the DOS header's first 64 bytes, "MZ" (0x5A4D) at 0 and the
// PE header's offset at 60; at that offset "PE\0\0" (0x00004550) and the 20-byte file header,
// whose first two bytes are Machine. Offsets outside 1..0xFFFFF are refused: a real header sits
// within the first kilobytes, and the bound keeps a damaged file from sending the read far away.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t kDosHeaderBytes = 64;
inline constexpr std::size_t kPeHeaderBytes = 24;  // signature and file header
inline constexpr std::uint32_t kMaxPeHeaderOffset = 0xFFFFF;

// The PE header's offset from a file's first bytes, or 0 when they are not a DOS header with an
// offset in 1..kMaxPeHeaderOffset (fewer than kDosHeaderBytes count as none).
std::uint32_t peHeaderOffset(std::span<const std::uint8_t> dosHeader);

// Machine from the bytes at the PE header's offset, or 0 unless they are the signature and a
// whole file header (kPeHeaderBytes).
std::uint16_t peMachine(std::span<const std::uint8_t> peHeader);

// The two reads above on the file at path; 0 when it cannot be opened or read.
std::uint16_t readPeMachine(const std::wstring& path);

// The high 16 bits of the product version in the file's version block; 0 without one. The
// native build has no version blocks and always answers 0.
std::int32_t readProductMajorVersion(const std::wstring& path);
