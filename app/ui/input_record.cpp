#include "app/ui/input_record.h"

#include <algorithm>
#include <cctype>

#include "core/unicode.h"

namespace quorvane::ui {

void InputRecord::key(int key, int scancode, shell::KeyAction action, shell::Mods mods, std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  pending_.keys.push_back({key, scancode, action, mods, std::move(name), false});
  active_ = true;
}

void InputRecord::character(char32_t c) {
  active_ = true;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  quorvane_core::unicode::append_utf8(pending_.text, c);
}

void InputRecord::drop(std::vector<std::filesystem::path> paths) {
  for (auto& p : paths) pending_.dropped.push_back(std::move(p));
  active_ = true;
}

void InputRecord::scroll(double dx, double dy) {
  pending_.scroll_x += static_cast<float>(dx);
  pending_.scroll_y += static_cast<float>(dy);
  active_ = true;
}

shell::FrameInput InputRecord::take(float pixels_per_point, float inner_w, float inner_h) {
  shell::FrameInput input = std::exchange(pending_, {});
  active_ = false;
  input.pixels_per_point = pixels_per_point;
  input.inner_w = inner_w;
  input.inner_h = inner_h;
  return input;
}

shell::FrameInput InputRecord::none(float pixels_per_point, float inner_w, float inner_h) {
  shell::FrameInput input;
  input.pixels_per_point = pixels_per_point;
  input.inner_w = inner_w;
  input.inner_h = inner_h;
  return input;
}

}  // namespace quorvane::ui
