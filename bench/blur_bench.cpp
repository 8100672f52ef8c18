// gaussianBlur on an RGBA image at the sigmas of the three methods, at 1 and all threads; read
// beside memcpyFloor of the same side. Peer rows (where OpenCV is installed): OpenCV's
// GaussianBlur with the same sigma and radius ceil(3 sigma), replicated border, run over the same
// row ranges on the same threads, and three OpenCV box filters of the box method's widths.

#include <cmath>
#include <cstdint>

#include "bench/bench_sides.h"
#include "renderer/blur.h"
#include "renderer/image.h"
#include "renderer/parallel_rows.h"

#ifdef VELLIO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A picture-like image: smooth gradients with fine noise, all values in [0, 1].
ImageRGBA testImage(int side) {
  ImageRGBA image(side, side);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    const float ramp = static_cast<float>(i % 4096) / 4096.0f;
    image.pixels[i] = 0.8f * ramp + 0.2f * noise;
  }
  return image;
}

const ImageRGBA& sharedImage(int side) {
  static const ImageRGBA small = testImage(2048);
  static const ImageRGBA large = testImage(4096);
  return side == 2048 ? small : large;
}

void gaussianBlurRgba(benchmark::State& state, float sigma) {
  const int side = static_cast<int>(state.range(0));
  setBenchThreads(static_cast<unsigned>(state.range(1)));
  ImageRGBA image = sharedImage(side);
  for (auto _ : state) {
    gaussianBlur(image, sigma);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * image.pixels.size() * sizeof(float)));
}
BENCHMARK_CAPTURE(gaussianBlurRgba, sigma2, 2.0f)->Apply(sidesAndThreads);
BENCHMARK_CAPTURE(gaussianBlurRgba, sigma7, 7.0f)->Apply(sidesAndThreads);
BENCHMARK_CAPTURE(gaussianBlurRgba, sigma10, 10.0f)->Apply(sidesAndThreads);
BENCHMARK_CAPTURE(gaussianBlurRgba, sigma20, 20.0f)->Apply(sidesAndThreads);

#ifdef VELLIO_BENCH_OPENCV

// The peers run on our threads only: OpenCV's own pool stays off.
void singleThreadedOpenCv() {
  cv::setNumThreads(0);
}

cv::Mat asMat(ImageRGBA& image) {
  return cv::Mat(image.height, image.width, CV_32FC4, image.pixels.data());
}

// Each worker filters its own band of rows; without BORDER_ISOLATED OpenCV reads the rows beyond
// the band from the whole image and replicates only at the image's own edges.
template <class Filter>
void bandsOf(ImageRGBA& source, ImageRGBA& destination, Filter filter) {
  cv::Mat src = asMat(source);
  cv::Mat dst = asMat(destination);
  parallelRows(source.height, [&](int first, int last) {
    cv::Mat out = dst.rowRange(first, last);
    filter(src.rowRange(first, last), out);
  });
}

void opencvGaussianBlur(benchmark::State& state, float sigma) {
  singleThreadedOpenCv();
  const int side = static_cast<int>(state.range(0));
  setBenchThreads(static_cast<unsigned>(state.range(1)));
  ImageRGBA image = sharedImage(side);
  ImageRGBA result(side, side);
  const int size = 2 * static_cast<int>(std::ceil(3.0f * sigma)) + 1;
  for (auto _ : state) {
    bandsOf(image, result, [&](const cv::Mat& in, cv::Mat& out) {
      cv::GaussianBlur(in, out, cv::Size(size, size), sigma, sigma, cv::BORDER_REPLICATE);
    });
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * image.pixels.size() * sizeof(float)));
}
BENCHMARK_CAPTURE(opencvGaussianBlur, sigma2, 2.0f)->Apply(sidesAndThreads);
BENCHMARK_CAPTURE(opencvGaussianBlur, sigma7, 7.0f)->Apply(sidesAndThreads);

// The box method's three boxes (sigma 10: widths 19, 19, 21), each a whole-image pass.
void opencvThreeBoxes(benchmark::State& state, float sigma) {
  singleThreadedOpenCv();
  const int side = static_cast<int>(state.range(0));
  setBenchThreads(static_cast<unsigned>(state.range(1)));
  ImageRGBA image = sharedImage(side);
  ImageRGBA other(side, side);
  const BoxWidths widths = boxBlurWidths(sigma);
  for (auto _ : state) {
    ImageRGBA* from = &image;
    ImageRGBA* to = &other;
    for (const int width : widths) {
      bandsOf(*from, *to, [&](const cv::Mat& in, cv::Mat& out) {
        cv::boxFilter(in, out, -1, cv::Size(width, width), cv::Point(-1, -1), true,
                      cv::BORDER_REPLICATE);
      });
      std::swap(from, to);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * image.pixels.size() * sizeof(float)));
}
BENCHMARK_CAPTURE(opencvThreeBoxes, sigma10, 10.0f)->Apply(sidesAndThreads);

#endif

}  // namespace
