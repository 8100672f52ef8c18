#include "renderer/outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <locale>
#include <sstream>
#include <utility>

namespace {

// One arc of an ellipse around (cx, cy) from angle a0 to a1; the point count comes from
// countRadius so that an ellipse is as fine as its larger radius asks.
struct Arc {
  double cx, cy, rx, ry;
  double a0, sweep;
  std::int32_t segments;
};

Arc makeArc(double cx, double cy, double rx, double ry, double countRadius, double a0, double a1) {
  const double sweep = a1 - a0;
  return Arc{cx, cy, rx, ry, a0, sweep, arcSegments(countRadius, sweep)};
}

// Both ends included: segments + 1 points.
void appendArc(std::vector<PointD>& points, const Arc& arc) {
  const double n = arc.segments;
  for (std::int32_t i = 0; i <= arc.segments; ++i) {
    const double angle = (i * arc.sweep) / n + arc.a0;
    points.push_back(PointD{std::cos(angle) * arc.rx + arc.cx, std::sin(angle) * arc.ry + arc.cy});
  }
}

// Reserving the exact count up front asks for one block: an absurd radius then fails at once
// with std::bad_alloc instead of growing a vector through ever larger copies. (Counted in 64 bits:
// four arcs of up to 2^31 points overflow a 32-bit size; such a count is left to fail on growth.)
void appendArcs(std::vector<PointD>& points, const Arc* arcs, std::size_t count) {
  std::uint64_t total = points.size();
  for (std::size_t i = 0; i < count; ++i) total += static_cast<std::uint64_t>(arcs[i].segments) + 1;
  if (total <= points.max_size()) points.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < count; ++i) appendArc(points, arcs[i]);
}

// Corners top right, bottom right, bottom left, top left: clockwise on screen for positive
// sizes. The radius is held to half the shorter side and to 0 from below.
void appendRoundedRect(std::vector<PointD>& points, double x, double y, double w, double h,
                       double r) {
  const double rr = std::max(std::min(std::min(h, w) * 0.5, r), 0.0);
  const Arc arcs[] = {
      makeArc(x + w - rr, y + rr, rr, rr, rr, -kPi / 2, 0),
      makeArc(x + w - rr, y + h - rr, rr, rr, rr, 0, kPi / 2),
      makeArc(x + rr, y + h - rr, rr, rr, rr, kPi / 2, kPi),
      // 1.5 * kPi - kPi is one unit in the last place above kPi / 2; the panel's last corner has
      // that sweep, and with some radii one point more than the other three.
      makeArc(x + rr, y + rr, rr, rr, rr, kPi, 1.5 * kPi),
  };
  appendArcs(points, arcs, std::size(arcs));
}

void appendEllipse(std::vector<PointD>& points, double cx, double cy, double rx, double ry) {
  const Arc arc = makeArc(cx, cy, rx, ry, std::max(rx, ry), 0, 2 * kPi);
  appendArcs(points, &arc, 1);
}

ShapeOp opFromWord(const std::string& word) {
  if (word == "sub") return kSubtract;
  if (word == "int") return kIntersect;
  if (word == "xor") return kXor;
  return kUnion;
}

struct Parser {
  std::istringstream in;
  std::vector<Shape> shapes{Shape{}};  // the last one is the current shape
  std::vector<PointD> open;
  bool numberFailed = false;

  // A stream catches whatever is thrown inside its reads and only marks itself bad, which would
  // end parsing as if the number were unreadable and hand back a cut-short outline. With badbit
  // in the exception mask it throws the original exception on (std::bad_alloc); bad text only
  // ever sets failbit and eofbit.
  explicit Parser(const std::string& text) : in(text) {
    in.imbue(std::locale::classic());
    in.exceptions(std::ios::badbit);
  }

  // After the first failure every later number of the command reads 0 without touching the
  // stream; the caller stops parsing once the command is done.
  double number() {
    if (numberFailed) return 0;
    double value = 0;
    if (in >> value) return value;
    numberFailed = true;
    return 0;
  }

  // One or two points enclose nothing and are dropped without trace.
  void flush() {
    if (open.size() >= 3) shapes.back().rings.push_back(std::move(open));
    open.clear();
  }

  // The operands of one command, read in order.
  template <std::size_t N>
  std::array<double, N> numbers() {
    std::array<double, N> values{};
    for (double& value : values) value = number();
    return values;
  }

  void point() {
    const auto [x, y] = numbers<2>();
    open.push_back(PointD{x, y});
  }

  void command(char letter) {
    switch (letter) {
      case 'O': {
        flush();
        if (!shapes.back().rings.empty()) shapes.emplace_back();
        // The word is taken whatever it is, even a command letter; at the end of the text it
        // stays empty, which means union.
        std::string word;
        in >> word;
        shapes.back().op = opFromWord(word);
        break;
      }
      case 'M':
        flush();
        point();
        break;
      case 'L':
        point();
        break;
      case 'Z':
        flush();
        break;
      case 'R': {
        flush();
        const auto [x, y, w, h, r] = numbers<5>();
        appendRoundedRect(open, x, y, w, h, r);
        flush();
        break;
      }
      case 'E': {
        flush();
        const auto [cx, cy, rx, ry] = numbers<4>();
        appendEllipse(open, cx, cy, rx, ry);
        flush();
        break;
      }
      default:
        break;  // not a command: skipped
    }
  }
};

}  // namespace

std::int32_t arcSegments(double radius, double sweep) {
  const double n = std::ceil((radius * sweep) * 0.5);
  // Written so that NaN fails both tests; the upper bound is INT32_MAX.
  if (n >= 5 && n <= 2147483647.0) return static_cast<std::int32_t>(n);
  return 4;
}

std::vector<Shape> parseOutline(const std::string& text) {
  Parser parser(text);
  std::string token;
  while (!parser.numberFailed && parser.in >> token) {
    if (token.size() == 1) parser.command(token[0]);
  }
  parser.flush();

  std::vector<Shape> result;
  for (Shape& shape : parser.shapes) {
    if (!shape.rings.empty()) result.push_back(std::move(shape));
  }
  return result;
}
