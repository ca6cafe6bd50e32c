#include "app/shell/fonts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvane::shell {
namespace {

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // tests keep no GUI memory
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  }
  void TearDown() override { ImGui::DestroyContext(ctx_); }
  ImGuiContext* ctx_ = nullptr;
};

// The toolkit's size of a font is its ascent plus descent; the sizes the program asks
// for are em sizes.
TEST_F(FontsTest, BakesEveryFamilyAtEveryEmSize) {
  const FontSet set = install_fonts(ImGui::GetIO(), 1.0f);
  for (std::size_t f = 0; f < family_count; ++f) {
    const auto family = static_cast<Family>(f);
    for (const float size : baked_sizes(family)) {
      SCOPED_TRACE(testing::Message() << "family " << f << " at " << size << " pt");
      const SizedFont sized = set.sized(family, size);
      ASSERT_NE(sized.font, nullptr);
      EXPECT_EQ(set.font(family, size), sized.font);
      // baked at the size asked for, so drawn unscaled
      EXPECT_FLOAT_EQ(sized.font->FontSize, sized.size);
      // every face's ascent plus descent is more than its em
      EXPECT_GT(sized.size, size * 1.1f);
      EXPECT_LT(sized.size, size * 1.6f);
    }
  }
  // Space Mono's ascent plus descent is 1.48 em, Inter's 1.21 em.
  EXPECT_NEAR(set.sized(Family::Mono, 10.0f).size, 14.8f, 0.05f);
  EXPECT_NEAR(set.sized(Family::Proportional, 10.0f).size, 12.1f, 0.05f);
  EXPECT_EQ(ImGui::GetIO().FontDefault, set.font(Family::Proportional, body_text_pt));
  EXPECT_EQ(set.body(), set.font(Family::Proportional, 12.5f));
  // A size between two baked ones takes the nearer bake, scaled to the exact em.
  EXPECT_EQ(set.font(Family::Mono, 11.4f), set.font(Family::Mono, 11.0f));
  EXPECT_FLOAT_EQ(set.sized(Family::Mono, 11.4f).size, set.sized(Family::Mono, 11.0f).size * 11.4f / 11.0f);
  EXPECT_EQ(set.font(Family::Serif, 12.0f), set.font(Family::Serif, 26.0f));
  // A file that is no font counts as one em high.
  const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(height_per_em(junk), 1.0f);
}

TEST_F(FontsTest, FacesComeFirstAndSymbolsFillTheGaps) {
  const FontSet set = install_fonts(ImGui::GetIO(), 1.0f);
  const ImFont& mono = *set.font(Family::Mono, 11.0f);
  const ImFont& prop = *set.font(Family::Proportional, 11.0f);
  // Space Mono leads the monospace family: every letter has one advance.
  EXPECT_FLOAT_EQ(mono.GetCharAdvance('i'), mono.GetCharAdvance('M'));
  EXPECT_LT(prop.GetCharAdvance('i'), prop.GetCharAdvance('M'));
  // Symbols the faces lack come from DejaVu Sans; accented letters from the faces.
  for (const ImFont* font : std::initializer_list<const ImFont*>{&mono, &prop, set.font(Family::SerifItalic, 15.0f), set.font(Family::MonoBold, 11.0f)}) {
    for (const ImWchar c : {u'↔', u'↶', u'↷', u'↺', u'☀', u'●', u'○', u'◆', u'▶', u'■', u'▲', u'▼', u'≈', u'−',
                            u'é', u'Ł', u'’', u'…', u'×', u'÷', u'σ', u'λ' /* outside the ranges */}) {
      const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
      if (c == u'λ') EXPECT_EQ(glyph, nullptr);
      else EXPECT_NE(glyph, nullptr) << "U+" << std::hex << static_cast<int>(c);
    }
  }
}

TEST_F(FontsTest, RebakesAtThePixelsPerPointAndKeepsSizesInPoints) {
  ImGuiIO& io = ImGui::GetIO();
  const FontSet one = install_fonts(io, 1.0f);
  const SizedFont mono_1 = one.sized(Family::Mono, 10.0f);
  const float width_at_1 = spaced_text_width(*mono_1.font, mono_1.size, "SCREEN", 0.8f);
  const FontSet two = install_fonts(io, 2.0f);
  const SizedFont mono_2 = two.sized(Family::Mono, 10.0f);
  EXPECT_FLOAT_EQ(mono_2.size, mono_1.size);
  EXPECT_FLOAT_EQ(mono_2.font->FontSize, 2.0f * mono_1.size);
  EXPECT_FLOAT_EQ(io.FontGlobalScale, 0.5f);
  EXPECT_FLOAT_EQ(two.pixels_per_point(), 2.0f);
  const float width_at_2 = spaced_text_width(*mono_2.font, mono_2.size, "SCREEN", 0.8f);
  EXPECT_NEAR(width_at_2, width_at_1, 0.5f);
  // Nonsense scales fall back to 1.
  EXPECT_FLOAT_EQ(install_fonts(io, NAN).pixels_per_point(), 1.0f);
}

TEST_F(FontsTest, LetterSpacingGoesBetweenGlyphsOnly) {
  const FontSet set = install_fonts(ImGui::GetIO(), 1.0f);
  const SizedFont sized = set.sized(Family::Mono, 11.0f);
  const ImFont& font = *sized.font;
  const float size = sized.size;
  const float adv = font.GetCharAdvance('A');
  // glyphs advance by whole pixels
  EXPECT_EQ(adv, std::round(adv));
  EXPECT_FLOAT_EQ(spaced_text_width(font, size, "", 0.8f), 0.0f);
  EXPECT_FLOAT_EQ(spaced_text_width(font, size, "A", 0.8f), adv);
  EXPECT_FLOAT_EQ(spaced_text_width(font, size, "AAA", 0.8f), 3.0f * adv + 1.6f);
  // Half the size, half the advance; the spacing stays in points.
  EXPECT_FLOAT_EQ(spaced_text_width(font, size / 2.0f, "AAA", 0.8f), 1.5f * adv + 1.6f);
  // Multi-byte characters count once.
  EXPECT_FLOAT_EQ(spaced_text_width(font, size, "É◆", 1.0f), font.GetCharAdvance(u'É') + font.GetCharAdvance(u'◆') + 1.0f);

  // Drawn glyph by glyph: the second quad starts one advance plus the spacing after the first.
  ImGui::NewFrame();
  ImGui::Begin("t");
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const int before = list.VtxBuffer.Size;
  const float drawn = draw_spaced_text(list, font, size, ImVec2(100.0f, 50.0f), IM_COL32_WHITE, "AA", 3.0f);
  ASSERT_EQ(list.VtxBuffer.Size - before, 8);
  EXPECT_FLOAT_EQ(drawn, 2.0f * adv + 3.0f);
  EXPECT_FLOAT_EQ(list.VtxBuffer[before + 4].pos.x - list.VtxBuffer[before].pos.x, adv + 3.0f);
  const ImFontGlyph* a = font.FindGlyph('A');
  EXPECT_FLOAT_EQ(list.VtxBuffer[before].pos.x, 100.0f + a->X0);
  EXPECT_FLOAT_EQ(list.VtxBuffer[before].pos.y, 50.0f + a->Y0);
  // With fractional spacing and start, each glyph still starts on a whole pixel, and
  // the width drawn keeps the spacing exactly.
  const int start = list.VtxBuffer.Size;
  const float spaced = draw_spaced_text(list, font, size, ImVec2(100.3f, 50.6f), IM_COL32_WHITE, "AAA", 0.8f);
  EXPECT_FLOAT_EQ(spaced, 3.0f * adv + 1.6f);
  ASSERT_EQ(list.VtxBuffer.Size - start, 12);
  for (int q = 0; q < 3; ++q) {
    const ImVec2 p = list.VtxBuffer[start + 4 * q].pos;
    EXPECT_EQ(p.x, std::round(p.x)) << "glyph " << q;
    EXPECT_EQ(p.y, std::round(p.y)) << "glyph " << q;
  }
  ImGui::End();
  ImGui::EndFrame();
}

}  // namespace
}  // namespace quorvane::shell
