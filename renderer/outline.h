#pragma once
// The pane's outline: a short text of commands that the panel writes, parsed into shapes made of
// closed polygons. Points are document pixels as doubles, x to the right and y downwards; angles
// are radians, and with y downwards a growing angle turns clockwise on screen.
//
// Language (one-character upper-case commands, tokens separated by whitespace):
//   O word       start a new shape (unless the current one has no ring yet) combined by word:
//                "sub", "int", "xor", anything else union
//   M x y        close the open point list and start a new one at (x, y)
//   L x y        add a point
//   Z            close the open point list
//   R x y w h r  rounded rectangle, clockwise for positive w and h
//   E cx cy rx ry  ellipse, clockwise for positive radii
// A closed point list becomes a ring only with three or more points. Other tokens are skipped;
// the first unreadable number counts as 0 (with the rest of its command), and ends parsing.
// Numbers are read in the classic locale whatever the process's global locale is.

#include <cstdint>
#include <string>
#include <vector>

struct PointD {
  double x;
  double y;
};

// Closed implicitly: the last point joins the first. The parser stores only rings of three or
// more points; consecutive points may coincide.
using Ring = std::vector<PointD>;

// How a shape combines with the coverage of the shapes before it.
enum ShapeOp : std::int32_t { kUnion = 0, kSubtract = 1, kIntersect = 2, kXor = 3 };

struct Shape {
  ShapeOp op = kUnion;
  std::vector<Ring> rings;
};

// Deliberately the shortened constant the panel's arcs are made with, not pi to full precision:
// point counts and positions of arcs must match what the panel shows.
inline constexpr double kPi = 3.14159265358979;

// Segments of an arc of the given radius and sweep: about one per two pixels of arc length,
// at least 4, and 4 also when the count is not a number or does not fit 32 bits.
// Radius 10 over a quarter turn gives 8; radius 20 over a full turn gives 63.
std::int32_t arcSegments(double radius, double sweep);

// Every shape that received at least one ring, in text order; empty when none did. Never fails
// on bad text; only allocation failure throws.
std::vector<Shape> parseOutline(const std::string& text);
