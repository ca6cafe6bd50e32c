/*
 * Measures, shortens, wraps and paints single-style text runs for the widgets. text_galley turns a
 * font lookup into a Galley. fitted cuts a Galley to a width, keeping the uncut text for
 * tooltip_when and for the item log that paint writes to. label and the caption and header helpers
 * reserve room with a Dummy item, then paint at the cursor taken before it. wrap_lines and
 * cut_before_ellipsis take a caller's fits predicate and find their longest fitting start by
 * halving over code point ends.
 */
#include "app/ui/widgets/text.h"

#include <algorithm>
#include <vector>

#include "core/unicode.h"

namespace quorvane::widgets {

void Galley::paint(ImDrawList& list, ImVec2 pos, ImU32 colour_override) const {
  if (font == nullptr || text.empty()) return;
  if (item_log_attached()) {
    const ImVec4 clip = list._ClipRectStack.back();
    // A shortened galley logs its full text, clipped by the rectangle on top of the list's clip
    // stack.
    log_text({shortened() ? full : text, pos, ImVec2(pos.x + size.x, pos.y + size.y), ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), 0,
              shortened()});
  }
  // Centres the glyphs vertically in the box: size.y holds the point size and font_size the sized
  // font's size, so the shift is half their difference.
  pos.y += (size.y - font_size) * 0.5f;
  // With no extra spacing ImGui draws the run directly; otherwise the shell helper places the
  // characters with the spacing between them.
  if (spacing == 0.0f) {
    list.AddText(font, font_size, pos, colour_override, text.data(), text.data() + text.size());
  } else {
    shell::draw_spaced_text(list, *font, font_size, pos, colour_override, text, spacing);
  }
}

void Galley::paint_centred(ImDrawList& list, ImVec2 centre) const {
  paint(list, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f));
}

Galley Galley::fitted(float max_width) const {
  // No font, or a width already within the limit, returns the galley unchanged.
  if (font == nullptr || size.x <= max_width) return *this;
  Galley g = *this;
  // Refitting a galley that was already cut keeps its first full text rather than the cut one.
  g.full = full.empty() ? text : full;
  const auto width = [&](std::string_view t) { return shell::spaced_text_width(*font, font_size, t, spacing); };
  // An empty tail means the result ends with the ellipsis itself.
  g.text = cut_before_ellipsis(text, {}, [&](std::string_view t) { return width(t) <= max_width; });
  g.size.x = width(g.text);
  return g;
}

void Galley::tooltip_when(bool hovered) const {
  if (hovered && shortened()) ImGui::SetTooltip("%s", full.c_str());
}

Galley text_galley(const Ui& ui, std::string_view text, Font font, ImU32 colour, float spacing) {
  const shell::SizedFont f = ui.sized(font.family, font.size_pt);
  Galley g{.text = std::string(text), .font = f.font, .font_size = f.size, .colour = colour, .spacing = spacing,
           .size = {}, .full = {}};
  if (g.font == nullptr) return g;
  // The height is the requested point size, not the sized font's size.
  g.size = ImVec2(shell::spaced_text_width(*g.font, f.size, text, spacing), font.size_pt);
  return g;
}

StyledText rich_text(std::string_view text, ImU32 colour, float size_pt) {
  return {std::string(text), {Family::Mono, size_pt}, colour, 0.0f};
}

StyledText caps_text(std::string_view text, ImU32 colour, float size_pt) {
  return {quorvane_core::unicode::to_upper(text), {Family::Mono, size_pt}, colour, 1.0f};
}

void label(const Ui& ui, const StyledText& text) {
  const Galley g = text_galley(ui, text.text, text.font, text.colour, text.spacing);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(g.size);
  g.paint(*ImGui::GetWindowDrawList(), pos);
}

void wrapped_label(const Ui& ui, const StyledText& text, float max_width) {
  const shell::SizedFont f = ui.sized(text.font.family, text.font.size_pt);
  // Without a font the text cannot be measured, so it is drawn as one unwrapped label.
  if (f.font == nullptr) return label(ui, text);
  const auto fits = [&](std::string_view line) {
    return shell::spaced_text_width(*f.font, f.size, line, text.spacing) <= max_width;
  };
  ImGui::BeginGroup();
  for (std::string& line : wrap_lines(text.text, fits)) label(ui, {std::move(line), text.font, text.colour, text.spacing});
  ImGui::EndGroup();
}

std::vector<std::string> wrap_lines(std::string_view text, const std::function<bool(std::string_view)>& fits) {
  std::vector<std::string> lines;
  std::string line;
  // Puts the longest start of `word` that fits (one character at least) on a line of its
  // own until the rest fits; a longer start is never narrower, so it is found by halving.
  const auto break_word = [&](std::string_view word) {
    while (!word.empty() && !fits(word)) {
      std::vector<std::size_t> ends;
      for (std::size_t pos = 0; pos < word.size();) {
        quorvane_core::unicode::next_code_point(word, pos);
        ends.push_back(pos);
      }
      // lo starts at 1 so at least one character is cut off each pass even when it alone does not
      // fit, which keeps the loop moving forward.
      std::size_t lo = 1;
      std::size_t hi = ends.size();
      while (lo < hi) {
        // Rounding mid up lets lo = mid always make progress. For a word "abcdef" whose first four
        // characters fit, the search settles on 4, emits "abcd" and returns "ef" to start the next
        // line.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(word.substr(0, ends[mid - 1]))) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      lines.emplace_back(word.substr(0, ends[lo - 1]));
      word.remove_prefix(ends[lo - 1]);
    }
    return std::string(word);
  };
  std::size_t start = 0;
  // The last word ends at text.size(), and start then passes the end. Each space starts a new
  // word, so two spaces in a row yield an empty word joined with an extra space.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (fits(joined)) {
      line = joined;
    } else {
      if (!line.empty()) lines.push_back(std::move(line));
      line = break_word(word);
    }
    start = end + 1;
  }
  // Empty text still gives one empty line, so the result is never empty.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

void caption_label(const Ui& ui, ImU32 colour, std::string_view text) {
  label(ui, {quorvane_core::unicode::to_upper(text), {Family::Mono, 10.0f}, colour, 1.0f});
}

void section_header(const shell::I18n& texts, ImU32 colour, const Ui& ui, std::string_view key) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  label(ui, {quorvane_core::unicode::to_upper(texts.t(key)), {Family::Mono, 9.5f}, colour, 1.0f});
}

void note_label(const Ui& ui, const ThemePalette& palette, std::string_view text) {
  const shell::SizedFont font = ui.sized(Family::Proportional, 10.5f);
  // Holds the wrap width at 1 or more even when no width is left in the region.
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const char* end = text.data() + text.size();
  const ImVec2 size = font.font->CalcTextSizeA(font.size, FLT_MAX, wrap, text.data(), end);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  ImGui::GetWindowDrawList()->AddText(font.font, font.size, pos, palette.im(shell::WeakText), text.data(), end,
                                      wrap);
}

std::string cut_before_ellipsis(std::string_view head, std::string_view tail,
                                const std::function<bool(std::string_view)>& fits) {
  // Where each whole character of `head` ends: the places a cut may fall.
  std::vector<std::size_t> ends;
  for (std::size_t pos = 0; pos < head.size();) {
    quorvane_core::unicode::next_code_point(head, pos);
    ends.push_back(pos);
  }
  const auto cut_at = [&](std::size_t count) {
    // A count of 0 keeps nothing, giving just the ellipsis and the tail.
    std::string_view kept = head.substr(0, count == 0 ? 0 : ends[count - 1]);
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    return std::string(kept) + "…" + std::string(tail);
  };
  // A longer start is never narrower, so the longest that fits is found by halving.
  std::size_t lo = 0;
  std::size_t hi = ends.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(cut_at(mid))) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return cut_at(lo);
}

}  // namespace quorvane::widgets
