// Applies the filter to a PNG picture the way the editor plays it, through the test host:
//
//   vellio_sample INPUT.png OUTPUT.png [KEY=VALUE ...]
//   vellio_sample --backdrop OUTPUT.png [WIDTHxHEIGHT]
//
// KEY is one of the filter's 33 scripting keys (Shap="R 40 40 400 300 60" DrOn=true PnRf=60;
// flags take true/false, 1/0 or on/off, numbers are plain decimals) or one of the layer's own:
// depth=8|16 (bits per channel, 8 unless given) and transparency=true (the layer keeps the
// picture's alpha as its transparency; otherwise the pane is blended over an opaque layer). The
// output is a 16-bit RGBA PNG. The second form writes the sample backdrop of the README, made
// here in code.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/host_api.h"
#include "renderer/image.h"
#include "tests/host/plugin_entry.h"
#include "tests/host/sample_scene.h"
#include "tests/host/test_host.h"
#include "tests/support/png_io.h"

namespace {

constexpr std::string_view kFlagKeys[] = {"Opaq", "PnPr", "PnDf", "PnGl", "DrOn"};
constexpr std::string_view kNumberKeys[] = {"LgtA", "LgtI", "Rfrc", "Dpth", "Dspr", "Frst", "FlRd",
                                            "FlGr", "FlBl", "FlOp", "PnRc", "LcRd", "LcGr", "LcBl",
                                            "LcOp", "Sply", "PnRg", "PnRf", "PnGn", "DrRd", "DrGr",
                                            "DrBl", "DrOp", "DrAn", "DrDs", "DrSz", "DrSp"};

struct Options {
  std::vector<DescriptorItem> parameters;
  int depth = 8;
  bool transparency = false;
};

bool isOneOf(std::string_view key, const auto& keys) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

std::optional<bool> parseFlag(std::string_view v) {
  if (v == "true" || v == "1" || v == "on") return true;
  if (v == "false" || v == "0" || v == "off") return false;
  return std::nullopt;
}

std::optional<double> parseNumber(std::string_view v) {
  double number = 0;
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), number);
  if (error != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return number;
}

// One KEY=VALUE argument into the options; false (with a message) for anything else.
bool addArgument(std::string_view argument, Options& options) {
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    std::fprintf(stderr, "not KEY=VALUE: %.*s\n", static_cast<int>(argument.size()),
                 argument.data());
    return false;
  }
  const std::string_view key = argument.substr(0, equals);
  const std::string_view value = argument.substr(equals + 1);
  const std::string name(key);
  if (key == "Shap") {
    options.parameters.push_back(textItem(name, std::string(value)));
    return true;
  }
  if (isOneOf(key, kFlagKeys) || key == "transparency") {
    const std::optional<bool> flag = parseFlag(value);
    if (!flag) {
      std::fprintf(stderr, "%s takes true or false\n", name.c_str());
      return false;
    }
    if (key == "transparency") {
      options.transparency = *flag;
    } else {
      options.parameters.push_back(booleanItem(name, *flag));
    }
    return true;
  }
  if (key == "depth" && (value == "8" || value == "16")) {
    options.depth = value == "8" ? 8 : 16;
    return true;
  }
  const std::optional<double> number = parseNumber(value);
  if (isOneOf(key, kNumberKeys) && number) {
    options.parameters.push_back(floatItem(name, *number));
    return true;
  }
  std::fprintf(stderr, "unknown key or bad value: %s\n", std::string(argument).c_str());
  return false;
}

unsigned toSample(float v, unsigned full) {
  return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * static_cast<float>(full)));
}

int writeBackdrop(const char* path, const char* size) {
  int width = kSampleWidth, height = kSampleHeight;
  if (size && std::sscanf(size, "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "size is WIDTHxHEIGHT\n");
    return 2;
  }
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
      !writePng(path, sampleBackdrop(width, height))) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--backdrop") {
    return writeBackdrop(argv[2], argc > 3 ? argv[3] : nullptr);
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: vellio_sample INPUT.png OUTPUT.png [KEY=VALUE ...]\n"
                 "       vellio_sample --backdrop OUTPUT.png [WIDTHxHEIGHT]\n");
    return 2;
  }
  Options options;
  for (int i = 3; i < argc; ++i) {
    if (!addArgument(argv[i], options)) return 2;
  }
  const std::optional<ImageRGBA> picture = readPng(argv[1]);
  if (!picture) {
    std::fprintf(stderr, "cannot read %s as an RGB or RGBA PNG\n", argv[1]);
    return 1;
  }

  const unsigned full = options.depth == 16 ? 32768u : 255u;
  TestHost host;
  host.entry = pluginEntry();
  setLayer(
      host,
      makeLayer(picture->width, picture->height, options.depth, options.transparency,
                [&](int p, int x, int y) {
                  return toSample(
                      picture->pixels[(static_cast<std::size_t>(y) * picture->width + x) * 4 + p],
                      full);
                }));
  const OSErr result = playFilter(host, options.parameters);
  if (result != noErr) {
    std::fprintf(stderr, "the filter ended with the result %d\n", result);
    return 1;
  }

  ImageRGBA out(picture->width, picture->height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      float* p = out.pixels.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<float>(host.layer.get(c, x, y)) / static_cast<float>(full);
      }
      p[3] = options.transparency
                 ? static_cast<float>(host.layer.get(3, x, y)) / static_cast<float>(full)
                 : 1.0f;
    }
  }
  if (!writePng(argv[2], out)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
