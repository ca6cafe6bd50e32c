#pragma once
// The program's typefaces, baked into the GUI toolkit's font atlas at every size the
// interface draws text at, and a text helper that draws with extra letter spacing.
// The toolkit holds one size per font, so each (family, size) pair is its own font;
// the atlas is baked at the display's pixels per point and baked again when that changes.
//
// Sizes are em sizes, as in typography: 10 pt text has an em of 10 points. The toolkit
// sizes a font by its ascent plus descent instead, which is 1.2 to 1.5 em depending on
// the face, so each face is baked at the toolkit size that gives the em, and text calls
// of the toolkit (which take its own size) are given `SizedFont::size`.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorvane::shell {

// The named families: "inter" (proportional), "spacemono" (monospace), "mono-bold"
// (bold monospace, then regular), "serif" and "serif-italic" (then Inter). DejaVu Sans
// is merged behind each for the symbols the faces lack.
enum class Family : std::size_t { Proportional, Mono, MonoBold, Serif, SerifItalic };
inline constexpr std::size_t family_count = 5;

// Size in points of text drawn without a size of its own.
inline constexpr float body_text_pt = 12.5f;

// The sizes baked for each family, in points, ascending.
std::span<const float> baked_sizes(Family family);

// The code points baked: Latin-1, Latin Extended-A, General Punctuation, Arrows,
// Mathematical Operators, Geometric Shapes, Miscellaneous Symbols (pairs of first and
// last, zero-terminated as the toolkit wants them).
std::span<const ImWchar> glyph_ranges();

// A baked font at one em size: the font, and the size to hand the toolkit's text calls
// for that em, which is also the height of a line of it (points).
struct SizedFont {
  ImFont* font = nullptr;
  float size = 0.0f;
};

// The fonts of one bake, owned by the atlas they were added to.
class FontSet {
 public:
  // The font of `family` baked at the em size nearest to `em_pt`.
  ImFont* font(Family family, float em_pt) const { return sized(family, em_pt).font; }
  // That font with the toolkit size giving an em of exactly `em_pt`.
  SizedFont sized(Family family, float em_pt) const;
  // The font of text without a size of its own.
  ImFont* body() const { return font(Family::Proportional, body_text_pt); }
  float pixels_per_point() const { return pixels_per_point_; }

 private:
  friend FontSet install_fonts(ImGuiIO& io, float pixels_per_point);
  struct Baked {
    float em_pt;
    float height_per_em;  // the face's ascent plus descent, in ems
    ImFont* font;
  };
  std::array<std::vector<Baked>, family_count> fonts_;
  float pixels_per_point_ = 1.0f;
};

// Clears `io.Fonts`, adds every family at every baked size (an em of size x
// `pixels_per_point` pixels, drawn at `1 / pixels_per_point` so sizes stay in points),
// glyphs on whole pixels horizontally, builds the atlas and makes body text the default
// font. The renderer's font texture must be made again afterwards. `pixels_per_point`
// below 0.25 counts as 1.
FontSet install_fonts(ImGuiIO& io, float pixels_per_point);

// The ascent plus descent per em of the face in the font file `bytes` (what the toolkit
// calls a font's size, in ems); 1 when the file cannot be read.
float height_per_em(std::span<const std::uint8_t> bytes);

// Width in points of `text` set in `font` at the toolkit size `size`, with `spacing`
// extra points between consecutive glyphs (none after the last).
float spaced_text_width(const ImFont& font, float size, std::string_view text, float spacing);

// Draws `text` glyph by glyph from `pos` (top left), `spacing` extra points after each
// glyph but the last, each glyph starting on a whole pixel of the font's bake. `size` is
// the toolkit size. Returns the width drawn, as `spaced_text_width`.
float draw_spaced_text(ImDrawList& list, const ImFont& font, float size, ImVec2 pos, ImU32 colour,
                       std::string_view text, float spacing);

}  // namespace quorvane::shell
