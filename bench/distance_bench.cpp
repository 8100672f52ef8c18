// computeSignedDistance of a large anti-aliased rounded rectangle, at 1 and all threads; read
// beside memcpyFloor of the same side (an RGBA image of that side). Peer row (where OpenCV is
// installed): OpenCV's exact distance transform (DIST_L2, DIST_MASK_PRECISE) of the inside and of
// the outside mask, the two a signed field needs, on OpenCV's own threads set to the same count.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_sides.h"
#include "renderer/distance.h"
#include "renderer/image.h"

#ifdef VELLIO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A pane-like outline: a rectangle inset by a tenth of the side with corners rounded by an
// eighth of it, its edge anti-aliased over one pixel.
ImageF roundedRectangle(int side) {
  ImageF coverage(side, side);
  const float s = static_cast<float>(side);
  const float x0 = 0.1f * s, x1 = 0.9f * s, radius = 0.125f * s;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const float cx = std::clamp(px, x0 + radius, x1 - radius);
      const float cy = std::clamp(py, x0 + radius, x1 - radius);
      const float inside = radius - std::hypot(px - cx, py - cy);
      coverage.values[static_cast<std::size_t>(y) * side + x] =
          std::clamp(inside + 0.5f, 0.0f, 1.0f);
    }
  }
  return coverage;
}

const ImageF& sharedCoverage(int side) {
  static const ImageF small = roundedRectangle(2048);
  static const ImageF large = roundedRectangle(4096);
  return side == 2048 ? small : large;
}

void signedDistanceField(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  setBenchThreads(static_cast<unsigned>(state.range(1)));
  const ImageF& coverage = sharedCoverage(side);
  // Kept across iterations, as the render cache keeps them across renders: the first call, which
  // allocates them, is not timed.
  std::vector<float> distance, normalX, normalY;
  computeSignedDistance(coverage, distance, normalX, normalY);
  for (auto _ : state) {
    computeSignedDistance(coverage, distance, normalX, normalY);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(signedDistanceField)->Apply(sidesAndThreads);

#ifdef VELLIO_BENCH_OPENCV

void opencvTwoDistanceTransforms(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  cv::setNumThreads(static_cast<int>(state.range(1)));
  const ImageF& coverage = sharedCoverage(side);
  cv::Mat inside(side, side, CV_8U), outside(side, side, CV_8U);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const bool in = coverage.values[static_cast<std::size_t>(y) * side + x] >= kIsoLevel;
      inside.at<std::uint8_t>(y, x) = in ? 255 : 0;
      outside.at<std::uint8_t>(y, x) = in ? 0 : 255;
    }
  }
  cv::Mat toOutside(side, side, CV_32F), toInside(side, side, CV_32F);
  for (auto _ : state) {
    cv::distanceTransform(inside, toOutside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    cv::distanceTransform(outside, toInside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(0);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(opencvTwoDistanceTransforms)->Apply(sidesAndThreads);

#endif

}  // namespace
