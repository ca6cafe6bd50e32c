#pragma once
// The program's typefaces, baked into the GUI toolkit's font atlas at every size the
// interface draws text at, and a text helper that draws with extra letter spacing.
// The toolkit holds one size per font, so each (family, size) pair is its own font;
// the atlas is baked at the display's pixels per point and baked again when that changes.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quorvane::shell {

// The named families: "inter" (proportional), "spacemono" (monospace), "mono-bold"
// (bold monospace, then regular), "serif" and "serif-italic" (then Inter). DejaVu Sans
// is merged behind each for the symbols the faces lack.
enum class Family : std::size_t { proportional, mono, mono_bold, serif, serif_italic };
inline constexpr std::size_t family_count = 5;

// Size in points of text drawn without a size of its own.
inline constexpr float body_text_pt = 12.5f;

// The sizes baked for each family, in points, ascending.
std::span<const float> baked_sizes(Family family);

// The code points baked: Latin-1, Latin Extended-A, General Punctuation, Arrows,
// Mathematical Operators, Geometric Shapes, Miscellaneous Symbols (pairs of first and
// last, zero-terminated as the toolkit wants them).
std::span<const ImWchar> glyph_ranges();

// The fonts of one bake, owned by the atlas they were added to.
class FontSet {
 public:
  // The font of `family` baked at the size nearest to `size_pt`.
  ImFont* font(Family family, float size_pt) const;
  // The font of text without a size of its own.
  ImFont* body() const { return font(Family::proportional, body_text_pt); }
  float pixels_per_point() const { return pixels_per_point_; }

 private:
  friend FontSet install_fonts(ImGuiIO& io, float pixels_per_point);
  struct Baked {
    float size_pt;
    ImFont* font;
  };
  std::array<std::vector<Baked>, family_count> fonts_;
  float pixels_per_point_ = 1.0f;
};

// Clears `io.Fonts`, adds every family at every baked size (rasterised at size x
// `pixels_per_point` pixels, drawn at `1 / pixels_per_point` so sizes stay in points),
// builds the atlas and makes body text the default font. The renderer's font texture
// must be made again afterwards. `pixels_per_point` below 0.25 counts as 1.
FontSet install_fonts(ImGuiIO& io, float pixels_per_point);

// Width in points of `text` set in `font` at `size_pt`, with `spacing` extra points
// between consecutive glyphs (none after the last).
float spaced_text_width(const ImFont& font, float size_pt, std::string_view text, float spacing);

// Draws `text` glyph by glyph from `pos` (top left), `spacing` extra points after each
// glyph but the last. Returns the width drawn, as `spaced_text_width`.
float draw_spaced_text(ImDrawList& list, const ImFont& font, float size_pt, ImVec2 pos, ImU32 colour,
                       std::string_view text, float spacing);

}  // namespace quorvane::shell
