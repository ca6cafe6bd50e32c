#pragma once
// What every widget of the program draws with: the GUI context it lays itself out in
// (the toolkit's current one), the fonts baked for that context, the fixed colours
// that do not follow the theme, and the response of a clickable widget.
//
// Widgets are free functions called once per frame on the interface thread. They
// lay themselves out at the toolkit's cursor, draw in the colours of the palette they
// are given and keep no state of their own: the toolkit keeps hover, press and focus
// by identity. A widget's identity is its label (or a fixed name for widgets without
// one) within the toolkit's current ID scope, so a caller that shows two alike
// widgets in one scope gives each its own scope (ImGui::PushID).
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/fonts.h"
#include "app/shell/theme.h"

namespace quorvane::widgets {

using shell::Family;
using shell::ThemePalette;

// The fonts the application installed for the current GUI context.
struct Ui {
  const shell::FontSet* fonts = nullptr;

  // The font of `family` baked nearest to the em size `size_pt`.
  ImFont* font(Family family, float size_pt) const { return fonts->font(family, size_pt); }
  // That font with the toolkit size of an em of exactly `size_pt`, for the toolkit's
  // text calls; text drawn by the widgets is scaled to the exact size.
  shell::SizedFont sized(Family family, float size_pt) const { return fonts->sized(family, size_pt); }
};

// A family at an em size in points.
struct Font {
  Family family = Family::Proportional;
  float size_pt = shell::body_text_pt;
};

// What a clickable widget did this frame. The rectangle is in screen points.
struct Response {
  bool clicked = false;  // the primary button was released over it after pressing it
  bool hovered = false;
  bool held = false;  // being pressed
  ImVec2 min;
  ImVec2 max;
};

// Colours that stay the same in both themes.
inline constexpr ImU32 dark_ink = IM_COL32(8, 12, 8, 255);      // text on the accent, logo tile
inline constexpr ImU32 tab_bar_fill = IM_COL32(7, 10, 7, 255);  // segmented bar
inline constexpr ImU32 logo_green = IM_COL32(74, 222, 128, 255);
inline constexpr ImU32 white = IM_COL32(255, 255, 255, 255);

// Extra letter spacing of chip, segment and button labels, in points.
inline constexpr float label_spacing = 0.8f;

// Reserves a `size` rectangle at the cursor as one item identified by `id` and senses
// the primary button on it. A disabled item takes its place but never responds.
Response interact(ImGuiID id, ImVec2 size, bool enabled = true);
// Senses the primary button on the rectangle min..max as an item identified by `id`,
// without moving the cursor: for the parts of a widget whose whole was reserved first.
Response sense(ImGuiID id, ImVec2 min, ImVec2 max, bool enabled = true);

// Draws a 1 px outline on the inside of the rectangle.
void inner_outline(ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 colour);

// Where the interactive parts of widgets landed, for tests and scripted runs that drive
// the window with the pointer: while a log is attached to the GUI context, every item
// the widgets lay out is appended to it with its identity and rectangle (screen
// points), and a control a panel names (name_item) with its name, so it is found
// without knowing the layout arithmetic that placed it.
struct ItemLog {
  struct Item {
    ImGuiID id = 0;
    ImVec2 min;
    ImVec2 max;
    ImGuiID window = 0;  // the window it was laid out in
  };
  // A control a panel named (name_item, name_rect).
  struct Named {
    std::string name;
    ImVec2 min;
    ImVec2 max;
    int frame = 0;  // the GUI context's frame count when it was named
  };
  // A line of text the widgets painted: where it landed and the clip rectangle in force,
  // so a test sees a label cut off by its box.
  struct Text {
    std::string text;  // the whole text, also when an ellipsis ended what was painted
    ImVec2 min;
    ImVec2 max;
    ImVec2 clip_min;
    ImVec2 clip_max;
    ImGuiID window = 0;
    bool shortened = false;  // ended with an ellipsis to fit its box (the whole text in a tooltip)
  };
  std::vector<Item> items;  // in layout order; the owner clears it
  std::vector<Text> texts;  // in painting order; cleared with the items by clear()
  std::vector<Named> names;  // in naming order; cleared with the items by clear()

  // The item logged last with `id`, or null.
  const Item* find(ImGuiID id) const;
  // The control named last `name` in frame `frame`, or null.
  const Named* named(std::string_view name, int frame) const;
  void clear() {
    items.clear();
    texts.clear();
    names.clear();
  }
};

// Attaches `log` to the current GUI context; null detaches it. The log must outlive
// the attachment.
void attach_item_log(ItemLog* log);
// Appends an item to the attached log, if any.
void log_item(ImGuiID id, ImVec2 min, ImVec2 max);
// Appends the toolkit's last item (a stock widget: list entry, number field) to the
// attached log, if any.
void log_last_item();
// Appends a painted line of text to the attached log, if any.
void log_text(ItemLog::Text text);
// True while a log is attached to the current GUI context.
bool item_log_attached();

// Names the last item drawn (its rectangle, in screen points) `name` in the attached
// log, if any.
void name_item(std::string_view name);
// Names the rectangle min..max `name` in the attached log, if any.
void name_rect(std::string_view name, ImVec2 min, ImVec2 max);
// Where the control named `name` was drawn in the last frame of the current GUI
// context, as the attached log holds it; nothing when it was not drawn then or no log
// is attached. Call it between frames.
std::optional<ImRect> named_item(std::string_view name);

}  // namespace quorvane::widgets
