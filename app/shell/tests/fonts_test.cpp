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

TEST_F(FontsTest, BakesEveryFamilyAtEverySize) {
  const FontSet set = install_fonts(ImGui::GetIO(), 1.0f);
  for (std::size_t f = 0; f < family_count; ++f) {
    const auto family = static_cast<Family>(f);
    for (const float size : baked_sizes(family)) {
      SCOPED_TRACE(testing::Message() << "family " << f << " at " << size << " pt");
      const ImFont* font = set.font(family, size);
      ASSERT_NE(font, nullptr);
      EXPECT_FLOAT_EQ(font->FontSize, size);
    }
  }
  EXPECT_EQ(ImGui::GetIO().FontDefault, set.font(Family::proportional, body_text_pt));
  EXPECT_FLOAT_EQ(set.body()->FontSize, 12.5f);
  // A size between two baked ones takes the nearer.
  EXPECT_FLOAT_EQ(set.font(Family::mono, 11.4f)->FontSize, 11.0f);
  EXPECT_FLOAT_EQ(set.font(Family::serif, 12.0f)->FontSize, 26.0f);
}

TEST_F(FontsTest, FacesComeFirstAndSymbolsFillTheGaps) {
  const FontSet set = install_fonts(ImGui::GetIO(), 1.0f);
  const ImFont& mono = *set.font(Family::mono, 11.0f);
  const ImFont& prop = *set.font(Family::proportional, 11.0f);
  // Space Mono leads the monospace family: every letter has one advance.
  EXPECT_FLOAT_EQ(mono.GetCharAdvance('i'), mono.GetCharAdvance('M'));
  EXPECT_LT(prop.GetCharAdvance('i'), prop.GetCharAdvance('M'));
  // Symbols the faces lack come from DejaVu Sans; accented letters from the faces.
  for (const ImFont* font : std::initializer_list<const ImFont*>{&mono, &prop, set.font(Family::serif_italic, 15.0f), set.font(Family::mono_bold, 11.0f)}) {
    for (const ImWchar c : {u'↔', u'↶', u'↷', u'↺', u'☀', u'●', u'○', u'◆', u'▶', u'■', u'▲', u'▼', u'≈', u'−',
                            u'é', u'Ł', u'’', u'…', u'×', u'÷', u'σ' /* outside the ranges */}) {
      const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
      if (c == u'σ') EXPECT_EQ(glyph, nullptr);
      else EXPECT_NE(glyph, nullptr) << "U+" << std::hex << static_cast<int>(c);
    }
  }
}

TEST_F(FontsTest, RebakesAtThePixelsPerPointAndKeepsSizesInPoints) {
  ImGuiIO& io = ImGui::GetIO();
  const FontSet one = install_fonts(io, 1.0f);
  const float width_at_1 = spaced_text_width(*one.font(Family::mono, 10.0f), 10.0f, "SCREEN", 0.8f);
  const FontSet two = install_fonts(io, 2.0f);
  EXPECT_FLOAT_EQ(two.font(Family::mono, 10.0f)->FontSize, 20.0f);
  EXPECT_FLOAT_EQ(io.FontGlobalScale, 0.5f);
  EXPECT_FLOAT_EQ(two.pixels_per_point(), 2.0f);
  const float width_at_2 = spaced_text_width(*two.font(Family::mono, 10.0f), 10.0f, "SCREEN", 0.8f);
  EXPECT_NEAR(width_at_2, width_at_1, 0.5f);
  // Nonsense scales fall back to 1.
  EXPECT_FLOAT_EQ(install_fonts(io, NAN).pixels_per_point(), 1.0f);
}

TEST_F(FontsTest, LetterSpacingGoesBetweenGlyphsOnly) {
  const FontSet set = install_fonts(ImGui::GetIO(), 1.0f);
  const ImFont& font = *set.font(Family::mono, 11.0f);
  const float adv = font.GetCharAdvance('A');
  EXPECT_FLOAT_EQ(spaced_text_width(font, 11.0f, "", 0.8f), 0.0f);
  EXPECT_FLOAT_EQ(spaced_text_width(font, 11.0f, "A", 0.8f), adv);
  EXPECT_FLOAT_EQ(spaced_text_width(font, 11.0f, "AAA", 0.8f), 3.0f * adv + 1.6f);
  // Half the size, half the advance; the spacing stays in points.
  EXPECT_FLOAT_EQ(spaced_text_width(font, 5.5f, "AAA", 0.8f), 1.5f * adv + 1.6f);
  // Multi-byte characters count once.
  EXPECT_FLOAT_EQ(spaced_text_width(font, 11.0f, "É◆", 1.0f), font.GetCharAdvance(u'É') + font.GetCharAdvance(u'◆') + 1.0f);

  // Drawn glyph by glyph: the second quad starts one advance plus the spacing after the first.
  ImGui::NewFrame();
  ImGui::Begin("t");
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const int before = list.VtxBuffer.Size;
  const float drawn = draw_spaced_text(list, font, 11.0f, ImVec2(100.0f, 50.0f), IM_COL32_WHITE, "AA", 3.0f);
  ASSERT_EQ(list.VtxBuffer.Size - before, 8);
  EXPECT_FLOAT_EQ(drawn, 2.0f * adv + 3.0f);
  EXPECT_FLOAT_EQ(list.VtxBuffer[before + 4].pos.x - list.VtxBuffer[before].pos.x, adv + 3.0f);
  const ImFontGlyph* a = font.FindGlyph('A');
  EXPECT_FLOAT_EQ(list.VtxBuffer[before].pos.x, 100.0f + a->X0);
  EXPECT_FLOAT_EQ(list.VtxBuffer[before].pos.y, 50.0f + a->Y0);
  ImGui::End();
  ImGui::EndFrame();
}

}  // namespace
}  // namespace quorvane::shell
