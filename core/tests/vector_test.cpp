/*
 * Tests tracing of 8-bit masks into pixel-edge outlines and the writing of those outlines as SVG.
 * Masks are built from text rows or predicates and traced with trace. They may then be simplified
 * with Douglas-Peucker and written as straight or quadratic-smoothed path data, and svg or
 * svg_layers wrap the paths in a sized document with optional paper, marks and Inkscape layers.
 * Several tests check properties rather than fixed text: random masks must fill back to
 * themselves, smoothed paths must cover their plate, and written files must pass xmllint when it
 * is installed.
 */
#include "core/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/tests/external_tool.h"
#include "core/tests/path_raster.h"

namespace quorvane_core::vector {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Points = std::vector<Point>;

// A mask from rows of text: "X" is ink (0), anything else paper (255).
Bytes mask_of(const std::vector<std::string>& rows) {
  Bytes m;
  for (const std::string& r : rows) {
    for (char c : r) m.push_back(c == 'X' ? 0 : 255);
  }
  return m;
}

std::vector<Points> traced(const std::vector<std::string>& rows) {
  const Bytes m = mask_of(rows);
  std::vector<Points> out;
  // The width comes from the first row and the height from the row count, so the rows must be
  // non-empty and of equal length.
  for (const Contour& c : trace(m, static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()))) {
    out.push_back(c.points);
  }
  return out;
}

SvgOptions options(std::optional<std::string> fill, std::optional<std::string> paper,
                   const output::MarksGeometry* marks, float eps = 0.0f, bool smooth = false) {
  SvgOptions o;
  o.fill = std::move(fill);
  o.paper = std::move(paper);
  o.marks = marks;
  o.eps = eps;
  o.smooth = smooth;
  return o;
}

TEST(Trace, SmallMasksGiveExactOutlines) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<Points> want;
  };
  // Points are pixel corners with y pointing down. Outer outlines start at their top-left corner
  // and run clockwise, while holes run the other way. Pixels that touch only at a corner give
  // separate outlines.
  const Case cases[] = {
      {"all paper", {"...", "..."}, {}},
      {"all ink", {"XXXX", "XXXX", "XXXX"}, {{{0, 0}, {4, 0}, {4, 3}, {0, 3}}}},
      {"single pixel", {"....", "..X.", "...."}, {{{2, 1}, {3, 1}, {3, 2}, {2, 2}}}},
      {"horizontal run", {".XXX."}, {{{1, 0}, {4, 0}, {4, 1}, {1, 1}}}},
      {"diagonal contact", {"X.", ".X"}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}}},
      {"anti-diagonal contact",
       {".X", "X."},
       {{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, {{0, 1}, {1, 1}, {1, 2}, {0, 2}}}},
      {"ring with a hole",
       {"XXX", "X.X", "XXX"},
       {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{2, 1}, {1, 1}, {1, 2}, {2, 2}}}},
      {"diagonal line", {"X..", ".X.", "..X"},
       {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}}},
      {"shapes touching at two corners",
       {"XX.", "X.X", ".XX"},
       {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {{2, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2}, {2, 2}}}},
      {"frame on the image border",
       {"XXXX", "X..X", "X..X", "XXXX"},
       {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(traced(c.rows), c.want);
  }
}

TEST(Trace, InkIsBelowHalf) {
  // 127 is ink and 128 is paper, so only the left pixel is outlined.
  const Bytes m = {127, 128};
  const auto got = trace(m, 2, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].points, (Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

// Fills the outlines with the even-odd rule at pixel centres: every vertical
// edge toggles the pixels to its right on the rows it spans.
Bytes fill_even_odd(const std::vector<Contour>& contours, std::size_t w, std::size_t h) {
  // One extra column gives an edge on the right border (x == w) a slot of its own. The scan below
  // reads only columns below w, so that slot is never used.
  std::vector<std::uint8_t> toggle((w + 1) * h, 0);
  for (const Contour& c : contours) {
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      const Point a = c.points[i], b = c.points[(i + 1) % c.points.size()];
      if (a.x != b.x) continue;
      for (int y = std::min(a.y, b.y); y < std::max(a.y, b.y); ++y) toggle[y * (w + 1) + a.x] ^= 1;
    }
  }
  Bytes out(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t inside = 0;
    for (std::size_t x = 0; x < w; ++x) {
      // The running XOR is the parity of vertical edges at or left of this pixel's left side,
      // which is the even-odd inside test for its centre at x + 0.5.
      inside ^= toggle[y * (w + 1) + x];
      out[y * w + x] = inside ? 0 : 255;
    }
  }
  return out;
}

TEST(Trace, RandomMasksGiveClosedRectilinearOutlinesThatFillBackToTheMask) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    const std::uint32_t w = 37, h = 23;
    Bytes m(w * h);
    std::uint32_t s = seed;
    for (auto& v : m) {
      s = s * 1664525u + 1013904223u;
      // The top byte of each linear congruential step is below 110 about 110 times in 256, so
      // roughly 43 % of the pixels are ink.
      v = (s >> 24) < 110 ? 0 : 255;
    }
    const auto contours = trace(m, w, h);
    long area = 0;
    for (const Contour& c : contours) {
      ASSERT_GE(c.points.size(), 4u);
      const std::size_t n = c.points.size();
      for (std::size_t i = 0; i < n; ++i) {
        // p, a and b are the previous, current and next corners, with indices wrapping so that the
        // closing segment and the first corner are checked too.
        const Point p = c.points[(i + n - 1) % n], a = c.points[i], b = c.points[(i + 1) % n];
        EXPECT_TRUE((a.x == b.x) != (a.y == b.y)) << "segments are axis-aligned, including the closing one";
        EXPECT_NE((p.x == a.x), (a.x == b.x)) << "every kept corner turns";
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x <= static_cast<int>(w) && a.y <= static_cast<int>(h));
        // A shoelace term per edge: each outline contributes twice its signed area. Clockwise
        // outer outlines in y-down coordinates add, and holes subtract, so the total is twice the
        // ink count.
        area += static_cast<long>(a.x) * b.y - static_cast<long>(b.x) * a.y;
      }
    }
    long ink = 0;
    for (auto v : m) ink += v < 128;
    EXPECT_EQ(area, 2 * ink) << "outer outlines clockwise, holes the other way round";
    Bytes thresholded(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) thresholded[i] = m[i] < 128 ? 0 : 255;
    EXPECT_EQ(fill_even_odd(contours, w, h), thresholded);
  }
}

std::vector<PointF> floats(std::initializer_list<std::pair<float, float>> pts) {
  std::vector<PointF> out;
  for (const auto& [x, y] : pts) out.push_back({x, y});
  return out;
}

TEST(DouglasPeucker, KeepsPointsBeyondTheToleranceAndTheFirstOfEqualFarthest) {
  struct Case {
    const char* name;
    std::vector<PointF> chain;
    float eps;
    std::vector<PointF> want;
  };
  // In "recursive split", (3,3) is 3 from the base line and is kept. Against (0,0)-(3,3), (2,0)
  // lies 2/√2 ≈ 1.41 away and is kept, while (1,0.4) lies 0.4 from (0,0)-(2,0) and is dropped. In
  // the closed chain the base has zero length, so (1,1) is measured from (0,0): √2 > 1.
  const Case cases[] = {
      {"two points", floats({{0, 0}, {5, 5}}), 1.0f, floats({{0, 0}, {5, 5}})},
      {"recursive split", floats({{0, 0}, {1, 0.4f}, {2, 0}, {3, 3}, {4, 0}}), 1.0f,
       floats({{0, 0}, {2, 0}, {3, 3}, {4, 0}})},
      {"equal distances: the earlier wins", floats({{0, 0}, {1, 2}, {2, 2}, {3, 0}}), 1.5f,
       floats({{0, 0}, {1, 2}, {3, 0}})},
      {"closed chain measures from the start", floats({{0, 0}, {1, 1}, {0, 0}}), 1.0f,
       floats({{0, 0}, {1, 1}, {0, 0}})},
      {"within tolerance", floats({{0, 0}, {1, 0.5f}, {2, 0}}), 1.0f, floats({{0, 0}, {2, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(douglas_peucker(c.chain, c.eps), c.want);
  }
}

TEST(Simplify, ThinsStaircasesAndLeavesSmallOrDegenerateOutlinesAlone) {
  // A staircase of 1-pixel steps: 12 corners on a 45 degree slope.
  const auto contours = trace(mask_of({"X.....", "XX....", "XXX...", "XXXX..", "XXXXX.", "XXXXXX"}), 6, 6);
  ASSERT_EQ(contours.size(), 1u);
  const Contour& stairs = contours[0];
  // Twelve corners along the slope from (0,0) to (6,5), plus (6,6) and (0,6).
  ASSERT_EQ(stairs.points.size(), 14u);
  std::vector<PointF> all;
  for (const Point& p : stairs.points) all.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  // A zero, negative or NaN tolerance keeps every corner, only converted to floats.
  EXPECT_EQ(simplify(stairs, 0.0f), all);
  EXPECT_EQ(simplify(stairs, -1.0f), all);
  EXPECT_EQ(simplify(stairs, std::numeric_limits<float>::quiet_NaN()), all);
  // Every step corner lies within 1 pixel of the diagonal.
  EXPECT_EQ(simplify(stairs, 1.0f), floats({{0, 0}, {6, 6}, {0, 6}}));
  EXPECT_EQ(simplify(stairs, 100.0f), all) << "fewer than 3 points would survive";

  const Contour square{{{0, 0}, {4, 0}, {4, 3}, {0, 3}}};
  EXPECT_EQ(simplify(square, 100.0f), floats({{0, 0}, {4, 0}, {4, 3}, {0, 3}}));
}

TEST(SvgNum, WritesIntegersOrOneDecimal) {
  // Values are rounded to one decimal and a trailing .0 is dropped, so 12.96 gives 13 and 3e9 is
  // written out in full. -0.04 keeps its sign as -0, while -0.0 itself prints 0.
  const std::pair<float, const char*> cases[] = {
      {12.0f, "12"}, {-3.0f, "-3"}, {-0.0f, "0"},  {12.5f, "12.5"}, {12.96f, "13"},
      {0.04f, "0"},  {-0.04f, "-0"}, {0.5f, "0.5"}, {-7.5f, "-7.5"}, {3e9f, "3000000000"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(svg_num(v), want) << v;
}

TEST(PathData, LinesAndQuadraticSmoothing) {
  const auto rect = floats({{0, 0}, {4, 0}, {4, 3}, {0, 3}});
  std::string lines;
  path_lines(rect, lines);
  EXPECT_EQ(lines, "M0 0L4 0L4 3L0 3Z");
  std::string smooth;
  // Each corner becomes a quadratic whose control point is the corner. On short edges the curves
  // meet at edge midpoints, so the 4 by 3 rectangle starts halfway up its left edge at (0,1.5).
  path_smooth(rect, smooth);
  EXPECT_EQ(smooth, "M0 1.5Q0 0 2 0Q4 0 4 1.5Q4 3 2 3Q0 3 0 1.5Z");

  const Bytes plate = mask_of({"XX..X", "X...X", "..XXX"});
  const auto contours = trace(plate, 5, 3);
  const std::string plain = contour_path(contours, false, 0.0f);
  EXPECT_EQ(plain.find('.'), std::string::npos) << "traced outlines are whole pixels";
  EXPECT_EQ(plain, "M0 0L2 0L2 1L1 1L1 2L0 2ZM4 0L5 0L5 3L2 3L2 2L4 2Z");
  const std::string curved = contour_path(contours, true, 0.0f);
  // One Q per corner, 6 for each outline, and no L, because no edge of this plate is longer than
  // 4.
  EXPECT_EQ(std::count(curved.begin(), curved.end(), 'M'), 2);
  EXPECT_EQ(std::count(curved.begin(), curved.end(), 'Q'), 12);
  EXPECT_EQ(curved.find('L'), std::string::npos);
  EXPECT_EQ(contour_path({}, false, 0.0f), "");

  // Edges longer than 4 pixels run straight between curves that leave them 2 pixels
  // from the corners.
  std::string long_edges;
  // On the 10-pixel edges the curves stop 2 pixels from each corner, leaving a straight run from x
  // 2 to 8. The 3-pixel edges are still split at their midpoint, 1.5.
  path_smooth(floats({{0, 0}, {10, 0}, {10, 3}, {0, 3}}), long_edges);
  EXPECT_EQ(long_edges, "M0 1.5Q0 0 2 0L8 0Q10 0 10 1.5Q10 3 8 3L2 3Q0 3 0 1.5Z");
  std::string closing_long;
  path_smooth(floats({{0, 0}, {3, 0}, {3, 10}, {0, 10}}), closing_long);
  EXPECT_EQ(closing_long, "M0 2Q0 0 1.5 0Q3 0 3 2L3 8Q3 10 1.5 10Q0 10 0 8Z") << "Z draws the last straight run";
  std::string diagonal;
  path_smooth(floats({{0, 0}, {6, 8}, {0, 8}}), diagonal);
  // Along the 10-long diagonal the 2-pixel cut follows its direction (0.6, 0.8), giving (1.2,1.6)
  // and (4.8,6.4). The 8-long left edge starts at (0,2).
  EXPECT_EQ(diagonal, "M0 2Q0 0 1.2 1.6L4.8 6.4Q6 8 4 8L2 8Q0 8 0 6Z");
}

// A w x h mask whose pixel (x, y) is ink where `ink` says so.
template <class F>
Bytes mask_where(std::size_t w, std::size_t h, F ink) {
  Bytes m(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) m[y * w + x] = ink(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) ? 0 : 255;
  }
  return m;
}

TEST(PathData, SmoothedOutlinesCoverTheirPlateUpToItsEdges) {
  struct Case {
    const char* name;
    std::size_t w, h;
    Bytes mask;
    std::size_t corners;  // convex and concave corners of the outlines
  };
  // The ring's outline is all curves, with no right-angled corners between long edges, so its
  // corner count is 0 and the area check below is skipped for it.
  const auto ring = [](float x, float y) {
    const float d = std::hypot(x - 18.0f, y - 18.0f);
    return d < 15.0f && d >= 7.0f;
  };
  const Case cases[] = {
      {"solid rectangle", 44, 34, mask_where(44, 34, [](float x, float y) { return x > 2 && x < 42 && y > 2 && y < 32; }), 4},
      {"all-ink plate", 40, 30, Bytes(40 * 30, 0), 4},
      {"ring", 36, 36, mask_where(36, 36, ring), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto contours = trace(c.mask, static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h));
    for (float eps : {0.0f, 0.6f}) {
      SCOPED_TRACE(eps);
      const std::string d = contour_path(contours, true, eps);
      const std::vector<float> cover = quorvane_test::path_coverage(d, c.w, c.h);
      const quorvane_test::RasterDiff diff = quorvane_test::compare_with_mask(cover, c.mask, c.w, c.h);
      EXPECT_EQ(diff.off_edge, 0u) << "first at pixel " << diff.first_off_edge % c.w << ", "
                                   << diff.first_off_edge / c.w;
      double area = 0.0, ink = 0.0;
      for (std::size_t i = 0; i < cover.size(); ++i) {
        area += cover[i];
        ink += c.mask[i] < 128 ? 1.0 : 0.0;
        // away from the outline the coverage is whole
        const std::size_t x = i % c.w, y = i / c.w;
        // A pixel is near the outline if any 8-neighbour has the other ink state, or if it lies on
        // the image border. Only pixels that are not near must have whole coverage.
        bool near = false;
        for (std::size_t j = y > 0 ? y - 1 : 0; j <= std::min(y + 1, c.h - 1); ++j) {
          for (std::size_t k = x > 0 ? x - 1 : 0; k <= std::min(x + 1, c.w - 1); ++k) {
            near = near || (c.mask[j * c.w + k] < 128) != (c.mask[i] < 128);
          }
        }
        near = near || x == 0 || y == 0 || x + 1 == c.w || y + 1 == c.h;
        if (!near) {
          ASSERT_EQ(cover[i], c.mask[i] < 128 ? 1.0f : 0.0f) << "pixel " << x << ", " << y;
        }
      }
      // a right-angled corner between long edges loses 2/3 pixel
      if (c.corners != 0) {
        // A corner with 2-pixel legs spans a triangle of area 2. The parabola keeps 2/3 of that
        // triangle as the region between curve and chord, so 2 − 4/3 = 2/3 pixel is lost per
        // corner.
        EXPECT_NEAR(area, ink - c.corners * 2.0 / 3.0, 0.15);
      }
    }
  }
}

TEST(LayerNames, IdentifiersAreValidXmlNamesAndLabelsDropMarkup) {
  // In ids, each disallowed character, even a multibyte one such as ², becomes one underscore,
  // while letters of any script stay. A leading digit or hyphen gets an underscore prefix, and an
  // empty name gives "_". Labels keep the text but drop &, <, > and quotes.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Cyan 2", "Cyan_2", "Cyan 2"},
      {"Blanc & <Noir>", "Blanc____Noir_", "Blanc  Noir"},
      {"Café crème", "Café_crème", "Café crème"},
      {"Fluo-Pink", "Fluo-Pink", "Fluo-Pink"},
      {"x² \"y\"", "x___y_", "x² y"},
      {"2", "_2", "2"},
      {"-a", "_-a", "-a"},
      {"", "_", ""},
      {"日本", "日本", "日本"},
      {"a:b.c", "a_b_c", "a:b.c"},
  };
  for (const auto& [name, id, label] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(layer_id(name), id);
    EXPECT_EQ(layer_label(name), label);
  }
}

TEST(Svg, OnePlateDocument) {
  const Bytes plate = mask_of({".X.", "..."});
  const auto contours = trace(plate, 3, 2);
  const auto doc = svg(contours, 3, 2, {}, 300.0f);
  ASSERT_TRUE(doc.ok());
  // Inch sizes are pixels divided by dpi, written with four decimals (3/300 = 0.0100, 2/300 =
  // 0.0067), while the viewBox stays in pixels.
  EXPECT_EQ(*doc,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0.0100in\" height=\"0.0067in\" viewBox=\"0 0 3 2\" "
            "shape-rendering=\"crispEdges\">\n"
            "<path fill=\"#000000\" fill-rule=\"evenodd\" d=\"M1 0L2 0L2 1L1 1Z\"/>\n"
            "\n</svg>\n");

  // Smoothing switches the rendering hint to geometricPrecision, and an empty outline list still
  // writes a path whose d is empty.
  const auto empty = svg({}, 1, 1, options("#FF8000", std::nullopt, nullptr, 0.0f, true), 300.0f);
  ASSERT_TRUE(empty.ok());
  EXPECT_NE(empty->find("width=\"0.0033in\" height=\"0.0033in\" viewBox=\"0 0 1 1\" "
                        "shape-rendering=\"geometricPrecision\""),
            std::string::npos);
  EXPECT_NE(empty->find("<path fill=\"#FF8000\" fill-rule=\"evenodd\" d=\"\"/>"), std::string::npos);

  const auto big = svg({}, 2400, 1200, {}, 300.0f);
  ASSERT_TRUE(big.ok());
  EXPECT_NE(big->find("width=\"8.0000in\" height=\"4.0000in\" viewBox=\"0 0 2400 1200\""), std::string::npos);
}

TEST(Svg, MarksEnlargeTheDocumentAndShiftThePlate) {
  const Bytes plate = mask_of({"X..", "..X"});
  const auto contours = trace(plate, 3, 2);
  const auto marks = output::marks_geometry(3, 2, "photo - K", 72.0f);
  ASSERT_TRUE(marks.ok());
  const auto doc = svg(contours, 3, 2, options(std::nullopt, std::nullopt, &*marks), 72.0f);
  ASSERT_TRUE(doc.ok());
  // At 72 dpi the marks add 29 pixels on each side: 29 + 3 + 29 = 61 wide and 29 + 2 + 29 = 60
  // high, and 61/72 = 0.8472 in.
  EXPECT_NE(doc->find("width=\"0.8472in\" height=\"0.8333in\" viewBox=\"0 0 61 60\""), std::string::npos);
  EXPECT_NE(doc->find("<path fill=\"#000000\" fill-rule=\"evenodd\" transform=\"translate(29 29)\" d=\"M0 0L1 0L1 "
                      "1L0 1ZM2 1L3 1L3 2L2 2Z\"/>\n" +
                      marks->svg_marks() + "\n</svg>\n"),
            std::string::npos);
}

TEST(SvgLayers, LayeredDocument) {
  const auto a = trace(mask_of({"X.", ".."}), 2, 2);
  const auto b = trace(mask_of({"..", ".X"}), 2, 2);
  const SvgLayer layers[] = {{"Blanc", "#ffffff", a, false}, {"Cyan 2", "#00FFFF", b, true}};
  // A paper colour adds a full-size rect before the layers. The fourth layer field turns on
  // multiply blending, as the Cyan group shows.
  const auto doc = svg_layers(layers, 2, 2, options(std::nullopt, "#F5F0E6", nullptr), 72.0f);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*doc,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
            "width=\"0.0278in\" height=\"0.0278in\" viewBox=\"0 0 2 2\" shape-rendering=\"crispEdges\">\n"
            "<rect id=\"papier\" x=\"0\" y=\"0\" width=\"2\" height=\"2\" fill=\"#F5F0E6\"/>\n"
            "<g id=\"Blanc\" inkscape:groupmode=\"layer\" inkscape:label=\"Blanc\"><path fill=\"#ffffff\" "
            "fill-rule=\"evenodd\" d=\"M0 0L1 0L1 1L0 1Z\"/></g>\n"
            "<g id=\"Cyan_2\" inkscape:groupmode=\"layer\" inkscape:label=\"Cyan 2\" style=\"mix-blend-mode:multiply\">"
            "<path fill=\"#00FFFF\" fill-rule=\"evenodd\" d=\"M1 1L2 1L2 2L1 2Z\"/></g>\n"
            "\n</svg>\n");

  const auto marks = output::marks_geometry(2, 2, "", 72.0f);
  ASSERT_TRUE(marks.ok());
  const auto marked = svg_layers(layers, 2, 2, options(std::nullopt, std::nullopt, &*marks), 72.0f);
  ASSERT_TRUE(marked.ok());
  // With no paper colour no rect is written. Every layer gets the same translate, and the marks go
  // into their own last layer.
  EXPECT_EQ(marked->find("<rect"), std::string::npos);
  EXPECT_NE(marked->find("viewBox=\"0 0 60 60\""), std::string::npos);
  EXPECT_NE(marked->find("inkscape:label=\"Blanc\" transform=\"translate(29 29)\"><path"), std::string::npos);
  EXPECT_NE(marked->find("style=\"mix-blend-mode:multiply\" transform=\"translate(29 29)\"><path"), std::string::npos);
  const std::string tail = "<g id=\"reperes\" inkscape:groupmode=\"layer\" inkscape:label=\"Repères\">" +
                           marks->svg_marks() + "</g>\n</svg>\n";
  EXPECT_EQ(marked->substr(marked->size() - tail.size()), tail);
}

TEST(SvgLayers, ColoursAreCheckedAndNamesMadeSafeAndUnique) {
  const std::vector<Contour> none;
  // Short and long hex colours, including 8 digits, are kept. Named colours, wrong lengths, bad
  // digits and injected quotes fall back to #ffffff. Repeated or reserved ids get "-2" appended,
  // so the second K becomes K-2 and the layer named K-2 then becomes K-2-2.
  const SvgLayer layers[] = {
      {"K", "#000", none, false},          {"K", "red", none, false},
      {"K-2", "#12", none, false},         {"papier", "#GGGGGG", none, false},
      {"reperes", "#000000\" onload=\"x", none, false}, {"Ca\"va <bien>\x01\n", "#FF00FF80", none, false},
  };
  const auto marks = output::marks_geometry(2, 2, "a & b", 300.0f);
  ASSERT_TRUE(marks.ok());
  const auto doc = svg_layers(layers, 2, 2, options(std::nullopt, "white", &*marks), 300.0f);
  ASSERT_TRUE(doc.ok());
  const std::string& s = *doc;
  // At 300 dpi the marks margin is 120 on each side, giving 120 + 2 + 120 = 242. The paper colour
  // "white" is written as #ffffff.
  EXPECT_NE(s.find("<rect id=\"papier\" x=\"0\" y=\"0\" width=\"242\" height=\"242\" fill=\"#ffffff\"/>"),
            std::string::npos);
  const char* expected[] = {
      "<g id=\"K\" inkscape:groupmode=\"layer\" inkscape:label=\"K\" transform=\"translate(120 120)\"><path "
      "fill=\"#000\"",
      "<g id=\"K-2\" inkscape:groupmode=\"layer\" inkscape:label=\"K\" transform=\"translate(120 120)\"><path "
      "fill=\"#ffffff\"",
      "<g id=\"K-2-2\" inkscape:groupmode=\"layer\" inkscape:label=\"K-2\" transform=\"translate(120 120)\"><path "
      "fill=\"#ffffff\"",
      "<g id=\"papier-2\" inkscape:groupmode=\"layer\" inkscape:label=\"papier\" transform=\"translate(120 120)\">"
      "<path fill=\"#ffffff\"",
      "<g id=\"reperes-2\" inkscape:groupmode=\"layer\" inkscape:label=\"reperes\" transform=\"translate(120 120)\">"
      "<path fill=\"#ffffff\"",
      "<g id=\"Ca_va__bien___\" inkscape:groupmode=\"layer\" inkscape:label=\"Cava bien\xEF\xBF\xBD&#10;\" "
      "transform=\"translate(120 120)\"><path fill=\"#FF00FF80\"",
  };
  // Each group is searched from where the previous one was found, so the layers must also keep
  // their order.
  std::size_t at = 0;
  for (const char* e : expected) {
    SCOPED_TRACE(e);
    const std::size_t found = s.find(e, at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
  // The document's own marks layer holds the plain "reperes" id, which is why the user layer of
  // that name became reperes-2.
  EXPECT_NE(s.find("<g id=\"reperes\" inkscape:groupmode=\"layer\""), std::string::npos);

  const std::string path = quorvane_test::write_temp("vector_test_layers.svg", s);
  const auto lint = quorvane_test::run_tool({"xmllint", "--noout", path});
  // run_tool gives no value when the tool cannot be run, and the test is then skipped rather than
  // failed. Exit status 0 means xmllint parsed the file.
  if (!lint) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_EQ(*lint, 0);
}

TEST(Svg, IndependentParserAcceptsTracedPlates) {
  Bytes m(40 * 30);
  std::uint32_t s = 9;
  for (auto& v : m) {
    s = s * 1664525u + 1013904223u;
    v = (s >> 24) < 100 ? 0 : 255;
  }
  const auto contours = trace(m, 40, 30);
  const auto marks = output::marks_geometry(40, 30, "photo - Écran <1> & \"2\"", 150.0f);
  ASSERT_TRUE(marks.ok());
  const auto doc = svg(contours, 40, 30, options("#1B1816", std::nullopt, &*marks, 0.7f, true),
                       150.0f);
  ASSERT_TRUE(doc.ok());
  const std::string path = quorvane_test::write_temp("vector_test_plate.svg", *doc);
  const auto lint = quorvane_test::run_tool({"xmllint", "--noout", path});
  if (!lint) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_EQ(*lint, 0);
}

TEST(Svg, RefusesAResolutionThatCannotBeWritten) {
  const SvgLayer layer{"K", "#000000", {}, false};
  // 1e-38 fails as well: 10 pixels divided by 1e-38 is 1e39, past the largest float.
  for (float dpi : {0.0f, -300.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                    1e-38f}) {
    SCOPED_TRACE(dpi);
    const auto one = svg({}, 10, 10, {}, dpi);
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error(), "résolution invalide");
    const auto many = svg_layers(std::span(&layer, 1), 10, 10, {}, dpi);
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error(), "résolution invalide");
  }
  // The lowest accepted resolution still gives finite inch sizes for the widest plate.
  const auto widest = svg({}, 0xFFFFFFFFu, 1, {}, codec::kMinDpi);
  ASSERT_TRUE(widest.ok());
  EXPECT_NE(widest->find("width=\"429496729600.0000in\""), std::string::npos) << widest->substr(0, 200);
}

}  // namespace
}  // namespace quorvane_core::vector
