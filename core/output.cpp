/*
 * Lays out, rasterises and writes the print marks that frame a plate: four registration targets (a
 * ring plus crosshair) in the margin corners, eight crop marks off the plate corners, and a
 * caption below the plate. marks_geometry computes one MarksGeometry from the plate size and dpi.
 * svg_marks, compose_with_marks (through draw_marks and the built-in 5 x 7 font) and pdf (through
 * append_marks_content) each render that same layout in their own form. PdfFile numbers objects in
 * the order pdf hands them over, so the object numbers pdf computes for references must follow
 * that call order. The number formatters at the end are shared with other writers.
 */
#include "core/output.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/codec.h"
#include "core/fatal.h"
#include "core/saturate.h"
#include "core/unicode.h"

namespace quorvane_core::output {
namespace {

// The 5 x 7 caption font: per row, bit 4 is the leftmost column; row 0 is the top.
struct Glyph {
  char32_t c;
  std::uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {U'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {U'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {U')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {U'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {U',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {U'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {U'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {U'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {U'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {U'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {U'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {U'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {U'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {U'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {U'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {U'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {U'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {U'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {U':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {U'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {U'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {U'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {U'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}}, {U'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {U'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {U'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {U'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {U'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {U'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {U'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {U'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {U'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {U'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {U'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {U'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {U'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {U'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {U'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {U'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {U'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {U'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {U'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {U'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {U'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {U'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}}, {U'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {U'°', {0x0C, 0x12, 0x12, 0x0C, 0x00, 0x00, 0x00}}, {U'×', {0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00}},
};

// The glyph drawn for `c`, or nothing (a blank advance). Lower-case ASCII
// letters use their capitals; capital A and E with accents drop the accent.
const Glyph* glyph_of(char32_t c) {
  // Only ASCII letters are folded. A lower-case accented letter such as "é" is neither in 'a'..'z'
  // nor in the lists below, so it finds no glyph and leaves a blank advance.
  if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  if (c == U'À' || c == U'Â') c = U'A';
  if (c == U'È' || c == U'É' || c == U'Ê') c = U'E';
  for (const Glyph& g : kFont) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// A float pixel bound turned into an index in [0, limit].
std::size_t to_index(float v, std::size_t limit) {
  // Negative and NaN inputs become 0 through fmax, and the result is capped at limit so it can
  // serve as an exclusive end. Example: -3.5 gives 0, and 120.0 with limit 100 gives 100.
  return std::min(sat_cast<std::size_t>(std::fmax(v, 0.0f)), limit);
}

// Inks (sets to 0) rows y0..y1-1 over columns x0..x1-1. Callers keep x1 <= cw and y1 within the
// canvas; an empty span in either direction draws nothing.
void fill_box(std::vector<std::uint8_t>& canvas, std::size_t cw, std::size_t x0, std::size_t x1, std::size_t y0,
              std::size_t y1) {
  if (x0 >= x1) return;
  for (std::size_t y = y0; y < y1; ++y) std::memset(canvas.data() + y * cw + x0, 0, x1 - x0);
}

// Every mark line from marks_geometry is horizontal or vertical, so filling its bounding box
// widened by half the stroke draws it exactly. Example: a line from x 10 to 20 at y 5 with stroke
// 2 fills columns 9..20 and rows 4..5.
void draw_marks(std::vector<std::uint8_t>& canvas, const MarksGeometry& m) {
  const std::size_t cw = m.canvas_w, ch = m.canvas_h;
  const float s = m.stroke / 2.0f;
  for (const MarkLine& l : m.lines) {
    fill_box(canvas, cw, to_index(std::floor(std::fmin(l.x1, l.x2) - s), cw),
             to_index(std::ceil(std::fmax(l.x1, l.x2) + s), cw), to_index(std::floor(std::fmin(l.y1, l.y2) - s), ch),
             to_index(std::ceil(std::fmax(l.y1, l.y2) + s), ch));
  }
  // A pixel is inked when its centre lies within h of the ring's radius. The 0.5 floor keeps a
  // ring about one pixel wide even when the stroke is thinner than 1.
  const float h = std::fmax(s, 0.5f);
  for (const MarkCircle& c : m.circles) {
    const std::size_t i0 = to_index(std::floor(c.cx - c.r - s), cw), i1 = to_index(std::ceil(c.cx + c.r + s), cw);
    const std::size_t j0 = to_index(std::floor(c.cy - c.r - s), ch), j1 = to_index(std::ceil(c.cy + c.r + s), ch);
    for (std::size_t j = j0; j < j1; ++j) {
      // The +0.5 measures from the pixel centre rather than its corner.
      const float dy = static_cast<float>(j) + 0.5f - c.cy;
      for (std::size_t i = i0; i < i1; ++i) {
        const float dx = static_cast<float>(i) + 0.5f - c.cx;
        if (std::fabs(std::sqrt(dy * dy + dx * dx) - c.r) <= h) canvas[j * cw + i] = 0;
      }
    }
  }
  if (m.label.empty()) return;
  // The caption keeps between the two crop marks under the plate, as clear of the
  // right one as it starts from the left one: this font advances 0.75 em where the
  // layout reckons 0.62, so a caption whose size the plate's width bounds is drawn
  // smaller rather than over the right mark.
  const float clearance = m.label_x - m.lines[13].x1;
  const float room = m.lines[15].x1 - clearance - m.label_x;
  // The max keeps the divisor below nonzero.
  const float n = static_cast<float>(std::max<std::size_t>(unicode::code_point_count(m.label), 1));
  // g is the font's pixel scale: a glyph is 7 g tall in a cell 6 g wide, and 8 g equals the font
  // size when the size bounds it. Example: font size 14, W 200, stroke 4 and K 18 give room 156;
  // with 20 characters, floor(7.8) / 6 = 1.1667, so g is 1.1667 rather than 1.75.
  const float g = std::fmax(std::fmin(m.font_size * 0.125f, std::floor(room / n) / 6.0f), 1.0f);
  // Each dot is a ceil(g)-pixel square placed at offsets of r·g and c·g, so at fractional scales
  // neighbouring dots overlap instead of leaving gaps. In the example, block is 2 and advance is
  // 7.
  const std::size_t block = sat_cast<std::size_t>(std::ceil(g));
  const std::size_t advance = sat_cast<std::size_t>(std::round(6.0f * g));
  std::size_t x = sat_cast<std::size_t>(m.label_x);
  // The glyph's seven rows sit above the baseline, and the top is clamped at 0. Rows or columns
  // past the canvas edge are clipped by the min with ch or cw and by fill_box's empty-span check.
  const std::size_t top = sat_cast<std::size_t>(std::fmax(m.label_y - 7.0f * g, 0.0f));
  for (std::size_t pos = 0; pos < m.label.size();) {
    // A character without a glyph still advances, as a space would.
    if (const Glyph* glyph = glyph_of(unicode::next_code_point(m.label, pos))) {
      for (int r = 0; r < 7; ++r) {
        const std::size_t y0 = top + sat_cast<std::size_t>(static_cast<float>(r) * g);
        const std::size_t y1 = std::min(y0 + block, ch);
        for (int c = 0; c < 5; ++c) {
          if (!((glyph->rows[r] >> (4 - c)) & 1)) continue;
          const std::size_t x0 = x + sat_cast<std::size_t>(static_cast<float>(c) * g);
          fill_box(canvas, cw, x0, std::min(x0 + block, cw), y0, y1);
        }
      }
    }
    x += advance;
    if (x >= cw) break;  // the rest of the caption would lie beyond the canvas
  }
}

// Emits ` name="v"` with its leading space, v in the shortest round-trip form.
void append_attr(std::string& out, const char* name, float v) {
  out += ' ';
  out += name;
  out += "=\"";
  append_shortest(out, v);
  out += '"';
}

// The page image packed to 1 bit per pixel, rows padded to whole bytes, a set
// bit for paper: the plate at (ox, oy) on a white canvas of cw x ch.
std::vector<std::uint8_t> pack_page(std::span<const std::uint8_t> plate, std::size_t w, std::size_t h,
                                    std::size_t cw, std::size_t ch, std::size_t ox, std::size_t oy) {
  // Rows take whole bytes, with the leftmost pixel in the high bit: pixel x = 10 is bit 0x20 of
  // byte 1. A set bit means paper, which reads as white in the 1-bit DeviceGray image that pdf
  // writes. Plate bytes of 128 and more count as paper, and everything outside the plate is paper.
  const std::size_t stride = (cw + 7) / 8;
  std::vector<std::uint8_t> packed(stride * ch, 0);
  for (std::size_t y = 0; y < ch; ++y) {
    std::uint8_t* dst = packed.data() + y * stride;
    // Testing y >= oy first keeps y - oy from wrapping around; the same order guards x - ox below.
    // The caller must supply h full rows of w bytes.
    const bool plate_row = y >= oy && y - oy < h;
    const std::uint8_t* src = plate_row ? plate.data() + (y - oy) * w : nullptr;
    for (std::size_t x = 0; x < cw; ++x) {
      const bool paper = !plate_row || x < ox || x - ox >= w || src[x - ox] >= 128;
      if (paper) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
  }
  return packed;
}

// The trailing space separates this PDF operand from the next token.
void append_num(std::string& out, float v, int decimals) {
  append_fixed(out, v, decimals);
  out += ' ';
}

// The PDF body as it is written: objects in number order, each offset recorded.
class PdfFile {
 public:
  PdfFile() {
    // The second line is a comment of bytes above 127, the usual hint to readers that the file
    // carries binary data.
    static constexpr char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    append(kHeader);
  }

  void text_object(const std::string& text) {
    begin();
    append(text);
    end();
  }

  // header must already end with the stream keyword and its line feed; the raw bytes follow it
  // unchanged.
  void stream_object(const std::string& header, std::span<const std::uint8_t> data) {
    begin();
    append(header);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    append("\nendstream");
    end();
  }

  std::size_t count() const { return offsets_.size(); }

  // Consumes the writer. The cross-reference table lists entry 0 as the head of the free list,
  // then one 20-byte entry per object in number order, so Size is the object count plus one.
  // startxref gives the byte offset where "xref" begins. Example: an object at offset 15 is listed
  // as "0000000015 00000 n".
  std::vector<std::uint8_t> finish(std::size_t root, std::size_t info) && {
    const std::size_t xref = bytes_.size();
    std::string tail = "xref\n0 ";
    tail += std::to_string(offsets_.size() + 1);
    tail += "\n0000000000 65535 f \n";
    for (std::size_t off : offsets_) {
      // Offsets take ten digits, zero-padded.
      const std::string digits = std::to_string(off);
      tail.append(digits.size() < 10 ? 10 - digits.size() : 0, '0');
      tail += digits;
      tail += " 00000 n \n";
    }
    tail += "trailer\n<< /Size ";
    tail += std::to_string(offsets_.size() + 1);
    tail += " /Root ";
    tail += std::to_string(root);
    tail += " 0 R /Info ";
    tail += std::to_string(info);
    tail += " 0 R >>\nstartxref\n";
    tail += std::to_string(xref);
    tail += "\n%%EOF\n";
    append(tail);
    return std::move(bytes_);
  }

 private:
  // The offset is recorded before the "N 0 obj" line because the cross-reference table points at
  // that line. Numbering from the size after push_back makes the first object 1.
  void begin() {
    offsets_.push_back(bytes_.size());
    append(std::to_string(offsets_.size()) + " 0 obj\n");
  }
  void end() { append("\nendobj\n"); }
  void append(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }

  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> offsets_;
};

// The code of a character beyond ASCII in the WinAnsi encoding of the standard
// fonts: Latin-1 from U+00A0 on, and the typographic characters at 0x80 to 0x9F.
std::optional<std::uint8_t> winansi_code(char32_t c) {
  // Code points U+00A0..U+00FF keep their value as the WinAnsi code. U+0080..U+009F and the
  // controls fall in neither this range nor the table below.
  if (c >= 0xA0 && c <= 0xFF) return static_cast<std::uint8_t>(c);
  static constexpr std::pair<char32_t, std::uint8_t> kHigh[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
      {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
      {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
  // A character in neither the range nor the table gives nothing, which pdf_literal writes as "?".
  for (const auto& [u, code] : kHigh) {
    if (u == c) return code;
  }
  return std::nullopt;
}

// A PDF literal string: parentheses and backslashes escaped, printable ASCII as
// itself, other characters as the octal escape of their code in the font's
// encoding (which keeps the content stream plain text), else "?".
template <class Encode>
std::string pdf_literal(std::string_view text, Encode encode) {
  // Characters are read as code points, so a multi-byte UTF-8 character is one item. Example: "é"
  // (U+00E9, code 233) is written as \351, since 233 >> 6 = 3, (233 >> 3) & 7 = 5 and 233 & 7 = 1.
  std::string out = "(";
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::next_code_point(text, pos);
    // Only the backslash is added here; the character itself then goes out as printable ASCII in
    // the next branch.
    if (c == U'(' || c == U')' || c == U'\\') out += '\\';
    if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (const std::optional<std::uint8_t> code = encode(c)) {
      out += '\\';
      out += static_cast<char>('0' + (*code >> 6));
      out += static_cast<char>('0' + ((*code >> 3) & 7));
      out += static_cast<char>('0' + (*code & 7));
    } else {
      // Control characters such as a line feed also end up here, because neither encoder in this
      // file returns a code for them.
      out += '?';
    }
  }
  out += ')';
  return out;
}

// An indirect reference; every object here has generation 0.
std::string ref(std::size_t n) { return std::to_string(n) + " 0 R"; }

// The drawing commands of the marks over a page of height hc pixels, w points per pixel.
void append_marks_content(std::string& c, const MarksGeometry& m, float w, float hc) {
  // PDF user space has its origin at the bottom left with y up, so each y becomes hc - y before
  // scaling. At 300 dpi, w is 0.24, so a 4-pixel stroke is 0.96 points. "w 0 G 0 g" sets the line
  // width and black for both stroke and fill.
  append_num(c, w * m.stroke, 3);
  c += "w 0 G 0 g\n";
  for (const MarkLine& l : m.lines) {
    append_num(c, w * l.x1, 2);
    append_num(c, w * (hc - l.y1), 2);
    c += "m ";
    append_num(c, w * l.x2, 2);
    append_num(c, w * (hc - l.y2), 2);
    c += "l S\n";
  }
  // Each quarter of the circle is a cubic Bézier whose control points lie kappa·r along the
  // tangents, the usual approximation of a circular arc.
  constexpr float kappa = 0.5523f;
  for (const MarkCircle& ci : m.circles) {
    const float x = w * ci.cx, y = w * (hc - ci.cy), r = w * ci.r, k = r * kappa;
    // The array holds two numbers for the start point at the circle's right, then four curves of
    // three points each, running counterclockwise in PDF space: 2 + 4 × 6 = 26.
    const float arcs[26] = {x + r, y,                                                       //
                            x + r, y + k, x + k, y + r, x,     y + r,                       //
                            x - k, y + r, x - r, y + k, x - r, y,                           //
                            x - r, y - k, x - k, y - r, x,     y - r,                       //
                            x + k, y - r, x + r, y - k, x + r, y};
    for (int i = 0; i < 26; ++i) {
      append_num(c, arcs[i], 2);
      // "m" follows the start point, and "c" follows indices 7, 13, 19 and 25, the last of each
      // curve's six numbers.
      if (i == 1) c += "m ";
      if (i > 1 && (i - 1) % 6 == 0) c += "c ";
    }
    c += "S\n";
  }
  if (!m.label.empty()) {
    // Inside BT the text matrix starts as identity, so Td moves to the caption's baseline start in
    // page coordinates. Size and position are converted to points like the marks.
    c += "BT /F1 ";
    append_num(c, w * m.font_size, 2);
    c += "Tf ";
    append_num(c, w * m.label_x, 2);
    append_num(c, w * (hc - m.label_y), 2);
    c += "Td ";
    c += pdf_winansi_text(m.label);
    c += " Tj ET\n";
  }
}

}  // namespace

void append_fixed(std::string& out, float v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec == std::errc{}) {
    out.append(buf, r.ptr);
    return;
  }
  // Only values near the float range need more room than the buffer.
  std::string big(128, '\0');
  const auto r2 = std::to_chars(big.data(), big.data() + big.size(), v, std::chars_format::fixed, decimals);
  out.append(big.data(), r2.ptr);
}

// Fixed format without a precision gives the shortest digits that read back as the same float:
// 0.1f gives "0.1" and 4.0f gives "4".
void append_shortest(std::string& out, float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

std::string short_decimal(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0.0f ? "-inf" : "inf";
  // Both +0.0 and -0.0 compare equal to 0.0f, so neither shows a sign.
  if (v == 0.0f) return "0";
  // Room for the longest fixed forms: a whole value near the float maximum (39 digits)
  // and the smallest subnormal to 6 significant digits (50 decimals).
  char buf[96];
  if (std::trunc(v) == v) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
  }
  // The decimal exponent after rounding to FLT_DIG digits (9.9999996 rounds to 1.00000e+01),
  // which tells how many decimals carry those digits in fixed form.
  char sci[32];
  // Traced for 93.979996: scientific form with FLT_DIG - 1 = 5 decimals gives "9.39800e+01", so
  // the exponent is 1. Fixed form then keeps 5 - 1 = 4 decimals, "93.9800", which is trimmed to
  // "93.98". For 0.1f the exponent is -1, giving 6 decimals, "0.100000", then "0.1".
  const auto s = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, FLT_DIG - 1);
  const char* e = std::find(sci, s.ptr, 'e') + 1;
  // from_chars does not accept a leading '+', so it is skipped; a '-' stays for from_chars to
  // read.
  if (e < s.ptr && *e == '+') ++e;
  int exponent = 0;
  std::from_chars(e, s.ptr, exponent);
  // For an exponent of 6 or more, no decimals remain and fixed form rounds to a whole number:
  // 1234567.5 reads "1234568".
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::max(FLT_DIG - 1 - exponent, 0));
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  // Trailing zeros are trimmed only after a decimal point, so the zeros of a whole number such as
  // "1234560" stay.
  if (text.find('.') != std::string_view::npos) {
    while (text.ends_with('0')) text.remove_suffix(1);
    if (text.ends_with('.')) text.remove_suffix(1);
  }
  return std::string(text);
}

Result<MarksGeometry> marks_geometry(std::size_t width, std::size_t height, std::string_view label, float dpi) {
  if (auto ok = codec::check_dpi(dpi); !ok) return Error{ok.error()};
  MarksGeometry g;
  // The margin is 0.4 inch in pixels, 120 at 300 dpi. The target centres sit mid-margin (t = 60
  // there) at the four canvas corners.
  const std::size_t margin = sat_cast<std::size_t>(std::round(0.4f * dpi));
  const float m = static_cast<float>(margin);
  const float t = m / 2.0f;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  g.canvas_w = width + 2 * margin;
  g.canvas_h = height + 2 * margin;
  g.offset_x = g.offset_y = margin;

  // At 300 dpi the rings have radius 27 and the crosshair arms reach 45 pixels on each side of the
  // centre.
  const float r = 0.09f * dpi, a = 0.15f * dpi;
  const std::array<std::pair<float, float>, 4> centres = {
      {{t, t}, {W + m + t, t}, {t, H + m + t}, {W + m + t, H + m + t}}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [cx, cy] = centres[i];
    g.circles[i] = {cx, cy, r};
    g.lines[2 * i] = {cx - a, cy, cx + a, cy};
    g.lines[2 * i + 1] = {cx, cy - a, cx, cy + a};
  }
  // K is the gap between a plate corner and its crop mark, and E is the mark's far end: 18 and 84
  // at 300 dpi. Each corner gets a horizontal mark continuing the plate edge and a vertical one
  // continuing its side, in the order top left, top right, bottom left, bottom right. draw_marks
  // relies on 13 and 15 being the vertical marks under the bottom corners. Example: lines[8] runs
  // from x 102 to 36 at y 120.
  const float K = std::round(0.06f * dpi);
  const float E = 0.22f * dpi + K;
  g.lines[8] = {m - K, m, m - E, m};
  g.lines[9] = {m, m - K, m, m - E};
  g.lines[10] = {W + m + K, m, W + m + E, m};
  g.lines[11] = {W + m, m - K, W + m, m - E};
  g.lines[12] = {m - K, H + m, m - E, H + m};
  g.lines[13] = {m, H + m + K, m, H + m + E};
  g.lines[14] = {W + m + K, H + m, W + m + E, H + m};
  g.lines[15] = {W + m, H + m + K, W + m, H + m + E};

  // This gives 4 pixels at 300 dpi and 1 at 72 dpi.
  g.stroke = std::fmax(std::round(dpi / 85.0f), 1.0f);
  const float n = static_cast<float>(std::max<std::size_t>(unicode::code_point_count(label), 1));
  // The size is 0.11 inch, reduced so that n characters at the layout's 0.62 em span at most 90%
  // of the plate width, and never below 6. Example: at 300 dpi with W 200 and 20 characters, 0.9 ×
  // 200 / 12.4 = 14.5, so the size is 14 instead of 33.
  g.font_size = std::fmax(std::fmin(std::round(0.11f * dpi), std::floor(0.9f * W / (0.62f * n))), 6.0f);
  g.label = std::string(label);
  // The caption starts right of the crop mark running down from the plate's left
  // edge, clear of it by its stroke and the crop gap.
  g.label_x = m + g.stroke + K;
  // The baseline is one font size below the crop gap under the plate.
  g.label_y = H + m + K + g.font_size;
  return g;
}

std::string MarksGeometry::svg_marks() const {
  // The group carries fill, stroke and stroke width for every line and circle inside it.
  std::string out = "<g fill=\"none\" stroke=\"#000\"";
  append_attr(out, "stroke-width", stroke);
  out += '>';
  for (const MarkLine& l : lines) {
    out += "<line";
    append_attr(out, "x1", l.x1);
    append_attr(out, "y1", l.y1);
    append_attr(out, "x2", l.x2);
    append_attr(out, "y2", l.y2);
    out += "/>";
  }
  for (const MarkCircle& c : circles) {
    out += "<circle";
    append_attr(out, "cx", c.cx);
    append_attr(out, "cy", c.cy);
    append_attr(out, "r", c.r);
    out += "/>";
  }
  out += "</g>";
  if (!label.empty()) {
    out += "<text";
    append_attr(out, "x", label_x);
    append_attr(out, "y", label_y);
    out += " font-family=\"monospace\"";
    append_attr(out, "font-size", font_size);
    out += " fill=\"#000\">";
    // The label goes out one code point at a time through xml_escape; quotes need no escaping
    // inside element text.
    for (std::size_t pos = 0; pos < label.size();) out += xml_escape(unicode::next_code_point(label, pos));
    out += "</text>";
  }
  return out;
}

std::string xml_escape(char32_t c) {
  switch (c) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    default: break;
  }
  // The allowed set is the Char production of XML 1.0: surrogates, U+FFFE, U+FFFF and the controls
  // other than tab, line feed and carriage return are refused.
  const bool allowed = c == U'\t' || c == U'\n' || c == U'\r' || (c >= 0x20 && c < 0xD800) ||
                       (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
  std::string out;
  unicode::append_utf8(out, allowed ? c : char32_t{0xFFFD});
  return out;
}

std::vector<std::uint8_t> compose_with_marks(std::span<const std::uint8_t> plate, std::size_t width,
                                             std::size_t height, const MarksGeometry& marks, bool draw) {
  const std::size_t cw = marks.canvas_w, ch = marks.canvas_h;
  // The canvas starts as paper, so the margin stays white.
  std::vector<std::uint8_t> canvas(cw * ch, 255);
  // A plate larger than its canvas or a short buffer is a caller's mistake: copy what fits.
  const std::size_t cols = marks.offset_x < cw ? std::min(width, cw - marks.offset_x) : 0;
  const std::size_t rows =
      std::min({height, marks.offset_y < ch ? ch - marks.offset_y : 0, width ? plate.size() / width : 0});
  for (std::size_t y = 0; y < rows && cols != 0; ++y) {
    std::memcpy(canvas.data() + (marks.offset_y + y) * cw + marks.offset_x, plate.data() + y * width, cols);
  }
  // The marks are inked after the plate, so they win wherever they overlap it.
  if (draw) draw_marks(canvas, marks);
  return canvas;
}

std::string pdf_text(std::string_view text) {
  // This encoder never returns a code, so every character outside printable ASCII becomes "?".
  return pdf_literal(text, [](char32_t) { return std::optional<std::uint8_t>(); });
}

std::string pdf_winansi_text(std::string_view text) { return pdf_literal(text, winansi_code); }

Result<std::vector<std::uint8_t>> pdf(std::span<const PdfPage> pages, bool marks, std::string_view title, float dpi) {
  if (auto ok = codec::check_dpi(dpi); !ok) return Error{ok.error()};
  const std::size_t n = pages.size();
  // Object numbers are assigned as follows. Object 1 is the font. Page k gets 2 + 3k for its
  // image, 3 + 3k for its content and 4 + 3k for the page. Then come 3n + 2 for the page tree, 3n
  // + 3 for the catalog and 3n + 4 for the info. With one page: 1 font, 2 to 4 the page, 5 tree, 6
  // catalog, 7 info. The object calls below must keep this order.
  const std::size_t tree = 3 * n + 2;
  // Points per pixel: 0.24 at 300 dpi.
  const float w = 72.0f / dpi;
  PdfFile file;
  file.text_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string kids;
  for (std::size_t k = 0; k < n; ++k) {
    const PdfPage& page = pages[k];
    // A buffer shorter than h rows of w bytes stops here, since pack_page reads h full rows.
    if (page.w != 0 && page.data.size() / page.w < page.h) fatal("données PNG");
    std::optional<MarksGeometry> geometry;
    if (marks) {
      auto g = marks_geometry(page.w, page.h, page.label, dpi);
      if (!g) return Error{g.error()};
      geometry = std::move(*g);
    }
    const std::size_t cw = geometry ? geometry->canvas_w : page.w;
    const std::size_t ch = geometry ? geometry->canvas_h : page.h;
    const std::size_t ox = geometry ? geometry->offset_x : 0;
    const std::size_t oy = geometry ? geometry->offset_y : 0;
    // The packed image lives only until it is compressed.
    const std::vector<std::uint8_t> compressed = codec::zlib(pack_page(page.data, page.w, page.h, cw, ch, ox, oy));

    const std::size_t image = 2 + 3 * k;
    std::string header = "<< /Type /XObject /Subtype /Image /Width ";
    header += std::to_string(cw);
    header += " /Height ";
    header += std::to_string(ch);
    header += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode /Length ";
    header += std::to_string(compressed.size());
    header += " >>\nstream\n";
    file.stream_object(header, compressed);

    // Page size in points: a 1240-pixel canvas at 300 dpi is 297.6 points.
    const float wpt = static_cast<float>(cw) / dpi * 72.0f;
    const float hpt = static_cast<float>(ch) / dpi * 72.0f;
    // An image is drawn into the unit square, so cm scales it to the page. q and Q restore the
    // unscaled state before the marks are drawn. The XObject name uses the image's object number.
    std::string content = "q ";
    append_num(content, wpt, 3);
    content += "0 0 ";
    append_num(content, hpt, 3);
    content += "0 0 cm /Im";
    content += std::to_string(image);
    content += " Do Q\n";
    if (geometry) append_marks_content(content, *geometry, w, static_cast<float>(ch));
    // Length counts the content bytes exactly; the content already ends with a line feed before
    // "endstream".
    std::string stream = "<< /Length ";
    stream += std::to_string(content.size());
    stream += " >>\nstream\n";
    stream += content;
    stream += "endstream";
    file.text_object(stream);

    std::string page_obj = "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 ";
    append_num(page_obj, wpt, 3);
    append_fixed(page_obj, hpt, 3);
    page_obj += "] /Resources << /XObject << /Im";
    page_obj += std::to_string(image);
    // The font resource names object 1 on every page, whether or not marks are drawn.
    page_obj += ' ' + ref(image) + " >> /Font << /F1 " + ref(1) + " >> >> /Contents " + ref(image + 1) + " >>";
    file.text_object(page_obj);
    if (k != 0) kids += ' ';
    kids += ref(image + 2);
  }
  std::string pages_obj = "<< /Type /Pages /Kids [" + kids + "] /Count ";
  pages_obj += std::to_string(n);
  pages_obj += " >>";
  file.text_object(pages_obj);
  file.text_object("<< /Type /Catalog /Pages " + ref(tree) + " >>");
  file.text_object("<< /Producer (Quorvane) /Title " + pdf_text(title) + " >>");
  // The catalog and info are written right after the tree, so they are tree + 1 and tree + 2.
  return std::move(file).finish(tree + 1, tree + 2);
}

}  // namespace quorvane_core::output
