/*
 * Collects window events into a queue of per-frame FrameInput records. Each event appends to the
 * last record, cut starts a new record, and take hands out the oldest. The queue always holds at
 * least one record. Every event sets active_, and take clears it only when nothing waits for a
 * later frame.
 */
#include "app/ui/input_record.h"

#include <algorithm>
#include <cctype>

#include "app/io/files.h"
#include "core/unicode.h"

namespace quorvane::ui {

void InputRecord::key(int key, int scancode, shell::KeyAction action, shell::Mods mods, std::string name) {
  // Lower-cases byte by byte with std::tolower.
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // The trailing false is the last field of the stored key event.
  pending_.back().keys.push_back({key, scancode, action, mods, std::move(name), false});
  active_ = true;
}

void InputRecord::character(char32_t c) {
  active_ = true;
  // Values past U+10FFFF and UTF-16 surrogates are dropped, but the event still marks the record
  // active.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  quorvane_core::unicode::append_utf8(pending_.back().text, c);
}

void InputRecord::drop(std::vector<std::filesystem::path> paths) {
  for (auto& p : paths) pending_.back().dropped.push_back(std::move(p));
  active_ = true;
}

void InputRecord::scroll(double dx, double dy) {
  pending_.back().scroll_x += static_cast<float>(dx);
  pending_.back().scroll_y += static_cast<float>(dy);
  active_ = true;
}

void InputRecord::cut() {
  // Without the memory for it, what follows joins the frame before.
  (void)files::or_no_memory(
      [&] {
        pending_.emplace_back();
        return true;
      },
      [] { return false; });
  active_ = true;
}

shell::FrameInput InputRecord::take(float pixels_per_point, float inner_w, float inner_h) {
  shell::FrameInput input = std::move(pending_.front());
  pending_.pop_front();
  // A later frame's input begins with an event: what waits is input.
  active_ = !pending_.empty();
  // Restores the never-empty invariant, so the next event always has a record to append to.
  if (pending_.empty()) pending_.emplace_back();
  input.pixels_per_point = pixels_per_point;
  input.inner_w = inner_w;
  input.inner_h = inner_h;
  return input;
}

// Static: leaves the queue and the active flag as they are.
shell::FrameInput InputRecord::none(float pixels_per_point, float inner_w, float inner_h) {
  shell::FrameInput input;
  input.pixels_per_point = pixels_per_point;
  input.inner_w = inner_w;
  input.inner_h = inner_h;
  return input;
}

}  // namespace quorvane::ui
