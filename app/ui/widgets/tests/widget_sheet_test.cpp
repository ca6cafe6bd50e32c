// A sheet of every widget, drawn headless in both themes and written as PNG files
// beside the test program for a person to look at; a few probed pixels catch a
// palette or layout slip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/i18n.h"
#include "app/ui/panels.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/widgets/bars.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/list_row.h"
#include "app/ui/widgets/logo.h"
#include "app/ui/widgets/text.h"
#include "app/ui/widgets/values.h"

namespace quorvane::widgets {
namespace {

using shell::Slot;
using ui::Headless;
using Px = std::array<std::uint8_t, 4>;

// The values the sheet's widgets are bound to.
struct SheetState {
  std::vector<quorvane_core::params::AnimTrack> tracks{{"kaleido_n", "Segments", 6.0f, 9.0f}};
  float segments = 6.0f;
  float amount = 0.35f;
  float angle = 22.5f;
  float gamma = 1.0f;
  float dpi = 300.0f;
  float ink_angle = 45.0f;
  bool invert = true;
  bool seeds = false;
  std::string tab = "pattern";
  std::string mode = "am";
  std::string dot_area = "7";
  std::string preset = "fine";
  std::string ink_hex = "#E4007C";
  std::string ink_name = "Magenta";
  std::string short_hex = "#abc";
  std::string search;
};

// Where the probes look, in points, recorded while drawing.
struct Probes {
  ImVec2 selected_chip;   // inside the selected chip of the view chips, off its label
  ImVec2 normal_card;     // inside a normal card button, off its label
  ImVec2 card_edge;       // on the normal card button's left outline
  ImVec2 field_edge;      // on the resolution field's left outline
  ImVec2 panel;           // an empty spot of the side panel
  ImVec2 tab_bar;         // the unselected part of the tab bar, off the labels
  ImVec2 logo_stroke;     // inside the large logo's lower stroke
  ImVec2 label_min, label_max;  // a slider's label text
};

void draw_sheet(const Ui& ui, const ThemePalette& p, const shell::I18n& texts, SheetState& s, Probes& probes) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, p.im(Slot::Background));
  ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();

  // Left: a side panel with its tab bar, then the value controls in sections.
  constexpr float panel_w = 320.0f;
  ImGui::BeginGroup();
  ImGui::BeginChild("tabs", ImVec2(panel_w, 32), false, ImGuiWindowFlags_NoScrollbar);
  const std::vector<ComboOption> tabs{{"pattern", "Pattern"}, {"effects", "Effects"}, {"presets", "Presets"}};
  segmented_bar(ui, p, tabs, s.tab);
  // the middle of the second segment's right quarter, clear of its label
  probes.tab_bar = ImVec2(ImGui::GetWindowPos().x + panel_w * 0.6f, ImGui::GetWindowPos().y + 16);
  ImGui::EndChild();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(panels::section_margin_x, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, p.im(Slot::Panel));
  ImGui::BeginChild("left", ImVec2(panel_w, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  probes.panel = ImVec2(ImGui::GetWindowPos().x + 4, ImGui::GetWindowPos().y + 4);

  panels::section_begin(ui, p, "Generator");
  panels::param_row(ui, p, texts, s.tracks, "kaleido_n", "Segments", s.segments, 2, 16, 1, "", 6);
  const ImVec2 amount_at = ImGui::GetCursorScreenPos();
  panels::param_row(ui, p, texts, s.tracks, "slice_amp", "Amount", s.amount, 0, 1, 0.01, "%", 0.5f);
  probes.label_min = ImVec2(amount_at.x + 20, amount_at.y + 2);
  probes.label_max = ImVec2(amount_at.x + 70, amount_at.y + 16);
  param_slider(ui, p, texts, "Angle", s.angle, "°", -90, 90, 0.5, std::nullopt);
  checkbox_row(ui, p, "Invert the pattern", s.invert);
  checkbox_row(ui, p, "Seeds: keep the smallest dots where the tile would drop them, at every size", s.seeds);
  panels::section_end(p);

  panels::section_begin(ui, p, "Dot structure");
  const std::vector<ComboOption> areas{{"1", "1 px"}, {"4", "4 px (2×2)"}, {"5", "5 px (+)"}, {"9", "9 px (3×3)"}};
  combo_row(ui, p, "Minimum dot area", s.dot_area, areas);
  const std::vector<ComboOption> modes{{"rd", "Worms"}, {"am", "AM dots"}, {"ln", "Lines"}};
  combo_row(ui, p, "", s.mode, modes);
  numeric_field(ui, p, "Resolution", s.dpi, "dpi", 36, 2400, 1);
  // below the 11 pt label and a 3 pt gap, the middle of the 28 pt field
  probes.field_edge = ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y + 14 + 14);
  numeric_field(ui, p, "", s.gamma, "%", 0, 200, 0.1);
  const std::vector<ComboOption> presets{{"fine", "Fine"},       {"wavy", "Wavy"},       {"hatch", "Hatch"},
                                         {"diagonal", "Diagonal"}, {"burin", "Burin"}, {"woodcut", "Woodcut"},
                                         {"classic", "Classic"}};
  chip_grid(ui, p, presets, s.preset);
  const std::vector<panels::ColumnButton> cols{
      {"Generate", true, true}, {"New seed", false, true}, {"Save", false, false}};
  panels::columns_row(ui, p, cols, 28);
  panels::section_end(p);

  panels::section_begin(ui, p, "Inks");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  ink_swatch(ui, p, s.ink_hex);
  ImGui::SameLine();
  ImGui::BeginGroup();
  const std::vector<ComboOption> catalogue{{"#E4007C", "Magenta"}, {"#00A0E9", "Cyan"}, {"#FFE100", "Yellow"}};
  bool ink_changed = false;
  // two unlabelled combos in this card: each in a scope of its own
  ImGui::PushID("catalogue");
  option_combo_body(ui, p, s.ink_hex, catalogue, s.ink_name, s.ink_hex, ink_changed);
  ImGui::PopID();
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::PushID("angle");  // beside the unlabelled field of the card above
  numeric_field_body(ui, p, 56, s.ink_angle, 0, 180, 1, "°");
  ImGui::PopID();
  ImGui::SameLine();
  button_base(ui, p, "×", true);
  ImGui::PushID("short");
  ink_swatch(ui, p, s.short_hex);
  ImGui::PopID();
  ImGui::SameLine();
  panels::text_field(ui, p, s.search, "Search presets", 200, panels::search_limit);
  ImGui::PopStyleVar();
  note_label(ui, p, "A note wraps at the width of the panel and is set in the weak text colour.");
  panels::section_end(p);
  ImGui::EndChild();
  ImGui::EndGroup();

  // Right: buttons, bars, chips, rows, text and the logo.
  ImGui::SameLine(0, 20);
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 8));
  ImGui::Dummy(ImVec2(400, 4));
  button_base(ui, p, "?", true);
  ImGui::SameLine();
  icon_button_a(ui, p, true);
  ImGui::SameLine();
  icon_button_b(ui, p, true);
  ImGui::SameLine();
  icon_button_c(ui, p, "↶", true);
  ImGui::SameLine();
  icon_button_c(ui, p, "↷", false);
  ImGui::SameLine();
  icon_button_d(ui, p, "−", true);
  ImGui::SameLine();
  icon_button_d(ui, p, "1:1", true);
  ImGui::SameLine();
  ImGui::PushID("disabled");  // the second fit button
  icon_button_a(ui, p, false);
  ImGui::PopID();

  const std::vector<std::string> views{"Halftone", "Tone", "Original"};
  const ImVec2 chips_at = ImGui::GetCursorScreenPos();
  chip_row(ui, p, views, 0, std::nullopt, 26);
  probes.selected_chip = ImVec2(chips_at.x + 4, chips_at.y + 13);
  const std::vector<std::string> kinds{"Tile", "Mosaic"};
  ImGui::PushID("kinds");  // the second chip row
  chip_row(ui, p, kinds, 1, 90.0f, 28);
  ImGui::PopID();

  const ImVec2 card_at = ImGui::GetCursorScreenPos();
  card_button(ui, p, "Export", false, true, 120, 30);
  probes.normal_card = ImVec2(card_at.x + 4, card_at.y + 15);
  probes.card_edge = ImVec2(card_at.x, card_at.y + 15);
  ImGui::SameLine();
  card_button(ui, p, "Save PNG", true, true, 0, 30);
  ImGui::SameLine();
  card_button(ui, p, "Copy", false, false, 0, 30);

  ImGui::PushItemWidth(380);
  ImGui::BeginChild("bar", ImVec2(380, 3));
  progress_bar(ui, p, 0.6f);
  ImGui::EndChild();
  ImGui::PopItemWidth();

  ImGui::BeginChild("rows", ImVec2(380, 80));
  thumbnail_row(ui, p, std::nullopt, "Fine lines", "Lines", true);
  thumbnail_row(ui, p, std::nullopt, "Worms on kraft", "RD", false);
  ImGui::EndChild();

  panels::subsection_title(ui, p, "Plate patterns");
  caption_label(ui, p.im(Slot::WeakText), "Caption · 2400 dpi");
  section_header(texts, p.im(Slot::WeakText), ui, "fxCut");
  label(ui, caps_text("Capitals", p.im(Slot::Text), 11));
  label(ui, rich_text("Plain monospace 12.5", p.im(Slot::StrongText), 12));

  const ImVec2 logo_at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(64, 64));
  draw_logo(*ImGui::GetWindowDrawList(), logo_at, ImVec2(logo_at.x + 64, logo_at.y + 64), p.im(Slot::Border));
  // the lower stroke spans (20.55..32, 32..55) on the 64 grid
  probes.logo_stroke = ImVec2(logo_at.x + 26.5f, logo_at.y + 44.0f);
  ImGui::SameLine();
  const ImVec2 small_at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(20, 20));
  draw_logo(*ImGui::GetWindowDrawList(), small_at, ImVec2(small_at.x + 20, small_at.y + 20), std::nullopt);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::End();
}

int differing(const Headless& h, ImVec2 min, ImVec2 max, Px from) {
  int n = 0;
  for (float y = min.y; y < max.y; y += 1.0f)
    for (float x = min.x; x < max.x; x += 1.0f)
      if (h.pixel(x, y) != from) ++n;
  return n;
}

TEST(WidgetSheet, BothThemesInTheirColours) {
  Headless::Options o;
  o.width = 760;
  o.height = 760;
  QUORVANE_RENDERING_GUI(h, o);
  const shell::I18n texts(shell::Lang::En);
  struct Expect {
    shell::Theme theme;
    const char* file;
    Px accent;
    Px panel;
    Px background;
    Px border;
    Px track;
  };
  const Expect themes[] = {
      {shell::Theme::Dark, "widget_sheet_dark.png", {0x4A, 0xDE, 0x80, 255}, {0x0A, 0x0F, 0x0A, 255}, {8, 12, 8, 255},
       {0x1F, 0x55, 0x32, 255}, {0x1B, 0x2D, 0x1F, 255}},
      {shell::Theme::Light, "widget_sheet_light.png", {0x15, 0xA3, 0x4A, 255}, {255, 255, 255, 255},
       {0xF3, 0xF6, 0xF3, 255}, {0x86, 0xC7, 0x9B, 255}, {0xCF, 0xD9, 0xCF, 255}},
  };
  for (const Expect& e : themes) {
    SCOPED_TRACE(e.file);
    h.set_theme(e.theme);
    SheetState state;
    Probes probes;
    const Ui ui{&h.fonts()};
    const auto draw = [&] { draw_sheet(ui, h.palette(), texts, state, probes); };
    // the second frame lays out with the sizes the first one measured
    h.frame(draw);
    h.frame(draw);
    const auto path = std::filesystem::current_path() / e.file;
    ASSERT_TRUE(h.write_png(path).ok());
    std::printf("widget sheet: %s\n", path.c_str());

    EXPECT_EQ(h.pixel(probes.selected_chip.x, probes.selected_chip.y), e.accent);
    EXPECT_EQ(h.pixel(probes.normal_card.x, probes.normal_card.y), e.background);  // card fill: slot 0
    EXPECT_EQ(h.pixel(probes.panel.x, probes.panel.y), e.panel);
    // fixed in both themes
    EXPECT_EQ(h.pixel(probes.tab_bar.x, probes.tab_bar.y), (Px{7, 10, 7, 255}));
    EXPECT_EQ(h.pixel(probes.logo_stroke.x, probes.logo_stroke.y), (Px{74, 222, 128, 255}));
    // the slider's label is drawn
    EXPECT_GT(differing(h, probes.label_min, probes.label_max, e.panel), 40);

    // Outlines follow the state: at rest the border or track colour, the accent under the pointer.
    EXPECT_EQ(h.pixel(probes.card_edge.x, probes.card_edge.y), e.border);
    EXPECT_EQ(h.pixel(probes.field_edge.x, probes.field_edge.y), e.track);
    for (const ImVec2 at : {probes.normal_card, ImVec2(probes.field_edge.x + 20, probes.field_edge.y)}) {
      h.input.mouse = at;
      h.frame(draw);
      h.frame(draw);
      const ImVec2 edge = at.x == probes.normal_card.x ? probes.card_edge : probes.field_edge;
      EXPECT_EQ(h.pixel(edge.x, edge.y), e.accent);
    }
    h.input.mouse = ImVec2(-FLT_MAX, -FLT_MAX);
  }
}

}  // namespace
}  // namespace quorvane::widgets
