/*
 * Tests the print-output layer from outside: where the registration marks, crop marks and caption
 * go on a canvas, how they are drawn into pixels, and how they are written as SVG and as PDF.
 * Plates are one grey byte per pixel, and any value of 128 or more is paper. The PDF tests check
 * the file by reading it back through its own cross-reference table, so every stated offset has to
 * land on its object. Object and stream text is compared byte for byte against golden strings. The
 * last two tests run external readers when they are installed, and are skipped when they are not.
 */
#include "core/output.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"

namespace quorvane_core::output {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A plate with one marked corner and an asymmetric pattern, to catch flips.
Bytes test_plate(std::size_t w, std::size_t h) {
  // Starts all paper. The pattern only touches some pixels: those where (7x + 3y) is a multiple of
  // 5, and the diagonal.
  Bytes p(w * h, 255);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // Odd x + y gives 0 and even gives 127. Both are ink, so the packed bitmap cannot tell them
      // apart, but a grey copy would.
      if ((x * 7 + y * 3) % 5 == 0 || x == y) p[y * w + x] = static_cast<std::uint8_t>((x + y) % 2 ? 0 : 127);
    }
  }
  p[0] = 0;
  // Corner 0 is ink and the last pixel of row 0 is paper, so a mirrored, flipped or transposed
  // plate moves a known value to a different place.
  p[w - 1] = 128;  // paper: 128 is not ink
  return p;
}

// Packs a plate into 1-bit rows, most significant bit first, with each row padded to whole bytes.
// A set bit means paper (value of 128 or more). For example, w = 9 gives a stride of 2, and x = 8
// lands in byte 1 as 0x80.
Bytes pack(const Bytes& mask, std::size_t w, std::size_t h) {
  const std::size_t stride = (w + 7) / 8;
  Bytes out(stride * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (mask[y * w + x] >= 128) out[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return out;
}

Bytes inflate_all(const std::string& z, std::size_t expected) {
  // Leaves 64 bytes of headroom, so a slightly oversized stream still inflates and then fails the
  // size comparison. Anything larger makes uncompress report an error, which fails the EXPECT.
  Bytes out(expected + 64);
  uLongf n = out.size();
  EXPECT_EQ(uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(z.data()), z.size()), Z_OK);
  // Trims to the length actually inflated, so comparing with pack() also checks the length.
  out.resize(n);
  return out;
}

// The PDF as its cross-reference table sees it.
struct ParsedPdf {
  std::string text;
  // Offsets are indexed from 0 for object 1. Object 0, the free entry, is not stored.
  std::vector<std::size_t> offsets;  // of objects 1 ... n
  std::string trailer;

  // The text of object `n` between "n 0 obj\n" and "\nendobj\n".
  std::string object(std::size_t n) const {
    // at() throws for an object number the table does not list. The header check proves that the
    // xref offset points exactly at the start of "n 0 obj".
    const std::size_t from = offsets.at(n - 1);
    const std::string head = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(text.compare(from, head.size(), head), 0) << "object " << n;
    // The search starts from the object's own offset, so it stops at this object's end and not a
    // later one's.
    const std::size_t end = text.find("\nendobj\n", from);
    return text.substr(from + head.size(), end - from - head.size());
  }

  // The data of stream object `n`, by its /Length. Image data is followed by
  // a line feed before "endstream"; content text ends with its own.
  std::string stream(std::size_t n) const {
    const std::string obj = object(n);
    // Adds 8, the length of "/Length ". stoul then reads only the digits and stops at the space
    // that follows.
    const std::size_t len_at = obj.find("/Length ") + 8;
    const std::size_t len = std::stoul(obj.substr(len_at));
    // Adds 10, the length of ">>\nstream\n", to step to the first data byte.
    const std::size_t data = obj.find(">>\nstream\n") + 10;
    const std::string rest = obj.substr(data + len);
    // object() has already cut "\nendobj\n", so what follows the data must be exactly one of these
    // two endings. A /Length that is off by even one byte fails here.
    EXPECT_TRUE(rest == "\nendstream" || (rest == "endstream" && obj[data + len - 1] == '\n')) << rest;
    return obj.substr(data, len);
  }
};

// Walks the file the way a reader does: from the startxref offset at the end, to the xref table,
// to each 20-byte entry.
ParsedPdf parse(const Bytes& file) {
  ParsedPdf p{text_of(file), {}, {}};
  const std::string& t = p.text;
  // 15 bytes: the 9-byte version line, then a comment line of four high bytes that marks the file
  // as binary.
  EXPECT_EQ(t.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  const std::size_t sx = t.rfind("startxref\n");
  const std::size_t xref = std::stoul(t.substr(sx + 10));
  // Nothing may follow %%EOF except its line feed.
  EXPECT_EQ(t.substr(sx + 10 + std::to_string(xref).size()), "\n%%EOF\n");
  EXPECT_EQ(t.compare(xref, 7, "xref\n0 "), 0);
  // The subsection header states the entry count, including free object 0, so the number of real
  // objects is one less.
  const std::size_t count = std::stoul(t.substr(xref + 7)) - 1;
  std::size_t at = t.find('\n', xref + 7) + 1;
  // Every entry is exactly 20 bytes. This includes the two-character end "space, line feed", which
  // is what keeps the fixed stride in the loop valid.
  EXPECT_EQ(t.substr(at, 20), "0000000000 65535 f \n");
  at += 20;
  for (std::size_t i = 0; i < count; ++i, at += 20) {
    const std::string entry = t.substr(at, 20);
    EXPECT_EQ(entry.substr(10), " 00000 n \n");
    p.offsets.push_back(std::stoul(entry.substr(0, 10)));
  }
  EXPECT_EQ(t.compare(at, 8, "trailer\n"), 0);
  // The trailer dictionary runs up to, but not including, the line feed before "startxref". That
  // is the extra 1 in sx - at - 9.
  p.trailer = t.substr(at + 8, sx - at - 9);
  return p;
}

TEST(MarksGeometry, LaysOutTheWorkedExample) {
  // At 300 dpi, a 1000 x 800 plate gets a 120-pixel margin on every side, which gives a 1240 x
  // 1040 canvas.
  const auto g = marks_geometry(1000, 800, "Plate K", 300.0f);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->canvas_w, 1240u);
  EXPECT_EQ(g->canvas_h, 1040u);
  EXPECT_EQ(g->offset_x, 120u);
  EXPECT_EQ(g->offset_y, 120u);
  // Registration circles sit at the middle of each corner margin (120 / 2 = 60). Their radius is
  // 0.09 of the dpi, 27 here, and each carries a cross of 45 pixels either side.
  const float centres[4][2] = {{60, 60}, {1180, 60}, {60, 980}, {1180, 980}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const float cx = centres[i][0], cy = centres[i][1];
    EXPECT_EQ(g->circles[i], (MarkCircle{cx, cy, 0.09f * 300.0f}));
    // lines[0..7] are the crosses: a horizontal bar, then a vertical one, per circle in the order
    // top-left, top-right, bottom-left, bottom-right.
    EXPECT_EQ(g->lines[2 * i], (MarkLine{cx - 45, cy, cx + 45, cy}));
    EXPECT_EQ(g->lines[2 * i + 1], (MarkLine{cx, cy - 45, cx, cy + 45}));
  }
  // lines[8..15] are the crop marks, two per plate corner. Each starts 18 pixels outside the plate
  // edge and runs outward to 36 pixels from the canvas edge.
  const MarkLine crops[8] = {{102, 120, 36, 120},   {120, 102, 120, 36},   {1138, 120, 1204, 120},
                             {1120, 102, 1120, 36}, {102, 920, 36, 920},   {120, 938, 120, 1004},
                             {1138, 920, 1204, 920}, {1120, 938, 1120, 1004}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g->lines[8 + i], crops[i]) << i;
  EXPECT_EQ(g->stroke, 4.0f);
  EXPECT_EQ(g->font_size, 33.0f);
  // 120 + 4 + 18 = 142.
  EXPECT_EQ(g->label_x, 142.0f) << "the margin, the stroke and the crop gap";
  // The baseline sits one gap and one font size below the plate: 800 + 120 + 18 + 33 = 971.
  EXPECT_EQ(g->label_y, 971.0f);
  EXPECT_EQ(g->label, "Plate K");
}

TEST(MarksGeometry, CaptionSizeFollowsResolutionAndPlateWidth) {
  struct Case {
    const char* name;
    std::size_t w, h;
    std::string label;
    float dpi;
    std::size_t margin;
    float half, gap, stroke, font;
  };
  // 36 characters are long enough that, on a 60-pixel plate, the width limit pushes the font down
  // to the floor of 6.
  const std::string long_label(36, 'x');
  // The columns are margin, circle centre, crop gap, stroke and font. At 72 dpi the margin is 29,
  // because the plate is not a whole number of inches.
  const Case cases[] = {
      {"72 dpi", 100, 100, "abc", 72.0f, 29, 14.5f, 4, 1, 8},
      {"width does not bind", 600, 400, long_label, 150.0f, 60, 30, 9, 2, 17},
      {"narrow plate floors at 6", 60, 400, long_label, 150.0f, 60, 30, 9, 2, 6},
      {"empty label counts as one character", 1000, 800, "", 300.0f, 120, 60, 18, 4, 33},
      {"accented characters count once", 100, 100, "ÉÉÉ", 72.0f, 29, 14.5f, 4, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = marks_geometry(c.w, c.h, c.label, c.dpi);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g->offset_x, c.margin);
    EXPECT_EQ(g->canvas_w, c.w + 2 * c.margin);
    EXPECT_EQ(g->circles[0].cx, c.half);
    EXPECT_EQ(g->lines[8].x1, static_cast<float>(c.margin) - c.gap);
    EXPECT_EQ(g->stroke, c.stroke);
    EXPECT_EQ(g->font_size, c.font);
    // Checks that the baseline follows the same rule as in the worked example: plate bottom +
    // margin + gap + font size.
    EXPECT_EQ(g->label_y, static_cast<float>(c.h + c.margin) + c.gap + c.font);
  }
}

// Axis-aligned boxes, x0 <= x < x1 and y0 <= y < y1.
struct Box {
  float x0, y0, x1, y1;
};

// Half-open boxes, so boxes that only share an edge do not count as overlapping.
bool overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

TEST(MarksGeometry, TheCaptionKeepsClearOfEveryMark) {
  struct Case {
    const char* name;
    std::size_t w, h;
    std::string label;
    float dpi;
  };
  const std::string caption = "photo - Blanc - 22.5° - 45 lpi - 300 dpi - 20.3x25.4 cm - Quorvane";
  const Case cases[] = {
      {"worked example", 1000, 800, "Plate K", 300.0f}, {"72 dpi", 100, 100, "abc", 72.0f},
      {"a caption of the program", 2400, 3000, caption, 300.0f}, {"150 dpi", 1200, 900, caption, 150.0f},
      {"600 dpi", 4800, 600, caption, 600.0f},           {"1200 dpi", 2400, 600, "K", 1200.0f},
      {"one wide character", 300, 200, "W", 100.0f},
      {"a caption the plate's width bounds", 600, 400, "photo_2024 - " + caption, 150.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = marks_geometry(c.w, c.h, c.label, c.dpi);
    ASSERT_TRUE(g.ok());
    // Strokes are centred on their path, so each mark's box grows by half the stroke width on
    // every side.
    const float s = g->stroke / 2.0f;
    std::vector<Box> marks;
    for (const MarkLine& l : g->lines) {
      marks.push_back({std::fmin(l.x1, l.x2) - s, std::fmin(l.y1, l.y2) - s, std::fmax(l.x1, l.x2) + s,
                       std::fmax(l.y1, l.y2) + s});
    }
    for (const MarkCircle& ci : g->circles) {
      marks.push_back({ci.cx - ci.r - s, ci.cy - ci.r - s, ci.cx + ci.r + s, ci.cy + ci.r + s});
    }
    // The text of the vector forms: an advance of 0.62 em per character, as the layout
    // reckons, from one em above the baseline to a quarter em below it.
    const float n = static_cast<float>(c.label.size());  // ASCII but for one character: a bound
    // Uses bytes, not characters, for the width. The one two-byte character ('°') makes the box
    // wider than the text, which is why it is only a bound.
    const Box text{g->label_x, g->label_y - g->font_size, g->label_x + 0.62f * g->font_size * n,
                   g->label_y + 0.25f * g->font_size};
    for (std::size_t i = 0; i < marks.size(); ++i) EXPECT_FALSE(overlap(text, marks[i])) << "mark " << i;

    // The raster form: every caption pixel at least one pixel away from every mark pixel.
    const Bytes plate(c.w * c.h, 255);
    const Bytes with = compose_with_marks(plate, c.w, c.h, *g, true);
    MarksGeometry bare = *g;
    bare.label.clear();
    const Bytes without = compose_with_marks(plate, c.w, c.h, bare, true);
    const std::size_t cw = g->canvas_w, ch = g->canvas_h;
    std::size_t caption_pixels = 0, touching = 0;
    for (std::size_t y = 0; y < ch; ++y) {
      for (std::size_t x = 0; x < cw; ++x) {
        // Caption pixels are those that are black with the label and not black without it.
        // Everything else is skipped.
        if (with[y * cw + x] != 0 || without[y * cw + x] == 0) continue;
        ++caption_pixels;
        // Scans the 3 x 3 neighbourhood, clamped at the canvas edges. The centre pixel is never
        // black in `without`, so any count comes from a neighbour.
        for (std::size_t j = y > 0 ? y - 1 : 0; j <= std::min(y + 1, ch - 1); ++j) {
          for (std::size_t i = x > 0 ? x - 1 : 0; i <= std::min(x + 1, cw - 1); ++i) touching += without[j * cw + i] == 0;
        }
      }
    }
    EXPECT_GT(caption_pixels, 0u);
    EXPECT_EQ(touching, 0u);
  }
}

TEST(MarksGeometry, RefusesAResolutionThatCannotBeWritten) {
  // 1e-38 is positive and finite, yet it is refused alongside zero, negatives, infinity and NaN.
  for (float dpi : {0.0f, -72.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                    1e-38f}) {
    const auto g = marks_geometry(100, 100, "x", dpi);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), "résolution invalide");
  }
}

TEST(SvgMarks, WritesShortestNumbersAndTheEscapedCaption) {
  const auto g = marks_geometry(1000, 800, "A&B \"q\" <é>", 300.0f);
  ASSERT_TRUE(g.ok());
  // The caption has all three characters that XML text escapes, plus a quote and a non-ASCII
  // letter, which pass through unchanged.
  const std::string s = g->svg_marks();
  EXPECT_EQ(s.find('\n'), std::string::npos);
  EXPECT_EQ(s.rfind("<g fill=\"none\" stroke=\"#000\" stroke-width=\"4\">"
                    "<line x1=\"15\" y1=\"60\" x2=\"105\" y2=\"60\"/><line x1=\"60\" y1=\"15\" x2=\"60\" y2=\"105\"/>",
                    0),
            0u);
  EXPECT_NE(s.find("<line x1=\"102\" y1=\"120\" x2=\"36\" y2=\"120\"/>"), std::string::npos);
  // 0.09f * 300.0f is not exactly 27 as a float, and the SVG keeps the digits needed to hold that
  // value.
  EXPECT_NE(s.find("<circle cx=\"1180\" cy=\"980\" r=\"27.000002\"/></g>"), std::string::npos);
  const std::string text =
      "<text x=\"142\" y=\"971\" font-family=\"monospace\" font-size=\"33\" fill=\"#000\">"
      "A&amp;B \"q\" &lt;é&gt;</text>";
  // The text element comes last, after the closing </g> of the marks group.
  EXPECT_EQ(s.substr(s.size() - text.size()), text);

  const auto empty = marks_geometry(1000, 800, "", 300.0f);
  ASSERT_TRUE(empty.ok());
  const std::string e = empty->svg_marks();
  // An empty label writes no text element at all.
  EXPECT_EQ(e.find("<text"), std::string::npos);
  EXPECT_EQ(e.substr(e.size() - 4), "</g>");
}

TEST(ShortDecimal, ShowsTheDigitsAFloatCarries) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float v;
    std::string want;
  };
  // The expected text shows at most six significant digits for fractions and never uses an
  // exponent. Whole values past 2^24 print the float's exact integer, and signed zero and NaN both
  // drop their sign.
  const Case cases[] = {
      {"37 px/cm in dpi, computed in floats", 37.0f * 2.54f, "93.98"},
      {"whole", 300.0f, "300"},
      {"a half", 72.5f, "72.5"},
      {"a tenth", 0.1f, "0.1"},
      {"a sum off in its last bit", 0.1f + 0.2f, "0.3"},
      {"an eighth", 12.5f, "12.5"},
      {"a film rate", 23.976f, "23.976"},
      {"a video rate", 29.97f, "29.97"},
      {"a third, to six digits", 1.0f / 3.0f, "0.333333"},
      {"two thirds round up", 2.0f / 3.0f, "0.666667"},
      {"just below ten rounds to ten", std::nextafter(10.0f, 0.0f), "10"},
      {"a thousandth, no exponent", 1e-3f, "0.001"},
      {"far below one, no exponent", 1.5e-5f, "0.000015"},
      {"the smallest subnormal", std::numeric_limits<float>::denorm_min(),
       "0." + std::string(44, '0') + "14013"},
      {"2^24 stays exact", 16777216.0f, "16777216"},
      {"a whole value past 2^24 keeps its exact digits", 123456789.0f, "123456792"},
      {"1e20 as the float holds it", 1e20f, "100000002004087734272"},
      {"the largest float", std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
      {"a half past a million, nearest whole", 1234567.5f, "1234568"},
      {"negative fraction", -37.0f * 2.54f, "-93.98"},
      {"negative half", -0.5f, "-0.5"},
      {"negative whole", -10.0f, "-10"},
      {"zero", 0.0f, "0"},
      {"negative zero", -0.0f, "0"},
      {"NaN", nan, "nan"},
      {"negative NaN", -nan, "nan"},
      {"infinity", inf, "inf"},
      {"negative infinity", -inf, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(short_decimal(c.v), c.want);
  }
}

TEST(ShortDecimal, StaysWithinHalfASixthDigitAndIsNeverLongerThanTheRoundTripForm) {
  // Floats spread over 1e-6 .. 1e9 of both signs, by stepping through their bit patterns.
  for (std::uint32_t bits = 0x358637BDu; bits < 0x4E6E6B28u; bits += 104729u) {
    // Each bit pattern is tested with both signs.
    for (const float v : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)}) {
      const std::string text = short_decimal(v);
      SCOPED_TRACE(text);
      EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos);
      const double exact = v;
      // One unit in the sixth significant digit. For example, for 93.98 the leading power is 10^1,
      // so the unit is 10^-4.
      const double sixth_digit = std::pow(10.0, std::floor(std::log10(std::fabs(exact))) - 5.0);
      // Parsing the text back must land within half that unit. The 1e-9 factor allows for the
      // double arithmetic used here.
      EXPECT_LE(std::fabs(std::strtod(text.c_str(), nullptr) - exact), 0.5 * sixth_digit * (1.0 + 1e-9));
      std::string round_trip;
      append_shortest(round_trip, v);
      // append_shortest gives the shortest text that reads back to the same float. Six-digit
      // rounding must never produce anything longer than that.
      EXPECT_LE(text.size(), round_trip.size()) << round_trip;
    }
  }
}

TEST(XmlEscape, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  // The double quote is left alone because only text content is escaped. Non-ASCII comes out as
  // UTF-8. A control character and the non-character U+FFFE become U+FFFD, while tab is kept.
  const std::pair<char32_t, const char*> cases[] = {
      {U'&', "&amp;"}, {U'<', "&lt;"},  {U'>', "&gt;"},          {U'"', "\""},          {U'a', "a"},
      {U'é', "é"},     {U'°', "°"},     {0x1F600, "\xF0\x9F\x98\x80"}, {0x01, "\xEF\xBF\xBD"}, {0xFFFE, "\xEF\xBF\xBD"},
      {U'\t', "\t"},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(xml_escape(c), want) << static_cast<unsigned>(c);
}

TEST(ComposeWithMarks, WithoutDrawingTheCanvasIsWhiteAroundThePlate) {
  const Bytes plate = test_plate(5, 3);
  const auto g = marks_geometry(5, 3, "C", 72.0f);
  ASSERT_TRUE(g.ok());
  const Bytes canvas = compose_with_marks(plate, 5, 3, *g, false);
  ASSERT_EQ(canvas.size(), g->canvas_w * g->canvas_h);
  for (std::size_t y = 0; y < g->canvas_h; ++y) {
    for (std::size_t x = 0; x < g->canvas_w; ++x) {
      // At 72 dpi the margin is 29, so the 5 x 3 plate occupies columns 29..33 and rows 29..31.
      // Everything else stays 255.
      const bool in = x >= 29 && x < 34 && y >= 29 && y < 32;
      ASSERT_EQ(canvas[y * g->canvas_w + x], in ? plate[(y - 29) * 5 + (x - 29)] : 255) << x << "," << y;
    }
  }
}

TEST(ComposeWithMarks, DrawsBarsRingsAndTheCaption) {
  const std::size_t w = 1000, h = 800;
  const Bytes plate(w * h, 255);
  const auto g = marks_geometry(w, h, "I", 300.0f);
  ASSERT_TRUE(g.ok());
  // Uses an all-white plate, so every black pixel comes from a mark or the caption.
  const Bytes canvas = compose_with_marks(plate, w, h, *g, true);
  const auto at = [&](std::size_t x, std::size_t y) { return canvas[y * g->canvas_w + x]; };
  // Crop mark (102, 120)-(36, 120), stroke 4: columns 34..103, rows 118..121.
  EXPECT_EQ(at(34, 118), 0);
  // The stroke reaches 2 pixels past both ends of the line and 2 pixels either side of it. Columns
  // 34 and 103 are inked, but 33 and 104 are not.
  EXPECT_EQ(at(103, 121), 0);
  EXPECT_EQ(at(33, 120), 255);
  EXPECT_EQ(at(104, 120), 255);
  EXPECT_EQ(at(60, 117), 255);
  EXPECT_EQ(at(60, 122), 255);
  // Ring of radius 27 around (60, 60), 2 pixels either side of the circle.
  EXPECT_EQ(at(79, 79), 0);
  EXPECT_EQ(at(75, 75), 255);
  EXPECT_EQ(at(88, 50), 255);
  EXPECT_EQ(at(86, 50), 0);
  // "I" at 33 px from x = 142: g = 4.125, blocks of 5, top row at trunc(971 - 28.875) = 942.
  EXPECT_EQ(at(145, 942), 255);
  EXPECT_EQ(at(146, 942), 0);
  EXPECT_EQ(at(158, 946), 0);
  EXPECT_EQ(at(159, 942), 255);
  EXPECT_EQ(at(146, 948), 255);
  EXPECT_EQ(at(152, 948), 0);
  EXPECT_EQ(at(152, 941), 255);
  // Bottom row (row 6) starts at 942 + trunc(24.75) = 966 and is 5 pixels high.
  EXPECT_EQ(at(146, 970), 0);
  EXPECT_EQ(at(146, 971), 255);
  // The plate area stays untouched.
  for (std::size_t y = 120; y < 920; y += 37) {
    for (std::size_t x = 120; x < 1120; x += 41) ASSERT_EQ(at(x, y), 255);
  }
}

TEST(ComposeWithMarks, UndrawnCharactersStillAdvanceThePen) {
  const Bytes plate(400 * 100, 255);
  const auto canvas_of = [&](const std::string& label) {
    const auto g = marks_geometry(400, 100, label, 300.0f);
    EXPECT_TRUE(g.ok());
    return compose_with_marks(plate, 400, 100, *g, true);
  };
  // All four labels have three characters, so they share one geometry and any difference comes
  // from the drawn pixels. 'é' draws nothing but still takes one advance, not two, even though it
  // is two UTF-8 bytes.
  EXPECT_EQ(canvas_of("é I"), canvas_of("  I"));
  EXPECT_EQ(canvas_of("É I"), canvas_of("E I"));
  // Lower case draws as upper case, and 'É' draws as 'E'.
  EXPECT_EQ(canvas_of("e i"), canvas_of("E I"));
  EXPECT_NE(canvas_of("é I"), canvas_of("E I"));
}

TEST(ComposeWithMarks, GlyphsAtOnePixelPerBlock) {
  // Font size 8: g = 1, so each glyph shows its 5 x 7 rows one pixel per bit,
  // leftmost column from bit 4, one blank column between glyphs.
  struct Case {
    const char* text;
    std::uint8_t rows[7];
  };
  const Case cases[] = {
      {"%", {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {"4", {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
      {"7", {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {"G", {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
      {"j", {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {"Q", {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
      {"Â", {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {"È", {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
      {"°", {0x0C, 0x12, 0x12, 0x0C, 0x00, 0x00, 0x00}}, {"×", {0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00}},
      {",", {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {"/", {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
  };
  std::string label;
  for (const Case& c : cases) label += c.text;
  const Bytes plate(200 * 10, 255);
  auto g = marks_geometry(200, 10, label, 300.0f);
  ASSERT_TRUE(g.ok());
  // Overriding the font size after layout gives a scale of one pixel per glyph bit. label_x is
  // moved so the caption stays clear of the marks.
  g->font_size = 8.0f;
  g->label_x = 200.0f;  // clear of the crop mark below the plate's left edge
  const Bytes canvas = compose_with_marks(plate, 200, 10, *g, true);
  const std::size_t left = static_cast<std::size_t>(g->label_x);
  // The glyph top is the baseline minus 7 blocks, which is 7 pixels at this size.
  const std::size_t top = static_cast<std::size_t>(g->label_y - 7.0f);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].text);
    for (std::size_t r = 0; r < 7; ++r) {
      for (std::size_t c = 0; c < 6; ++c) {
        // Column 5 of each 6-pixel cell is the blank gap between glyphs.
        const bool set = c < 5 && ((cases[k].rows[r] >> (4 - c)) & 1);
        EXPECT_EQ(canvas[(top + r) * g->canvas_w + left + 6 * k + c], set ? 0 : 255) << "row " << r << " col " << c;
      }
    }
  }
}

TEST(ComposeWithMarks, ClipsTheCaptionToTheCanvas) {
  // 10 px plate at 72 dpi: canvas 68 wide, caption at 6 px: pen 34, 40, ... 64, then stop.
  const Bytes plate(10 * 10, 255);
  // Ten "I"s at 6 pixels advance 6 apiece from pen 34. The glyph at pen 64 is clipped at column
  // 67, and later ones are not drawn.
  auto g = marks_geometry(10, 10, "IIIIIIIIII", 72.0f);
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g->font_size, 6.0f);
  const Bytes canvas = compose_with_marks(plate, 10, 10, *g, true);
  const std::size_t top = static_cast<std::size_t>(g->label_y - 7.0f);
  EXPECT_EQ(canvas[top * 68 + 66], 0);  // the last glyph, cut at the edge
  EXPECT_EQ(canvas[top * 68 + 67], 0);

  // A caption whose top would lie above the canvas starts at row 0.
  g->label_y = 3.0f;
  // Moves the baseline so high that the glyph top would be negative. Drawing clamps to row 0, and
  // the top bar of "I" at pen 34 shows at column 35.
  g->label = "I";
  const Bytes top_canvas = compose_with_marks(plate, 10, 10, *g, true);
  EXPECT_EQ(top_canvas[0 * 68 + 35], 0);
}

TEST(PdfText, EscapesDelimitersAndReplacesNonAscii) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "()"}, {"Écran (1)", "(?cran \\(1\\))"}, {"a\\b", "(a\\\\b)"}, {"tab\there", "(tab?here)"},
      {"~ok}", "(~ok})"}, {"\x7F\xFF", "(?\?)"}, {"日本", "(?\?)"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(pdf_text(in), want) << in;
}

TEST(PdfText, CaptionsUseTheWinAnsiCodesOfTheCaptionFont) {
  // Characters that WinAnsi holds are written as three-digit octal escapes of their code. For
  // example, '°' is 176, written \260. Anything the encoding lacks, including C1 controls and a
  // truncated UTF-8 sequence, becomes one '?'.
  const std::pair<const char*, const char*> cases[] = {
      {"photo - C - 45° - 10 lpi", "(photo - C - 45\\260 - 10 lpi)"},
      {"Écran (1)", "(\\311cran \\(1\\))"},
      {"ÿ œ Œ € … – —", "(\\377 \\234 \\214 \\200 \\205 \\226 \\227)"},
      {"\u00A0\u00AD", "(\\240\\255)"},
      {"tab\there\x7F", "(tab?here?)"},
      {"日本 \u0080 Ω", "(?? ? ?)"},  // outside the encoding, C1 controls included
      {"\xC3", "(?)"},                 // broken UTF-8
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(pdf_winansi_text(in), want) << in;
}

TEST(Pdf, APlateWithoutMarksFillsAPageOfItsPhysicalSize) {
  const std::size_t w = 2400, h = 3000;
  const Bytes plate = test_plate(w, h);
  // 2400 x 3000 pixels at 300 dpi is 8 x 10 inches, which is 576 x 720 points at 72 points per
  // inch.
  const PdfPage page{"K", plate, w, h};
  const auto file = pdf(std::span(&page, 1), false, "photo", 300.0f);
  ASSERT_TRUE(file.ok());
  const ParsedPdf p = parse(*file);
  // One page makes seven objects: font 1, image 2, content 3, page 4, page tree 5, catalog 6 and
  // info 7.
  ASSERT_EQ(p.offsets.size(), 7u);
  EXPECT_EQ(p.object(2).substr(0, p.object(2).find("/Length")),
            "<< /Type /XObject /Subtype /Image /Width 2400 /Height 3000 /ColorSpace /DeviceGray "
            "/BitsPerComponent 1 /Filter /FlateDecode ");
  EXPECT_EQ(inflate_all(p.stream(2), w * h / 8), pack(plate, w, h));
  // The image is scaled to fill the whole page. Its resource name carries its object number.
  EXPECT_EQ(p.stream(3), "q 576.000 0 0 720.000 0 0 cm /Im2 Do Q\n");
  EXPECT_EQ(p.object(4),
            "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 576.000 720.000] /Resources << /XObject << /Im2 2 0 R >> "
            "/Font << /F1 1 0 R >> >> /Contents 3 0 R >>");
  // The caption font is written and referenced even though this page has no caption.
  EXPECT_EQ(p.object(1), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(p.object(7), "<< /Producer (Quorvane) /Title (photo) >>");
}

TEST(Pdf, NumbersObjectsPerPageAndIndexesThemAll) {
  const Bytes a = test_plate(9, 4), b = test_plate(3, 5);
  // Each page takes three consecutive numbers after the font: page one gets 2..4 and page two gets
  // 5..7. Then come the page tree 8, the catalog 9 and the info 10.
  const PdfPage pages[] = {{"C", a, 9, 4}, {"M", b, 3, 5}};
  const auto file = pdf(pages, false, "t", 72.0f);
  ASSERT_TRUE(file.ok());
  const ParsedPdf p = parse(*file);
  ASSERT_EQ(p.offsets.size(), 10u);
  // /Size counts free object 0, so 10 objects give 11.
  EXPECT_EQ(p.trailer, "<< /Size 11 /Root 9 0 R /Info 10 0 R >>");
  EXPECT_EQ(p.object(8), "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 2 >>");
  EXPECT_EQ(p.object(9), "<< /Type /Catalog /Pages 8 0 R >>");
  EXPECT_NE(p.object(7).find("/Parent 8 0 R"), std::string::npos);
  EXPECT_NE(p.object(7).find("/XObject << /Im5 5 0 R >>"), std::string::npos);
  EXPECT_NE(p.object(7).find("/Contents 6 0 R"), std::string::npos);
  EXPECT_EQ(p.stream(6), "q 3.000 0 0 5.000 0 0 cm /Im5 Do Q\n");
  EXPECT_EQ(inflate_all(p.stream(5), 5), pack(b, 3, 5));
  // A 9-pixel row needs 2 bytes, so 4 rows make 8 bytes. Three-pixel rows need 1 byte each, so 5
  // rows make 5 bytes.
  EXPECT_EQ(inflate_all(p.stream(2), 8), pack(a, 9, 4));
}

TEST(Pdf, AnEmptyPageListGivesAValidFile) {
  // Marks are requested, but with no pages there is nothing to draw. The font is then object 1,
  // followed by page tree, catalog and info.
  const auto file = pdf({}, true, "vide", 300.0f);
  ASSERT_TRUE(file.ok());
  const std::string golden =
      "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
      "3 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "4 0 obj\n<< /Producer (Quorvane) /Title (vide) >>\nendobj\n"
      "xref\n0 5\n"
      "0000000000 65535 f \n"
      "0000000015 00000 n \n"
      "0000000112 00000 n \n"
      "0000000164 00000 n \n"
      "0000000213 00000 n \n"
      "trailer\n<< /Size 5 /Root 3 0 R /Info 4 0 R >>\nstartxref\n269\n%%EOF\n";
  EXPECT_EQ(text_of(*file), golden);
}

TEST(Pdf, MarksAreDrawnAsVectorsOverThePlateOnItsCanvas) {
  const Bytes plate = test_plate(10, 10);
  const PdfPage page{"Écran (1) x", plate, 10, 10};
  const auto file = pdf(std::span(&page, 1), true, "Écran (1)", 72.0f);
  ASSERT_TRUE(file.ok());
  const ParsedPdf p = parse(*file);
  // At 72 dpi one pixel is one point: the canvas is 68 x 68.
  const std::string golden =
      "q 68.000 0 0 68.000 0 0 cm /Im2 Do Q\n"
      "1.000 w 0 G 0 g\n"
      "3.70 53.50 m 25.30 53.50 l S\n"
      "14.50 64.30 m 14.50 42.70 l S\n"
      "42.70 53.50 m 64.30 53.50 l S\n"
      "53.50 64.30 m 53.50 42.70 l S\n"
      "3.70 14.50 m 25.30 14.50 l S\n"
      "14.50 25.30 m 14.50 3.70 l S\n"
      "42.70 14.50 m 64.30 14.50 l S\n"
      "53.50 25.30 m 53.50 3.70 l S\n"
      "25.00 39.00 m 9.16 39.00 l S\n"
      "29.00 43.00 m 29.00 58.84 l S\n"
      "43.00 39.00 m 58.84 39.00 l S\n"
      "39.00 43.00 m 39.00 58.84 l S\n"
      "25.00 29.00 m 9.16 29.00 l S\n"
      "29.00 25.00 m 29.00 9.16 l S\n"
      "43.00 29.00 m 58.84 29.00 l S\n"
      "39.00 25.00 m 39.00 9.16 l S\n"
      "20.98 53.50 m 20.98 57.08 18.08 59.98 14.50 59.98 c 10.92 59.98 8.02 57.08 8.02 53.50 c "
      "8.02 49.92 10.92 47.02 14.50 47.02 c 18.08 47.02 20.98 49.92 20.98 53.50 c S\n"
      "59.98 53.50 m 59.98 57.08 57.08 59.98 53.50 59.98 c 49.92 59.98 47.02 57.08 47.02 53.50 c "
      "47.02 49.92 49.92 47.02 53.50 47.02 c 57.08 47.02 59.98 49.92 59.98 53.50 c S\n"
      "20.98 14.50 m 20.98 18.08 18.08 20.98 14.50 20.98 c 10.92 20.98 8.02 18.08 8.02 14.50 c "
      "8.02 10.92 10.92 8.02 14.50 8.02 c 18.08 8.02 20.98 10.92 20.98 14.50 c S\n"
      "59.98 14.50 m 59.98 18.08 57.08 20.98 53.50 20.98 c 49.92 20.98 47.02 18.08 47.02 14.50 c "
      "47.02 10.92 49.92 8.02 53.50 8.02 c 57.08 8.02 59.98 10.92 59.98 14.50 c S\n"
      "BT /F1 6.00 Tf 34.00 19.00 Td (\\311cran \\(1\\) x) Tj ET\n";
  // The y axis is flipped because PDF counts upward from the bottom: canvas y 14.5 becomes 68 -
  // 14.5 = 53.5. Each circle is four cubic arcs, with control points about 0.552 of the radius
  // from each end. The caption baseline is canvas y 49 (10 + 29 + 4 + 6), which becomes 19.
  EXPECT_EQ(p.stream(3), golden);
  EXPECT_EQ(p.object(3).rfind("<< /Length " + std::to_string(golden.size()) + " >>\nstream\n", 0), 0u);
  EXPECT_NE(p.object(4).find("/MediaBox [0 0 68.000 68.000]"), std::string::npos);
  // The title goes through the ASCII form, so 'É' is '?' here. The caption, by contrast, uses the
  // WinAnsi octal code.
  EXPECT_EQ(p.object(7), "<< /Producer (Quorvane) /Title (?cran \\(1\\)) >>");
  // The image is the plate on its white canvas, marks not rasterised.
  const auto g = marks_geometry(10, 10, page.label, 72.0f);
  ASSERT_TRUE(g.ok());
  // A 68-pixel row packs into 9 bytes. The image carries only the plate on its white canvas,
  // because the marks are drawn as vectors.
  EXPECT_EQ(inflate_all(p.stream(2), 68 * 9), pack(compose_with_marks(plate, 10, 10, *g, false), 68, 68));

  const PdfPage quiet{"", plate, 10, 10};
  const auto no_caption = pdf(std::span(&quiet, 1), true, "", 72.0f);
  ASSERT_TRUE(no_caption.ok());
  const std::string content = parse(*no_caption).stream(3);
  // With an empty label the text block is left out, but the circles are still drawn.
  EXPECT_EQ(content.find("BT"), std::string::npos);
  EXPECT_NE(content.find(" c S\n"), std::string::npos);
}

TEST(Pdf, RefusesAResolutionThatCannotBeWritten) {
  const Bytes plate = test_plate(4, 4);
  const PdfPage page{"K", plate, 4, 4};
  // Every refused resolution is checked both with and without marks.
  for (float dpi : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                    1e-38f}) {
    for (bool marks : {false, true}) {
      const auto file = pdf(std::span(&page, 1), marks, "t", dpi);
      ASSERT_FALSE(file.ok());
      EXPECT_EQ(file.error(), "résolution invalide");
    }
  }
}

TEST(Pdf, CaptionsReadBackWithTheirDegreeSignsAndAccents) {
  const Bytes plate = test_plate(600, 300);
  const std::string caption = "Écran - Rouge cœur - 45° - 60 lpi - 300 dpi - 5.1x2.5 cm";
  const PdfPage page{caption, plate, 600, 300};
  const auto file = pdf(std::span(&page, 1), true, "t", 300.0f);
  ASSERT_TRUE(file.ok());
  const std::string path = quorvane_test::write_temp("output_test_caption.pdf", *file);
  const std::string text_path = ::testing::TempDir() + "output_test_caption.txt";
  // run_tool gives no value when the tool cannot be run, and the test is then skipped instead of
  // failed.
  const auto ran = quorvane_test::run_tool({"pdftotext", path, text_path});
  if (!ran) GTEST_SKIP() << "pdftotext is not installed";
  ASSERT_EQ(*ran, 0);
  std::ifstream in(text_path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Finding the caption unchanged in UTF-8 shows that the accent, the ligature and the degree sign
  // all map back from their WinAnsi codes.
  EXPECT_NE(text.find(caption), std::string::npos) << text;
}

TEST(Pdf, IndependentReadersAcceptTheFile) {
  const Bytes a = test_plate(300, 200), b = test_plate(120, 90);
  const PdfPage pages[] = {{"photo - C - 15° - 10 lpi - 300 dpi", a, 300, 200}, {"photo - M", b, 120, 90}};
  const auto file = pdf(pages, true, "photo (1)", 300.0f);
  ASSERT_TRUE(file.ok());
  const std::string path = quorvane_test::write_temp("output_test_plates.pdf", *file);
  const auto qpdf = quorvane_test::run_tool({"qpdf", "--check", path});
  const auto info = quorvane_test::run_tool({"pdfinfo", path});
  // Skipped only when both readers are missing. Each reader that is present must exit with status
  // 0.
  if (!qpdf && !info) GTEST_SKIP() << "neither qpdf nor pdfinfo is installed";
  if (qpdf) {
    EXPECT_EQ(*qpdf, 0);
  }
  if (info) {
    EXPECT_EQ(*info, 0);
  }
}

}  // namespace
}  // namespace quorvane_core::output
