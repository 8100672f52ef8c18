/*
 * Converts between ImageRGBA's float channels and 16-bit RGBA PNG files through libpng. writePng
 * turns each channel into a big-endian 16-bit sample in one buffer, points a row table into it and
 * passes both to writeRows. readPng has readHeader check the header and set up transforms, sizes
 * its buffer from that header, fills it through readRows and turns the samples back into floats.
 * Each libpng step that can longjmp sits in its own small function with setjmp, and the caller
 * destroys the libpng structs whether or not that step succeeded.
 */
#include "tests/support/png_io.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Clamps to 0..1, then rounds to nearest with halves away from zero: 0.5 gives 32767.5, stored as
// 32768 (bytes 0x80 0x00); -0.2 gives 0 and 1.3 gives 65535.
std::uint16_t toSample(float v) {
  const float clamped = std::min(std::max(v, 0.0f), 1.0f);
  return static_cast<std::uint16_t>(std::lround(clamped * 65535.0f));
}

// libpng reports errors by longjmp back to setjmp; the functions that call it hold no C++ object
// that the jump could skip or leave half-changed.
bool writeRows(png_structp png, png_infop info, std::FILE* file, const ImageRGBA& image,
               png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 16, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool writePng(const std::string& path, const ImageRGBA& image) {
  if (image.width <= 0 || image.height <= 0) return false;  // PNG has no empty images
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  // Four channels of two bytes each, so a 3-pixel row takes 24 bytes. pixels must hold width x
  // height x 4 floats, since sample i goes to bytes 2i and 2i+1.
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 8;
  std::vector<png_byte> bytes(rowBytes * static_cast<std::size_t>(image.height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint16_t s = toSample(image.pixels[i]);
    bytes[i * 2] = static_cast<png_byte>(s >> 8);  // PNG samples are big-endian
    bytes[i * 2 + 1] = static_cast<png_byte>(s & 0xff);
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = bytes.data() + y * rowBytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // writeRows runs only when both structs exist. When the write struct could not be made, info
  // stays null and destroy is given null for it.
  const bool ok = info != nullptr && writeRows(png, info, file.get(), image, rows.data());
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // The unique_ptr closes the FILE after this. The flush shows whether the buffered tail reached
  // the file.
  return ok && std::fflush(file.get()) == 0;
}

namespace {

struct Header {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0;
};

// The caller sizes the rows between these two.
bool readHeader(png_structp png, png_infop info, std::FILE* file, Header& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header.width, &header.height, &header.depth, &header.colourType, nullptr,
               nullptr, nullptr);
  const bool supported =
      (header.depth == 8 || header.depth == 16) &&
      (header.colourType == PNG_COLOR_TYPE_RGB || header.colourType == PNG_COLOR_TYPE_RGB_ALPHA);
  // Only 8- or 16-bit RGB or RGBA is read, with each side 1 to 32768 pixels. Anything else,
  // palettes and grey included, fails here.
  if (!supported || header.width == 0 || header.height == 0 || header.width > 1u << 15 ||
      header.height > 1u << 15) {
    return false;
  }
  // RGB gets a fourth sample after each pixel at the full value for its depth, so every row has
  // four channels and alpha reads back as 1.
  if (header.colourType == PNG_COLOR_TYPE_RGB) {
    png_set_filler(png, header.depth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
  }
  // Must come after the transform setup so that libpng applies the filler to the rows read next.
  png_read_update_info(png, info);
  return true;
}

bool readRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<ImageRGBA> readPng(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  Header header;
  // When the header step fails, header's fields are never used: ok stays false and no buffer is
  // sized.
  bool ok = info != nullptr && readHeader(png, info, file.get(), header);
  const std::size_t bytesPerSample = header.depth == 16 ? 2 : 1;
  // Example: a 100-pixel-wide 16-bit row takes 100 x 4 x 2 = 800 bytes.
  const std::size_t rowBytes = static_cast<std::size_t>(header.width) * 4 * bytesPerSample;
  std::vector<png_byte> bytes;
  std::vector<png_bytep> rows;
  if (ok) {
    bytes.resize(rowBytes * header.height);
    rows.resize(header.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = bytes.data() + y * rowBytes;
    ok = readRows(png, rows.data());
  }
  // The structs are destroyed before the conversion. The samples live in bytes, which the structs
  // do not own.
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return std::nullopt;

  ImageRGBA image(static_cast<int>(header.width), static_cast<int>(header.height));
  const float scale = header.depth == 16 ? 65535.0f : 255.0f;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // libpng hands 16-bit samples over big-endian as in the file, so the first byte is the high
    // one. An 8-bit 255 and a 16-bit 65535 both give 1.0.
    const unsigned sample =
        header.depth == 16 ? (unsigned{bytes[i * 2]} << 8) | bytes[i * 2 + 1] : bytes[i];
    image.pixels[i] = static_cast<float>(sample) / scale;
  }
  return image;
}
