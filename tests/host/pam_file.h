#pragma once
// 8-bit RGBA images in the netpbm PAM format (a short text header, then the samples): readable
// and writable with the standard library alone, so the Windows build of the tests can compare
// with a committed reference file as well as the native one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Rgba8Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;  // R, G, B, A per pixel, rows top to bottom
};

bool writePam(const std::string& path, const Rgba8Image& image);
// nullopt when the file is missing or is not an 8-bit RGB_ALPHA PAM of this shape.
std::optional<Rgba8Image> readPam(const std::string& path);
