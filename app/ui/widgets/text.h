#pragma once
// Text in the program's own styles: single laid-out lines with extra letter spacing,
// capitals, captions, section headers and notes.
#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::widgets {

// One line of text laid out in one font, colour and letter spacing, without wrapping.
// The line is one em high, as the interface's sizes assume; the glyphs' box (the face's
// ascent plus descent, taller than the em) is centred on it, so accents and descenders
// reach a little beyond the line, as with a line height of 1 in typesetting.
struct Galley {
  std::string text;
  ImFont* font = nullptr;
  float font_size = 0.0f;  // the toolkit's size of the font: its glyph box height, in points
  ImU32 colour = 0;
  float spacing = 0.0f;  // extra points between consecutive characters
  ImVec2 size;           // width and line height (the em) in points
  // Set by fitted() when the text was cut and ended with an ellipsis: the whole text.
  std::string full;

  bool shortened() const { return !full.empty(); }
  // This line, or when it is wider than `max_width` its longest beginning followed by
  // an ellipsis that fits, as cut_before_ellipsis cuts it (show `full` in a tooltip).
  Galley fitted(float max_width) const;
  // The whole text as the tooltip while `hovered`, when the line was shortened.
  void tooltip_when(bool hovered) const;
  // Paints the line with its top-left corner at `pos`.
  void paint(ImDrawList& list, ImVec2 pos) const { paint(list, pos, colour); }
  void paint(ImDrawList& list, ImVec2 pos, ImU32 colour_override) const;
  // Paints the line centred on `centre`.
  void paint_centred(ImDrawList& list, ImVec2 centre) const;
};

// Lays out `text` in `font` (an em size) with `spacing` extra points between characters.
Galley text_galley(const Ui& ui, std::string_view text, Font font, ImU32 colour, float spacing);

// The longest start of `head`, cut between whole characters and without the blanks
// before the cut, followed by "…" and `tail`, that `fits` accepts; "…" and `tail`
// alone when none does. `fits` must accept no longer start once it refuses one (widths
// grow with the text), so the cut is found in a few tries.
std::string cut_before_ellipsis(std::string_view head, std::string_view tail,
                                const std::function<bool(std::string_view)>& fits);

// `text` broken into lines that `fits` accepts: between words where it can, inside a
// word (between whole characters) only when the word alone is too long, every line
// holding one character at least. `fits` must accept no longer line once it refuses
// one (widths grow with the text).
std::vector<std::string> wrap_lines(std::string_view text, const std::function<bool(std::string_view)>& fits);

// A text with its style, for a label or a button.
struct StyledText {
  std::string text;
  Font font;
  ImU32 colour = 0;
  float spacing = 0.0f;
};

// Plain text: monospace at `size_pt`, no extra spacing.
StyledText rich_text(std::string_view text, ImU32 colour, float size_pt);
// Capitals: the text upper-cased, monospace at `size_pt`, 1 pt extra spacing.
StyledText caps_text(std::string_view text, ImU32 colour, float size_pt);

// Shows `text` as one item at the cursor.
void label(const Ui& ui, const StyledText& text);
// Shows `text` as one item at the cursor, in lines no wider than `max_width` points
// (`wrap_lines`); one line when it fits, as `label` shows it.
void wrapped_label(const Ui& ui, const StyledText& text, float max_width);
// The text upper-cased, monospace 10 pt, 1 pt spacing, in `colour`.
void caption_label(const Ui& ui, ImU32 colour, std::string_view text);
// A 4 pt gap, then the key's text upper-cased, monospace 9.5 pt, 1 pt spacing.
void section_header(const shell::I18n& texts, ImU32 colour, const Ui& ui, std::string_view key);
// A note wrapped to the available width: proportional 10.5 pt in the weak text colour.
void note_label(const Ui& ui, const ThemePalette& palette, std::string_view text);

}  // namespace quorvane::widgets
