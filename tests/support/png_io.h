#pragma once
// 16-bit RGBA PNG files for tests and tools: float channels 0..1 are stored as round(v x 65535)
// after clamping, so a file holds a rendered image to within 1 / 131070 per channel and any
// viewer can open it. Built on libpng; never linked into the filter module.

#include <optional>
#include <string>

#include "renderer/image.h"

// False when the file cannot be written.
bool writePng(const std::string& path, const ImageRGBA& image);

// Reads an RGBA or RGB PNG of 8 or 16 bits per channel (RGB gets alpha 1); nullopt when the file
// is missing or not such a PNG.
std::optional<ImageRGBA> readPng(const std::string& path);
