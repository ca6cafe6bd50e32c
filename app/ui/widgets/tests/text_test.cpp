#include "app/ui/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/ui/tests/headless_fixture.h"
#include "core/unicode.h"

namespace quorvane::widgets {
namespace {

using shell::Slot;
using ui::Headless;

// Where a capture differs from its background: the rows and columns (inclusive, -1 when
// nothing was drawn) and the colour of the pixel that differs most.
struct Ink {
  int top = -1, bottom = -1;
  int left = -1, right = -1;
  std::array<int, 3> strongest{};
};

std::array<int, 3> rgb_of(ImU32 c) {
  return {static_cast<int>((c >> IM_COL32_R_SHIFT) & 0xFF), static_cast<int>((c >> IM_COL32_G_SHIFT) & 0xFF),
          static_cast<int>((c >> IM_COL32_B_SHIFT) & 0xFF)};
}

int distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

Ink ink_in(const Headless& h, const std::array<int, 3>& background) {
  const std::vector<std::uint8_t> rgba = h.rgba();
  const int w = h.framebuffer_width();
  Ink ink;
  int strongest = 0;
  for (int y = 0; y < h.framebuffer_height(); ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      const std::array<int, 3> px{p[0], p[1], p[2]};
      const int d = distance(px, background);
      if (d == 0) continue;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      ink.left = ink.left < 0 ? x : std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      if (d > strongest) {
        strongest = d;
        ink.strongest = px;
      }
    }
  }
  return ink;
}

// Sizes are em sizes: the capitals of 10 pt Space Mono (cap height 0.7 em) stand 7
// pixels high at one pixel per point, and their strokes reach the colour they are drawn
// in, in both themes and for the text and weak-text colours of the status bar.
TEST(TextSize, MonospaceCapitalsAt10PointsStand7PixelsPerPointHighAndReachTheirColour) {
  struct Case {
    float pixels_per_point;
    int cap_px;
  };
  for (const Case c : {Case{1.0f, 7}, Case{2.0f, 14}}) {
    SCOPED_TRACE(testing::Message() << c.pixels_per_point << " pixels per point");
    Headless::Options o;
    o.width = 120;
    o.height = 30;
    o.pixels_per_point = c.pixels_per_point;
    QUORVANE_RENDERING_GUI(h, o);
    for (const shell::Theme theme : {shell::Theme::Dark, shell::Theme::Light}) {
      h.set_theme(theme);
      for (const Slot slot : {Slot::Text, Slot::WeakText}) {
        SCOPED_TRACE(testing::Message() << (theme == shell::Theme::Dark ? "dark" : "light") << " slot "
                                        << static_cast<int>(slot));
        const ImU32 bg = h.palette().im(Slot::Background);
        const ImU32 colour = h.palette().im(slot);
        const Ui ui{&h.fonts()};
        h.frame([&] {
          ui::full_screen([&] {
            ImDrawList& dl = *ImGui::GetWindowDrawList();
            dl.AddRectFilled(ImVec2(0, 0), ImVec2(120, 30), bg);
            // capitals without descenders, set as the status bar sets its texts
            const StyledText caps = caps_text("ready hex", colour, 10.0f);
            text_galley(ui, caps.text, caps.font, caps.colour, caps.spacing).paint(dl, ImVec2(10.0f, 10.0f));
          });
        });
        const Ink ink = ink_in(h, rgb_of(bg));
        ASSERT_GE(ink.top, 0) << "nothing drawn";
        EXPECT_EQ(ink.bottom - ink.top + 1, c.cap_px);
        EXPECT_LE(distance(ink.strongest, rgb_of(colour)), 2)
            << "strongest " << ink.strongest[0] << "," << ink.strongest[1] << "," << ink.strongest[2];
      }
    }
  }
}

// The one cut before an ellipsis: whole characters, no blank left before the ellipsis,
// the tail kept whole, and the longest start the measure accepts. Widths here are
// counts of characters, so the cases read as the cuts they ask for.
TEST(CutBeforeEllipsis, KeepsTheLongestStartThatFitsAtWholeCharacters) {
  const auto characters = [](std::string_view t) { return quorvane_core::unicode::code_point_count(t); };
  struct Case {
    const char* name;
    std::string head;
    std::string tail;
    std::size_t room;  // characters
    std::string want;
  };
  const Case cases[] = {
      {"accents are whole characters", "Épreuve dorée", "", 8, "Épreuve…"},
      {"a cut after a blank drops it", "Épreuve dorée", "", 9, "Épreuve…"},
      {"one letter more", "Épreuve dorée", "", 10, "Épreuve d…"},
      {"the tail stays whole", "photo de vacances", " · 1200×800", 18, "photo…" + std::string(" · 1200×800")},
      {"room for one letter", "Épreuve", "", 2, "É…"},
      {"no room: the ellipsis alone", "Épreuve", "", 0, "…"},
      {"no room with a tail", "Épreuve", " · 3", 1, "… · 3"},
      {"an empty head", "", " · 3", 9, "… · 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int tries = 0;
    const std::string got = cut_before_ellipsis(c.head, c.tail, [&](std::string_view t) {
      ++tries;
      return characters(t) <= c.room;
    });
    EXPECT_EQ(got, c.want);
    EXPECT_LE(tries, 5) << "the cut is found by halving, not by trying every length";
  }
}

// Lines break between words, inside a word only when it alone is too long; widths are
// counts of characters, so the cases read as the lines they ask for.
TEST(WrapLines, BreaksBetweenWordsAndInsideAWordOnlyWhenItMust) {
  const auto characters = [](std::string_view t) { return quorvane_core::unicode::code_point_count(t); };
  struct Case {
    const char* name;
    std::string text;
    std::size_t room;  // characters
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"fits on one line", "2 image(s) processed", 20, {"2 image(s) processed"}},
      {"between words", "2 frame(s) saved, but the MP4", 12, {"2 frame(s)", "saved, but", "the MP4"}},
      {"a long name alone, cut at whole characters", "written: ééééééé.png now", 8,
       {"written:", "ééééééé.", "png now"}},
      {"the rest of a cut word goes on with the next", "ab abcdefg h", 5, {"ab", "abcde", "fg h"}},
      {"room for no character: one each", "ab", 0, {"a", "b"}},
      {"empty", "", 4, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrap_lines(c.text, [&](std::string_view t) { return characters(t) <= c.room; }), c.want);
  }
}

}  // namespace
}  // namespace quorvane::widgets
