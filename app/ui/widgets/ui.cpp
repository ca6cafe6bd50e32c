#include "app/ui/widgets/ui.h"

#include <imgui_internal.h>

namespace quorvane::widgets {
namespace {

// The log lives in the context's user slot, so each GUI context has its own.
ItemLog* attached_log() {
  return ImGui::GetCurrentContext() != nullptr ? static_cast<ItemLog*>(ImGui::GetIO().UserData) : nullptr;
}

}  // namespace

void log_item(ImGuiID id, ImVec2 min, ImVec2 max) {
  if (ItemLog* log = attached_log())
    log->items.push_back({id, min, max, ImGui::GetCurrentWindow()->ID});
}

const ItemLog::Item* ItemLog::find(ImGuiID id) const {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

const ItemLog::Named* ItemLog::named(std::string_view name, int frame) const {
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    if (it->frame == frame && it->name == name) return &*it;
  return nullptr;
}

void name_rect(std::string_view name, ImVec2 min, ImVec2 max) {
  if (ItemLog* log = attached_log())
    log->names.push_back({std::string(name), min, max, ImGui::GetFrameCount()});
}

void name_item(std::string_view name) { name_rect(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

std::optional<ImRect> named_item(std::string_view name) {
  const ItemLog* log = attached_log();
  // Between frames the frame count is that of the frame just ended.
  const ItemLog::Named* item = log != nullptr ? log->named(name, ImGui::GetFrameCount()) : nullptr;
  if (item == nullptr) return std::nullopt;
  return ImRect(item->min, item->max);
}

void log_text(ItemLog::Text text) {
  if (ItemLog* log = attached_log()) {
    text.window = ImGui::GetCurrentWindow()->ID;
    log->texts.push_back(std::move(text));
  }
}

bool item_log_attached() { return attached_log() != nullptr; }

void attach_item_log(ItemLog* log) { ImGui::GetIO().UserData = log; }

void log_last_item() {
  const ImGuiLastItemData& last = ImGui::GetCurrentContext()->LastItemData;
  log_item(last.ID, last.Rect.Min, last.Rect.Max);
}

Response interact(ImGuiID id, ImVec2 size, bool enabled) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(size);
  return sense(id, pos, ImVec2(pos.x + size.x, pos.y + size.y), enabled);
}

Response sense(ImGuiID id, ImVec2 min, ImVec2 max, bool enabled) {
  const ImRect bb(min, max);
  Response r{.min = min, .max = max};
  log_item(id, min, max);
  if (!ImGui::ItemAdd(bb, id) || !enabled) return r;
  r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.held);
  return r;
}

void inner_outline(ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 colour) {
  // The toolkit strokes half a pixel inside the rectangle it is given, which with a
  // width of 1 covers exactly the outermost pixels.
  list.AddRect(min, max, colour, 0.0f, 0, 1.0f);
}

}  // namespace quorvane::widgets
