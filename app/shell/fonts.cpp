#include "app/shell/fonts.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/font_files.h"
#include "core/fatal.h"
#include "core/unicode.h"

namespace quorvane::shell {
namespace {

constexpr float proportional_sizes[] = {9.0f, 9.5f, 10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 14.0f};
constexpr float mono_sizes[] = {8.5f, 9.0f, 9.5f, 10.0f, 10.5f, 11.0f, 12.0f, 13.0f, 14.0f};
constexpr float mono_bold_sizes[] = {10.0f, 11.0f, 12.0f};
constexpr float serif_sizes[] = {26.0f};
constexpr float serif_italic_sizes[] = {15.0f, 17.0f};

constexpr ImWchar ranges[] = {
    0x0020, 0x00FF,  // Latin-1
    0x0100, 0x017F,  // Latin Extended-A
    0x03C3, 0x03C3,  // σ, of the blue-noise fineness
    0x2000, 0x206F,  // General Punctuation
    0x2190, 0x21FF,  // Arrows
    0x2200, 0x22FF,  // Mathematical Operators
    0x25A0, 0x25FF,  // Geometric Shapes
    0x2600, 0x26FF,  // Miscellaneous Symbols
    0,
};

// Each face is its Latin and Latin Extended subset files, merged.
struct Face {
  const char* latin;
  const char* latin_ext;
};
constexpr Face inter{"fonts/inter-latin-400-normal.ttf", "fonts/inter-latin-ext-400-normal.ttf"};
constexpr Face space_mono{"fonts/space-mono-latin-400-normal.ttf", "fonts/space-mono-latin-ext-400-normal.ttf"};
constexpr Face space_mono_bold{"fonts/space-mono-latin-700-normal.ttf", "fonts/space-mono-latin-ext-700-normal.ttf"};
constexpr Face serif{"fonts/instrument-serif-latin-400-normal.ttf", "fonts/instrument-serif-latin-ext-400-normal.ttf"};
constexpr Face serif_italic{"fonts/instrument-serif-latin-400-italic.ttf",
                            "fonts/instrument-serif-latin-ext-400-italic.ttf"};
constexpr const char* symbols = "fonts/DejaVuSans.ttf";

// The faces of a family in lookup order: a glyph comes from the first that has it.
std::vector<const Face*> faces_of(Family family) {
  switch (family) {
    case Family::Proportional: return {&inter};
    case Family::Mono: return {&space_mono};
    case Family::MonoBold: return {&space_mono_bold, &space_mono};
    case Family::Serif: return {&serif, &inter};
    case Family::SerifItalic: return {&serif_italic, &inter};
  }
  return {&inter};
}

// Adds the face in `path` with an em of `em_px` pixels. Returns its ascent plus descent
// per em.
float add_file(ImFontAtlas& atlas, const char* path, float em_px, bool merge) {
  const auto bytes = font_files::find(path);
  if (!bytes) quorvane_core::fatal("police", path);
  const float k = height_per_em(*bytes);
  ImFontConfig config;
  // The bytes are the program's own, read-only and never freed.
  config.FontDataOwnedByAtlas = false;
  config.MergeMode = merge;
  // Glyphs start on whole pixels, so stems fall where they are rasterised; horizontal
  // oversampling would only soften them then.
  config.OversampleH = 1;
  config.OversampleV = 1;
  config.PixelSnapH = true;
  // The stems of these faces are thinner than a pixel at the interface's sizes (0.8 px
  // for 10 pt monospace), so plain coverage never paints a pixel fully and every stroke
  // stays short of its colour; strengthening the coverage by a fifth, as stem darkening
  // does in other renderers, lets strokes reach it.
  config.RasterizerMultiply = 1.2f;
  std::snprintf(config.Name, sizeof config.Name, "%s %.1fpx", path + 6, em_px);
  atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes->data()), static_cast<int>(bytes->size()), em_px * k,
                             &config, ranges);
  return k;
}

// Adds `family` with an em of `em_px` pixels: its faces, then the symbols, merged into
// the first, all at the same em. Returns the font and its first face's height per em.
std::pair<ImFont*, float> add_family(ImFontAtlas& atlas, Family family, float em_px) {
  bool merge = false;
  ImFont* font = nullptr;
  float k = 1.0f;
  for (const Face* face : faces_of(family)) {
    for (const char* file : {face->latin, face->latin_ext}) {
      const float face_k = add_file(atlas, file, em_px, merge);
      if (!merge) {
        font = atlas.Fonts.back();
        k = face_k;
      }
      merge = true;
    }
  }
  add_file(atlas, symbols, em_px, true);
  return {font, k};
}

}  // namespace

std::span<const float> baked_sizes(Family family) {
  switch (family) {
    case Family::Proportional: return proportional_sizes;
    case Family::Mono: return mono_sizes;
    case Family::MonoBold: return mono_bold_sizes;
    case Family::Serif: return serif_sizes;
    case Family::SerifItalic: return serif_italic_sizes;
  }
  return proportional_sizes;
}

std::span<const ImWchar> glyph_ranges() { return ranges; }

float height_per_em(std::span<const std::uint8_t> bytes) {
  stbtt_fontinfo info{};
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (offset < 0 || stbtt_InitFont(&info, bytes.data(), offset) == 0) return 1.0f;
  const float per_em = stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
  const float per_height = stbtt_ScaleForPixelHeight(&info, 1.0f);
  const float k = per_em / per_height;
  return std::isfinite(k) && k > 0.0f ? k : 1.0f;
}

SizedFont FontSet::sized(Family family, float em_pt) const {
  const auto& baked = fonts_[static_cast<std::size_t>(family)];
  if (baked.empty()) return {};
  const Baked* best = &baked.front();
  for (const Baked& b : baked)
    if (std::fabs(b.em_pt - em_pt) < std::fabs(best->em_pt - em_pt)) best = &b;
  return {best->font, em_pt * best->height_per_em};
}

FontSet install_fonts(ImGuiIO& io, float pixels_per_point) {
  const float ppp = std::isfinite(pixels_per_point) && pixels_per_point >= 0.25f ? pixels_per_point : 1.0f;
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  // Many small fonts: a wide texture keeps the atlas square-ish.
  atlas.TexDesiredWidth = 4096;
  FontSet set;
  set.pixels_per_point_ = ppp;
  for (std::size_t f = 0; f < family_count; ++f) {
    const auto family = static_cast<Family>(f);
    for (const float size : baked_sizes(family)) {
      const auto [font, k] = add_family(atlas, family, size * ppp);
      set.fonts_[f].push_back({size, k, font});
    }
  }
  if (!atlas.Build()) quorvane_core::fatal("police", "atlas");
  io.FontGlobalScale = 1.0f / ppp;
  io.FontDefault = set.body();
  return set;
}

float spaced_text_width(const ImFont& font, float size, std::string_view text, float spacing) {
  const float scale = size / font.FontSize;
  float width = 0.0f;
  bool first = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = quorvane_core::unicode::next_code_point(text, pos);
    if (!first) width += spacing;
    first = false;
    width += font.GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD)) * scale;
  }
  return width;
}

float draw_spaced_text(ImDrawList& list, const ImFont& font, float size, ImVec2 pos, ImU32 colour,
                       std::string_view text, float spacing) {
  // `scale` points make one pixel of the bake: a physical pixel when drawn at the baked size.
  const float scale = size / font.FontSize;
  const auto snap = [scale](float v) { return std::round(v / scale) * scale; };
  const float x0 = pos.x;
  const float y = std::floor(pos.y / scale) * scale;
  bool first = true;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c32 = quorvane_core::unicode::next_code_point(text, at);
    const auto c = static_cast<ImWchar>(c32 <= 0xFFFF ? c32 : 0xFFFD);
    if (!first) pos.x += spacing;
    first = false;
    // Each glyph starts on a whole pixel (its offsets are whole pixels of the bake), so
    // its stems land on the pixels they were rasterised for; the spacing is kept on the
    // whole, not per glyph.
    const ImFontGlyph* glyph = font.FindGlyph(c);
    if (glyph != nullptr && glyph->Visible) {
      const float x = snap(pos.x);
      list.PrimReserve(6, 4);
      list.PrimRectUV(ImVec2(x + glyph->X0 * scale, y + glyph->Y0 * scale),
                      ImVec2(x + glyph->X1 * scale, y + glyph->Y1 * scale), ImVec2(glyph->U0, glyph->V0),
                      ImVec2(glyph->U1, glyph->V1), colour);
    }
    pos.x += font.GetCharAdvance(c) * scale;
  }
  return pos.x - x0;
}

}  // namespace quorvane::shell
