#include "app/shell/theme.h"

#include <algorithm>

namespace quorvane::shell {
namespace {

constexpr Color32 rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
          255};
}

// Height every interactive widget reaches at least.
constexpr float min_widget_height = 24.0f;

}  // namespace

Color32 premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  const auto mul = [a](std::uint8_t c) {
    return static_cast<std::uint8_t>((2u * c * a + 255u) / 510u);  // c * a / 255, halves up
  };
  return {mul(r), mul(g), mul(b), a};
}

ThemePalette::ThemePalette(Theme theme) {
  if (theme == Theme::Light) {
    slots = {rgb(0xF3F6F3), rgb(0xE9EEE9), rgb(0xFFFFFF), rgb(0xF3F6F3), rgb(0xE9EFE9), rgb(0xE6ECE6),
             rgb(0xDBE3DB), rgb(0xCFD9CF), rgb(0x86C79B), rgb(0x0B100B), rgb(0x4F5F52), rgb(0x8A968C),
             rgb(0xB7C0B8), rgb(0x15A34A), premultiply(0x15, 0xA3, 0x4A, 26), rgb(0xD03A3A), rgb(0xB07A10)};
  } else {
    slots = {rgb(0x080C08), rgb(0x050805), rgb(0x0A0F0A), rgb(0x0E150E), rgb(0x132013), rgb(0x101810),
             rgb(0x162216), rgb(0x1B2D1F), rgb(0x1F5532), rgb(0xE6EFE6), rgb(0x93A093), rgb(0x5F6F62),
             rgb(0x36443A), rgb(0x4ADE80), premultiply(0x4A, 0xDE, 0x80, 24), rgb(0xF06B6B), rgb(0xF5C04A)};
  }
}

ImVec4 ThemePalette::im_vec(std::size_t slot) const {
  const Color32 c = slots[slot];
  if (c.a == 0) return {0.0f, 0.0f, 0.0f, 0.0f};
  // The toolkit blends with straight alpha: undo the premultiplication.
  const auto straight = [&c](std::uint8_t v) { return std::min(1.0f, static_cast<float>(v) / c.a); };
  return {straight(c.r), straight(c.g), straight(c.b), c.a / 255.0f};
}

ImU32 ThemePalette::im(std::size_t slot) const { return ImGui::ColorConvertFloat4ToU32(im_vec(slot)); }

ImGuiStyle theme_style(Theme theme) {
  const ThemePalette p(theme);
  ImGuiStyle s;
  if (theme == Theme::Light) ImGui::StyleColorsLight(&s);
  else ImGui::StyleColorsDark(&s);

  ImVec4* c = s.Colors;
  // Widgets at rest, hovered, pressed and open; the toolkit has one outline colour
  // for every state, the resting one.
  c[ImGuiCol_Button] = p.im_vec(Background);
  c[ImGuiCol_ButtonHovered] = p.im_vec(Field);
  c[ImGuiCol_ButtonActive] = p.im_vec(Raised);
  c[ImGuiCol_FrameBg] = p.im_vec(Field);  // sunken fields (text edits) use the field slot
  c[ImGuiCol_FrameBgHovered] = p.im_vec(Field);
  c[ImGuiCol_FrameBgActive] = p.im_vec(Raised);
  c[ImGuiCol_Header] = p.im_vec(Raised);
  c[ImGuiCol_HeaderHovered] = p.im_vec(Field);
  c[ImGuiCol_HeaderActive] = p.im_vec(Raised);
  c[ImGuiCol_Border] = p.im_vec(Border);
  c[ImGuiCol_Separator] = p.im_vec(Edge);
  c[ImGuiCol_SeparatorHovered] = p.im_vec(Accent);
  c[ImGuiCol_SeparatorActive] = p.im_vec(Accent);
  c[ImGuiCol_CheckMark] = p.im_vec(Text);
  c[ImGuiCol_SliderGrab] = p.im_vec(Text);
  c[ImGuiCol_SliderGrabActive] = p.im_vec(StrongText);
  // Text without a colour of its own, selection, striped rows, windows and menus.
  c[ImGuiCol_Text] = p.im_vec(StrongText);
  c[ImGuiCol_TextSelectedBg] = p.im_vec(AccentWash);
  c[ImGuiCol_NavHighlight] = p.im_vec(Accent);
  c[ImGuiCol_TableRowBgAlt] = p.im_vec(Field);
  c[ImGuiCol_WindowBg] = p.im_vec(Panel);
  c[ImGuiCol_PopupBg] = p.im_vec(Panel);

  s.WindowRounding = s.ChildRounding = s.PopupRounding = s.FrameRounding = 0.0f;
  s.GrabRounding = s.TabRounding = s.ScrollbarRounding = 0.0f;
  s.WindowBorderSize = s.PopupBorderSize = s.FrameBorderSize = 1.0f;
  // Slider handles are rectangles 0.6 times as wide as high: the grab is the widget
  // height less the toolkit's 2 px padding above and below.
  s.GrabMinSize = 0.6f * (min_widget_height - 4.0f);

  s.ItemSpacing = ImVec2(6.0f, 4.0f);
  // Button padding 12 x 4, and at least the minimum height around body text.
  s.FramePadding = ImVec2(12.0f, std::max(4.0f, (min_widget_height - body_text_pt) / 2.0f));
  s.WindowPadding = ImVec2(6.0f, 6.0f);  // menu inner margin
  // A scroll bar takes 10 px beside a panel's content (the toolkit's own takes 14): the
  // side panels are narrow, and their labels need the room.
  s.ScrollbarSize = 10.0f;
  return s;
}

void apply_theme(Theme theme) { ImGui::GetStyle() = theme_style(theme); }

}  // namespace quorvane::shell
