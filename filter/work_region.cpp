#include "filter/work_region.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "renderer/params.h"

namespace {

constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();

// v held in [low, high] in double, NaN going to low: safe to convert to int32 afterwards.
double clampTo(double v, double low, double high) {
  if (!(v > low)) return low;
  return v < high ? v : high;
}

}  // namespace

std::string defaultOutlineText(const VRect& filter) {
  const double left = filter.left, top = filter.top;
  const double width = static_cast<double>(filter.right) - filter.left;
  const double height = static_cast<double>(filter.bottom) - filter.top;
  const double w = 0.8 * width, h = 0.8 * height;
  std::ostringstream text;
  text.imbue(std::locale::classic());
  // A stream swallows an allocation failure inside a write and only marks itself bad, which
  // would give a cut-short outline; with badbit in the mask the failure comes through.
  text.exceptions(std::ios::badbit);
  text << "R " << left + 0.1 * width << ' ' << top + 0.1 * height << ' ' << w << ' ' << h << ' '
       << 0.25 * std::min(w, h);
  return text.str();
}

Bounds outlineBounds(const std::vector<Shape>& shapes) {
  Bounds b;
  for (const Shape& shape : shapes) {
    for (const Ring& ring : shape.rings) {
      for (const PointD& p : ring) {
        // Comparisons with NaN are false, so a coordinate that is not a number changes nothing.
        if (p.x < b.minX) b.minX = p.x;
        if (p.x > b.maxX) b.maxX = p.x;
        if (p.y < b.minY) b.minY = p.y;
        if (p.y > b.maxY) b.maxY = p.y;
      }
    }
  }
  return b;
}

float outlineSize(const Bounds& bounds) {
  // inf - inf is NaN, which the comparison below turns into 0 as well.
  const double half = 0.5 * std::min(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY);
  return half > 0 ? static_cast<float>(std::min<double>(half, std::numeric_limits<float>::max()))
                  : 0.0f;
}

int workMargin(float proportional, double frost, double reach) {
  const double s = std::isfinite(proportional) ? proportional : 0.0;
  const double f = std::isfinite(frost) ? frost : 0.0;
  const double a = s * (static_cast<double>(kDefaultRenderTuning.frostSigmaScale) * f);
  const double b = std::sqrt(2 * static_cast<double>(kDefaultRenderTuning.presmoothWeight));
  const double sigma = std::sqrt(a * a + b * b);
  // 3 sigma holds all but 0.3 % of a Gaussian; the 6 pixels more cover the bevels' own reach.
  int margin = static_cast<int>(clampTo(std::ceil(3 * sigma), 0, kInt32Max - 6)) + 6;
  const double r = std::isfinite(reach) ? std::trunc(clampTo(reach, -kInt32Max - 1, kInt32Max)) : 0;
  if (r > margin) margin = static_cast<int>(r);
  return margin;
}

FilterRegion workRegion(const Bounds& bounds, std::int64_t left, std::int64_t top, int width,
                        int height, int margin) {
  const double l = static_cast<double>(left), t = static_cast<double>(top);
  // Clamping both ends to [0, W] keeps every non-empty region as it is and every empty one empty.
  return {static_cast<int>(clampTo(std::floor(bounds.minX) - l - margin, 0, width)),
          static_cast<int>(clampTo(std::floor(bounds.minY) - t - margin, 0, height)),
          static_cast<int>(clampTo(std::ceil(bounds.maxX) - l + margin, 0, width)),
          static_cast<int>(clampTo(std::ceil(bounds.maxY) - t + margin, 0, height))};
}

FilterRegion opaqueOutputRegion(const Bounds& bounds, std::int64_t left, std::int64_t top,
                                const FilterRegion& work) {
  const double l = static_cast<double>(left), t = static_cast<double>(top);
  // An empty work region (x1 <= x0) leaves no room, and the output region comes out empty too.
  const int right = std::max(work.x0, work.x1), bottom = std::max(work.y0, work.y1);
  return {static_cast<int>(clampTo(std::floor(bounds.minX) - l - 2, work.x0, right)),
          static_cast<int>(clampTo(std::floor(bounds.minY) - t - 2, work.y0, bottom)),
          static_cast<int>(clampTo(std::ceil(bounds.maxX) - l + 2, work.x0, right)),
          static_cast<int>(clampTo(std::ceil(bounds.maxY) - t + 2, work.y0, bottom))};
}

int draftFactor(bool draft, int workWidth, int workHeight) {
  if (!draft) return 1;
  const double root = std::sqrt(static_cast<double>(workWidth) * workHeight / kDraftPixelBudget);
  // Held at the largest factor before rounding, so no size can overflow the conversion.
  return root >= kMaxDraftFactor ? kMaxDraftFactor : static_cast<int>(std::lround(root));
}

std::string coverageKey(const std::string& outline, std::int64_t documentX, std::int64_t documentY,
                        int width, int height) {
  return outline + "@" + std::to_string(documentX) + "," + std::to_string(documentY) + " " +
         std::to_string(width) + "x" + std::to_string(height);
}
