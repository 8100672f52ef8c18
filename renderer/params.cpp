/*
 * Returns size over proportionalRef clamped to proportionalMin and proportionalMax, or 1 when the
 * reference is 0 or less.
 */
#include "renderer/params.h"

#include <algorithm>

float proportionalScale(const RenderParams& params, float size) {
  if (params.proportionalRef <= 0) return 1.0f;
  float r = size / params.proportionalRef;
  r = std::max(r, params.proportionalMin);
  r = std::min(r, params.proportionalMax);
  return r;
}
