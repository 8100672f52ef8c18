#pragma once
// Bounds for fuzz targets that parse outline texts: a text whose rounded rectangles and ellipses
// could add more than a given number of points only measures how fast memory fills (the arc
// count rule has its own unit tests), so targets skip it.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "renderer/outline.h"

// Largest segment count that any number in the text could give an arc: the parser's radii are
// operands or half of one, and the sweeps are a quarter turn (the last corner's one ulp more)
// and a full turn. Every place a number could start is tried, so numbers glued to other
// characters are found too.
inline std::int32_t largestArc(const char* text, std::size_t size) {
  const double sweeps[] = {1.5 * kPi - kPi, 2 * kPi};
  std::int32_t largest = 0;
  for (std::size_t p = 0; p < size; ++p) {
    const char* start = text + p + (text[p] == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(start, text + size, value);
    if (error != std::errc{} || end == start) continue;
    for (const double radius : {std::fabs(value), std::fabs(value) * 0.5}) {
      for (const double sweep : sweeps) largest = std::max(largest, arcSegments(radius, sweep));
    }
  }
  return largest;
}

inline bool tooManyArcPoints(const char* text, std::size_t size, double maxArcPoints) {
  std::size_t arcCommands = 0;
  for (std::size_t p = 0; p < size; ++p) arcCommands += text[p] == 'R' || text[p] == 'E';
  if (arcCommands == 0) return false;
  // A rounded rectangle has four arcs of segments + 1 points each.
  const double perCommand = 4.0 * (static_cast<double>(largestArc(text, size)) + 1);
  return static_cast<double>(arcCommands) * perCommand > maxArcPoints;
}
