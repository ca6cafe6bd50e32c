#include "core/vector.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "core/codec.h"
#include "core/saturate.h"
#include "core/unicode.h"

namespace quorvane_core::vector {
namespace {

// ---- tracing ----

// Pixel sides in the order edges are created; each edge runs clockwise
// around its ink pixel on the y-down raster.
enum Side : std::uint8_t { Top = 0, Right = 1, Bottom = 2, Left = 3 };

struct Edge {
  std::int64_t px = 0, py = 0;  // the ink pixel
  Side side = Top;
  int dx() const { return side == Top ? 1 : side == Bottom ? -1 : 0; }
  int dy() const { return side == Right ? 1 : side == Left ? -1 : 0; }
  // Start corner (the end corner is start + direction).
  std::int64_t sx() const { return side == Top || side == Left ? px : px + 1; }
  std::int64_t sy() const { return side == Top || side == Right ? py : py + 1; }
};

// Edges are not stored: an edge is (pixel, side), present where the pixel is
// ink and its neighbour across the side is paper; the tracer keeps only one
// visited bit per pixel side, four to a half byte.
class Tracer {
 public:
  Tracer(std::span<const std::uint8_t> mask, std::int64_t w, std::int64_t h)
      : mask_(mask), w_(w), h_(h), visited_(static_cast<std::size_t>((w * h + 1) / 2), 0) {}

  std::vector<Contour> run() {
    std::vector<Contour> out;
    for (std::int64_t y = 0; y < h_; ++y) {
      for (std::int64_t x = 0; x < w_; ++x) {
        if (!ink(x, y)) continue;
        const bool open[4] = {!ink(x, y - 1), !ink(x + 1, y), !ink(x, y + 1), !ink(x - 1, y)};
        for (int s = 0; s < 4; ++s) {
          const Edge e{x, y, static_cast<Side>(s)};
          if (open[s] && !visited(e)) follow(e, out);
        }
      }
    }
    return out;
  }

 private:
  bool ink(std::int64_t x, std::int64_t y) const {
    return x >= 0 && y >= 0 && x < w_ && y < h_ && mask_[static_cast<std::size_t>(y * w_ + x)] < 128;
  }
  std::size_t bit(const Edge& e) const { return static_cast<std::size_t>(e.py * w_ + e.px) * 4 + e.side; }
  bool visited(const Edge& e) const { return (visited_[bit(e) >> 3] >> (bit(e) & 7)) & 1; }
  void visit(const Edge& e) { visited_[bit(e) >> 3] |= static_cast<std::uint8_t>(1u << (bit(e) & 7)); }

  // The walk from edge `first` until no unvisited edge leaves the corner
  // reached. Corners where the direction does not change are dropped as the
  // walk goes; the first corner is decided once the last edge is known.
  void follow(Edge first, std::vector<Contour>& out) {
    corners_.clear();
    corners_.push_back({static_cast<std::int32_t>(first.sx()), static_cast<std::int32_t>(first.sy())});
    Edge cur = first;
    for (;;) {
      visit(cur);
      const std::int64_t cx = cur.sx() + cur.dx(), cy = cur.sy() + cur.dy();
      // The edges leaving this corner, in the order they were created:
      // bottom of the top-left pixel, left of the top-right pixel, right of
      // the bottom-left pixel, top of the bottom-right pixel. At most two exist.
      const bool tl = ink(cx - 1, cy - 1), tr = ink(cx, cy - 1), bl = ink(cx - 1, cy), br = ink(cx, cy);
      Edge slot[2];
      int n = 0;
      if (tl && !bl) slot[n++] = {cx - 1, cy - 1, Bottom};
      if (tr && !tl) slot[n++] = {cx, cy - 1, Left};
      if (bl && !br) slot[n++] = {cx - 1, cy, Right};
      if (br && !tr) slot[n++] = {cx, cy, Top};
      const bool free1 = n >= 1 && !visited(slot[0]);
      const bool free2 = n >= 2 && !visited(slot[1]);
      Edge next;
      if (free1) {
        // Of two free edges take the one turning the same way as the pixel
        // just followed, so diagonal contact never joins two shapes.
        const bool turn = slot[0].dx() == -cur.dy() && slot[0].dy() == cur.dx();
        next = free2 && !turn ? slot[1] : slot[0];
      } else if (free2) {
        next = slot[1];
      } else {
        break;
      }
      if (next.side != cur.side) corners_.push_back({static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)});
      cur = next;
    }
    const auto from = corners_.begin() + (cur.side != first.side ? 0 : 1);
    if (corners_.end() - from >= 3) out.push_back(Contour{std::vector<Point>(from, corners_.end())});
  }

  std::span<const std::uint8_t> mask_;
  std::int64_t w_, h_;
  std::vector<std::uint8_t> visited_;
  std::vector<Point> corners_;  // the contour being traced
};

// ---- path text ----

// How far from a corner a smoothed outline may leave the edges it joins, in
// pixels. Edges up to twice this long (dots, fine texture) are curved through
// their middles; along a longer edge the outline runs straight, so a large
// corner loses at most two thirds of a pixel of ink and a long edge stays straight.
constexpr float kCurveReach = 2.0f;

void append_num(std::string& out, float v) {
  if (std::round(v) == v) {
    out += std::to_string(sat_cast<std::int64_t>(v));
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  if (s.ends_with(".0")) s.remove_suffix(2);
  out.append(s);
}

void append_point(std::string& out, float x, float y) {
  append_num(out, x);
  out += ' ';
  append_num(out, y);
}

// ---- simplification ----

// Working buffers reused from one outline to the next: a plate has millions.
struct Scratch {
  std::vector<PointF> pts, back, a, b;
  std::vector<std::uint8_t> keep;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
};

void douglas_peucker_into(std::span<const PointF> chain, float eps, Scratch& s, std::vector<PointF>& out) {
  out.clear();
  const std::size_t m = chain.size();
  if (m <= 2) {
    out.assign(chain.begin(), chain.end());
    return;
  }
  s.keep.assign(m, 0);
  s.keep[0] = s.keep[m - 1] = 1;
  const float limit = eps * eps;
  // An explicit stack: outlines of millions of points must not recurse.
  s.spans.assign(1, {0, m - 1});
  while (!s.spans.empty()) {
    const auto [from, to] = s.spans.back();
    if (to - from < 2) {
      s.spans.pop_back();
      continue;
    }
    const float dx = chain[to].x - chain[from].x, dy = chain[to].y - chain[from].y;
    const float dd = dx * dx + dy * dy;
    float best = -1.0f;
    std::size_t k = from + 1;
    for (std::size_t j = from + 1; j < to; ++j) {
      const float gx = chain[j].x - chain[from].x, gy = chain[j].y - chain[from].y;
      float d = 0.0f;
      if (dd != 0.0f) {
        const float t = std::clamp((dx * gx + dy * gy) / dd, 0.0f, 1.0f);
        const float rx = gx - t * dx, ry = gy - t * dy;
        d = rx * rx + ry * ry;
      } else {
        d = gx * gx + gy * gy;
      }
      if (d > best) best = d, k = j;  // on equal distances the first one stays
    }
    if (best > limit) {
      s.keep[k] = 1;
      s.spans.back() = {from, k};
      s.spans.push_back({k, to});
    } else {
      s.spans.pop_back();
    }
  }
  for (std::size_t i = 0; i < m; ++i) {
    if (s.keep[i]) out.push_back(chain[i]);
  }
}

void simplify_into(const Contour& contour, float eps, Scratch& s, std::vector<PointF>& out) {
  out.clear();
  for (const Point& p : contour.points) out.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  const std::size_t n = out.size();
  if (eps <= 0.0f || n <= 3) return;  // a NaN tolerance goes on
  std::size_t far = 1;
  float best = -1.0f;
  for (std::size_t i = 1; i < n; ++i) {
    const float dx = out[i].x - out[0].x, dy = out[i].y - out[0].y;
    const float d = dx * dx + dy * dy;
    if (d > best) best = d, far = i;
  }
  s.pts.swap(out);
  douglas_peucker_into(std::span(s.pts).first(far + 1), eps, s, s.a);
  s.back.assign(s.pts.begin() + static_cast<std::ptrdiff_t>(far), s.pts.end());
  s.back.push_back(s.pts[0]);
  douglas_peucker_into(s.back, eps, s, s.b);
  if (s.a.size() - 1 + s.b.size() - 1 < 3) {
    out.swap(s.pts);  // too few points would survive: the outline stays whole
    return;
  }
  out.assign(s.a.begin(), s.a.end() - 1);
  out.insert(out.end(), s.b.begin(), s.b.end() - 1);
}

// ---- XML ----

// Non-ASCII characters allowed in XML 1.0 names.
bool xml_name_char(char32_t c) {
  static constexpr char32_t kRanges[][2] = {
      {0xB7, 0xB7},       {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x37D},    {0x37F, 0x1FFF},
      {0x200C, 0x200D},   {0x203F, 0x2040}, {0x2070, 0x218F}, {0x2C00, 0x2FEF}, {0x3001, 0xD7FF},
      {0xF900, 0xFDCF},   {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
  return std::any_of(std::begin(kRanges), std::end(kRanges), [c](const char32_t(&r)[2]) {
    return c >= r[0] && c <= r[1];
  });
}

// ASCII letters, digits and "-", and non-ASCII letters and numbers that XML
// accepts in a name (so "²" or "½" are not kept).
bool kept_in_id(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-';
  return unicode::is_alphanumeric(c) && xml_name_char(c);
}

// Whether a kept character may also begin an XML name (digits, "-" and
// combining marks may not).
bool starts_name(char32_t c) {
  return !((c >= U'0' && c <= U'9') || c == U'-' || (c >= 0x300 && c <= 0x36F));
}

// An attribute value: markup characters and the quotation mark as entities,
// tab and line breaks as character references (a parser would turn them
// into blanks), characters XML cannot hold as U+FFFD.
void append_attr_text(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::next_code_point(text, pos);
    switch (c) {
      case U'"': out += "&quot;"; break;
      case U'\t': out += "&#9;"; break;
      case U'\n': out += "&#10;"; break;
      case U'\r': out += "&#13;"; break;
      default: out += output::xml_escape(c);
    }
  }
}

void attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_attr_text(out, value);
  out += '"';
}

// A colour the writers accept: "#" and 3, 4, 6 or 8 hexadecimal digits.
// Anything else is written as white.
std::string_view checked_color(std::string_view c) {
  const bool hex = c.size() > 1 && c[0] == '#' && std::all_of(c.begin() + 1, c.end(), [](char ch) {
                     return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
                   });
  const std::size_t digits = c.size() - 1;
  return hex && (digits == 3 || digits == 4 || digits == 6 || digits == 8) ? c : "#ffffff";
}

std::string translate(const output::MarksGeometry& m) {
  return "translate(" + std::to_string(m.offset_x) + " " + std::to_string(m.offset_y) + ")";
}

// The XML declaration and the root start tag up to its size attributes.
void begin_document(std::string& out, std::size_t w, std::size_t h, const SvgOptions& o, float dpi, bool layers) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
  if (layers) out += " xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"";
  out += " width=\"";
  output::append_fixed(out, static_cast<float>(w) / dpi, 4);
  out += "in\" height=\"";
  output::append_fixed(out, static_cast<float>(h) / dpi, 4);
  out += "in\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\"";
  attr(out, "shape-rendering", o.smooth ? "geometricPrecision" : "crispEdges");
  out += ">\n";
}

// The path data of a list of outlines, built in two parallel passes over
// chunks of outlines: the first measures each chunk's text, the second writes
// it at its place, so a document is allocated once at its final size (the path
// of a traced plate can take several bytes per pixel).
class PathText {
 public:
  PathText(std::span<const Contour> contours, bool smooth, float eps)
      : contours_(contours), smooth_(smooth), eps_(eps), offsets_(chunks() + 1, 0) {
    tbb::parallel_for(std::size_t{0}, chunks(), [&](std::size_t c) {
      std::string text;
      format(c, text);
      offsets_[c + 1] = text.size();
    });
    for (std::size_t c = 0; c < chunks(); ++c) offsets_[c + 1] += offsets_[c];
  }

  std::size_t size() const { return offsets_.back(); }

  // Appends the path data, exactly size() bytes.
  void write(std::string& out) const {
    const std::size_t base = out.size();
    out.resize(base + size());
    tbb::parallel_for(std::size_t{0}, chunks(), [&](std::size_t c) {
      std::string text;
      format(c, text);
      assert(text.size() == offsets_[c + 1] - offsets_[c]);
      std::memcpy(out.data() + base + offsets_[c], text.data(), text.size());
    });
  }

 private:
  static constexpr std::size_t kChunk = 2048;
  std::size_t chunks() const { return (contours_.size() + kChunk - 1) / kChunk; }

  void format(std::size_t chunk, std::string& text) const {
    const std::size_t end = std::min(contours_.size(), (chunk + 1) * kChunk);
    Scratch scratch;
    std::vector<PointF> points;
    for (std::size_t i = chunk * kChunk; i < end; ++i) {
      simplify_into(contours_[i], eps_, scratch, points);
      if (smooth_) {
        path_smooth(points, text);
      } else {
        path_lines(points, text);
      }
    }
  }

  std::span<const Contour> contours_;
  bool smooth_;
  float eps_;
  std::vector<std::size_t> offsets_;
};

}  // namespace

std::vector<Contour> trace(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t max_side = 0x7FFFFFFEu;  // corner coordinates are signed 32-bit
  assert(width <= max_side && height <= max_side && mask.size() / std::max(width, 1u) >= height);
  if (width == 0 || height == 0 || width > max_side || height > max_side || mask.size() / width < height) return {};
  return Tracer(mask, width, height).run();
}

std::vector<PointF> simplify(const Contour& contour, float eps) {
  Scratch scratch;
  std::vector<PointF> out;
  simplify_into(contour, eps, scratch, out);
  return out;
}

std::vector<PointF> douglas_peucker(std::span<const PointF> chain, float eps) {
  Scratch scratch;
  std::vector<PointF> out;
  douglas_peucker_into(chain, eps, scratch, out);
  return out;
}

Result<std::string> svg(std::span<const Contour> contours, std::uint32_t width, std::uint32_t height,
                        const SvgOptions& options, float dpi) {
  if (auto ok = codec::check_dpi(dpi); !ok) return Error{ok.error()};
  const output::MarksGeometry* m = options.marks;
  std::string out;
  begin_document(out, m ? m->canvas_w : width, m ? m->canvas_h : height, options, dpi, false);
  out += "<path";
  attr(out, "fill", options.fill ? checked_color(*options.fill) : "#000000");
  attr(out, "fill-rule", "evenodd");
  if (m) attr(out, "transform", translate(*m));
  out += " d=\"";
  const PathText path(contours, options.smooth, options.eps);
  std::string tail = "\"/>\n";
  if (m) tail += m->svg_marks();
  tail += "\n</svg>\n";
  out.reserve(out.size() + path.size() + tail.size());
  path.write(out);
  out += tail;
  return out;
}

Result<std::string> svg_layers(std::span<const SvgLayer> layers, std::uint32_t width, std::uint32_t height,
                               const SvgOptions& options, float dpi) {
  if (auto ok = codec::check_dpi(dpi); !ok) return Error{ok.error()};
  const output::MarksGeometry* m = options.marks;
  const std::size_t w = m ? m->canvas_w : width, h = m ? m->canvas_h : height;
  std::string out;
  begin_document(out, w, h, options, dpi, true);
  // Identifiers must be unique in the document, the fixed ones included.
  std::set<std::string> used;
  if (options.paper) {
    used.insert("papier");
    out += "<rect id=\"papier\" x=\"0\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"";
    attr(out, "fill", checked_color(*options.paper));
    out += "/>\n";
  }
  if (m) used.insert("reperes");
  std::vector<std::string> heads;
  std::vector<PathText> paths;
  std::size_t total = out.size();
  for (const SvgLayer& layer : layers) {
    std::string id = layer_id(layer.name);
    for (std::size_t k = 2; used.count(id) != 0; ++k) id = layer_id(layer.name) + "-" + std::to_string(k);
    used.insert(id);
    std::string head = "<g";
    attr(head, "id", id);
    attr(head, "inkscape:groupmode", "layer");
    attr(head, "inkscape:label", layer_label(layer.name));
    if (layer.multiply) attr(head, "style", "mix-blend-mode:multiply");
    if (m) attr(head, "transform", translate(*m));
    head += "><path";
    attr(head, "fill", checked_color(layer.color));
    attr(head, "fill-rule", "evenodd");
    head += " d=\"";
    paths.emplace_back(layer.contours, options.smooth, options.eps);
    total += head.size() + paths.back().size();
    heads.push_back(std::move(head));
  }
  static constexpr std::string_view kLayerEnd = "\"/></g>\n";
  std::string tail;
  if (m) tail = "<g id=\"reperes\" inkscape:groupmode=\"layer\" inkscape:label=\"Repères\">" + m->svg_marks() + "</g>";
  tail += "\n</svg>\n";
  out.reserve(total + layers.size() * kLayerEnd.size() + tail.size());
  for (std::size_t i = 0; i < heads.size(); ++i) {
    out += heads[i];
    paths[i].write(out);
    out += kLayerEnd;
  }
  out += tail;
  return out;
}

std::string contour_path(std::span<const Contour> contours, bool smooth, float eps) {
  const PathText path(contours, smooth, eps);
  std::string out;
  out.reserve(path.size());
  path.write(out);
  return out;
}

void path_lines(std::span<const PointF> points, std::string& out) {
  if (points.empty()) return;
  out += 'M';
  append_point(out, points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) {
    out += 'L';
    append_point(out, points[i].x, points[i].y);
  }
  out += 'Z';
}

void path_smooth(std::span<const PointF> points, std::string& out) {
  if (points.empty()) return;
  const std::size_t n = points.size();
  // Where the curve meets edge i (from points[i] to points[i + 1]): its middle
  // when the edge is short, else kCurveReach from either corner, with a straight
  // segment between.
  struct Meet {
    PointF leave, arrive;  // near points[i], near points[i + 1]
    bool straight = false;
  };
  const auto meet = [&](std::size_t i) {
    const PointF a = points[i], b = points[(i + 1) % n];
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 2.0f * kCurveReach)) {
      const PointF mid{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
      return Meet{mid, mid, false};
    }
    // An axis-aligned edge has a unit direction of exactly 1 and 0, so its
    // meeting points stay on whole pixels.
    const float ux = dx / len * kCurveReach, uy = dy / len * kCurveReach;
    return Meet{{a.x + ux, a.y + uy}, {b.x - ux, b.y - uy}, true};
  };
  Meet edge = meet(n - 1);
  out += 'M';
  append_point(out, edge.arrive.x, edge.arrive.y);
  for (std::size_t i = 0; i < n; ++i) {
    edge = meet(i);
    out += 'Q';
    append_point(out, points[i].x, points[i].y);
    out += ' ';
    append_point(out, edge.leave.x, edge.leave.y);
    // The closing edge needs no segment of its own: "Z" draws it.
    if (edge.straight && i + 1 < n) {
      out += 'L';
      append_point(out, edge.arrive.x, edge.arrive.y);
    }
  }
  out += 'Z';
}

std::string svg_num(float value) {
  std::string out;
  append_num(out, value);
  return out;
}

std::string layer_id(std::string_view name) {
  std::string id;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t from = pos;
    const char32_t c = unicode::next_code_point(name, pos);
    if (!kept_in_id(c)) {
      id += '_';
      continue;
    }
    if (id.empty() && !starts_name(c)) id += '_';
    id.append(name.substr(from, pos - from));
  }
  return id.empty() ? "_" : id;
}

std::string layer_label(std::string_view name) {
  std::string label;
  for (char c : name) {
    if (c != '"' && c != '&' && c != '<' && c != '>') label += c;
  }
  return label;
}

}  // namespace quorvane_core::vector
