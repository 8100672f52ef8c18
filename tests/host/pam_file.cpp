/*
 * Stores 8-bit RGBA images as PAM files and reads back only that same shape. header renders the
 * fixed text header for a given width and height, and writePam writes that header followed by the
 * raw samples. readPam collects the header text, parses WIDTH and HEIGHT from it, and accepts the
 * file only if that text equals header() for the parsed size.
 */
#include "tests/host/pam_file.h"

#include <fstream>
#include <sstream>

namespace {

std::string header(const Rgba8Image& image) {
  std::ostringstream h;
  h << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
    << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  return h.str();
}

}  // namespace

bool writePam(const std::string& path, const Rgba8Image& image) {
  std::ofstream file(path, std::ios::binary);
  file << header(image);
  file.write(reinterpret_cast<const char*>(image.samples.data()),
             static_cast<std::streamsize>(image.samples.size()));
  return static_cast<bool>(file);
}

std::optional<Rgba8Image> readPam(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text, line;
  // getline drops each newline, so it is appended again; otherwise text could never equal
  // header()'s output.
  while (std::getline(file, line)) {
    text += line + "\n";
    if (line == "ENDHDR") break;
  }
  Rgba8Image image;
  std::istringstream fields(text);
  std::string word;
  while (fields >> word) {
    if (word == "WIDTH") fields >> image.width;
    if (word == "HEIGHT") fields >> image.height;
  }
  // Only the shape writePam makes: 8-bit RGBA with this very header.
  if (!file || image.width <= 0 || image.height <= 0 || text != header(image)) return std::nullopt;
  // The sample count is width × height × 4, computed in size_t; a 48×40 image needs 7680 bytes,
  // and a short file leaves the stream failed.
  image.samples.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  file.read(reinterpret_cast<char*>(image.samples.data()),
            static_cast<std::streamsize>(image.samples.size()));
  if (!file) return std::nullopt;
  return image;
}
