#include "renderer/outline.h"

#include <algorithm>
#include <array>
#include <charconv>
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
  // end parsing as if the text were over and hand back a cut-short outline. With badbit in the
  // exception mask it throws the original exception on (std::bad_alloc); bad text only ever
  // sets failbit and eofbit.
  explicit Parser(const std::string& text) : in(text) {
    in.imbue(std::locale::classic());
    in.exceptions(std::ios::badbit);
  }

  // After the first failure every later number of the command reads 0 without touching the
  // stream; the caller stops parsing once the command is done.
  double number() {
    if (numberFailed) return 0;
    double value = 0;
    if (readNumber(value)) return value;
    numberFailed = true;
    return 0;
  }

  // The characters a formatted read of a double takes in the classic locale: an optional sign,
  // digits with at most one '.', and once a digit has come an 'e' or 'E' with an optional sign;
  // the first other character stays in the stream. They are converted here rather than by the
  // stream: some runtimes turn an allocation failure inside the stream's conversion into an
  // unreadable number, which no exception mask brings back.
  bool readNumber(double& value) {
    in >> std::ws;
    std::string text;
    bool dot = false, digit = false, exponent = false;
    int c = in.peek();
    if (c == '+' || c == '-') {
      if (c == '-') text += '-';  // from_chars takes no '+'
      in.get();
      c = in.peek();
    }
    for (; c != std::char_traits<char>::eof(); c = in.peek()) {
      if (c >= '0' && c <= '9') {
        digit = true;
      } else if (c == '.' && !dot && !exponent) {
        dot = true;
      } else if ((c == 'e' || c == 'E') && digit && !exponent) {
        exponent = true;
        text += 'e';
        in.get();
        c = in.peek();
        if (c == '+' || c == '-') {
          text += static_cast<char>(c);
          in.get();
        }
        continue;
      } else {
        break;
      }
      text += static_cast<char>(c);
      in.get();
    }
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (ptr != end || text.empty()) return false;  // also "1e", "-", "."
    if (error == std::errc::result_out_of_range) {
      // Beyond the largest double the number is unreadable; below the smallest it reads as a
      // zero of its sign, as the stream's conversion has it.
      if (!tinyMagnitude(text)) return false;
      value = text[0] == '-' ? -0.0 : 0.0;
      return true;
    }
    return error == std::errc();
  }

  // Whether an out-of-range number, as read above, lies below 1: its decimal magnitude (digits
  // from the first non-zero one before the point, less the zeros after it, plus the exponent)
  // is negative. The exponent is saturated, so any length of digits is safe.
  static bool tinyMagnitude(const std::string& text) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    long long magnitude = 0;
    while (i < text.size() && text[i] == '0') ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++magnitude;
    if (magnitude == 0 && i < text.size() && text[i] == '.') {
      for (++i; i < text.size() && text[i] == '0'; ++i) --magnitude;
    }
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
      long long exponent = 0;
      for (std::size_t j = e + 1; j < text.size(); ++j) {
        if (text[j] >= '0' && text[j] <= '9' && exponent < 1000000000) {
          exponent = exponent * 10 + (text[j] - '0');
        }
      }
      magnitude += e + 1 < text.size() && text[e + 1] == '-' ? -exponent : exponent;
    }
    return magnitude < 0;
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
