// Outline text from the panel or a recorded action, straight into the parser and the coverage
// rasteriser. Any crash, sanitizer report, hang or out-of-bounds access is a finding.
//
// Bounded so that every input stays cheap: the text is at most kMaxText bytes, the image is
// kSide x kSide pixels (below the parallel threshold: one row body, no threads), and texts whose
// rounded rectangles and ellipses could add more than kMaxArcPoints points are skipped. Those
// would only measure how fast memory fills; the arc count rule has its own unit tests.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "renderer/coverage.h"
#include "renderer/outline.h"
#include "tests/fuzz/outline_limits.h"

namespace {

constexpr std::size_t kMaxText = 4096;
constexpr int kSide = 48;
constexpr double kMaxArcPoints = 1 << 17;

// Places the image around the outline's first point, so that its edges cross the image.
double originNear(double coordinate) {
  return std::isfinite(coordinate) ? std::floor(coordinate) - kSide / 2 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (tooManyArcPoints(text.data(), text.size(), kMaxArcPoints)) return 0;

  const std::vector<Shape> shapes = parseOutline(text);
  for (const Shape& shape : shapes) {
    for (const Ring& ring : shape.rings) {
      if (ring.size() < 3) __builtin_trap();  // the parser keeps only rings of 3 or more points
    }
  }

  // Once around the outline's first point (off the pixel grid by a fraction), once at the
  // document origin.
  const PointD first = shapes.empty() ? PointD{0, 0} : shapes[0].rings[0][0];
  const double origins[][2] = {{originNear(first.x) + 0.25, originNear(first.y) - 0.375}, {0, 0}};
  for (const auto& origin : origins) {
    ImageF coverage(kSide, kSide);
    rasterizeShapes(shapes, origin[0], origin[1], coverage);
    for (float v : coverage.values) {
      if (!(v >= 0.0f && v <= 1.0f)) __builtin_trap();
    }
  }
  return 0;
}
