#include "app/ui/tests/id_clashes.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

// The toolkit's item registration, ImGui::ItemAdd(const ImRect&, ImGuiID, const ImRect*,
// ImGuiItemFlags), under its linker name: the test programs are linked with
// --wrap on it (app/ui/CMakeLists.txt), so calls to it from the toolkit's widgets and
// tables and from the program reach the first function, which calls the second, the
// toolkit's own.
extern "C" bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                         ImGuiItemFlags flags);
extern "C" bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                         ImGuiItemFlags flags);

namespace quorvane::ui::test {
namespace {

// What is known of one GUI context: the items of the frame under way (for each window,
// each identifier with the rectangle of the item that took it first), and the clashes
// told, each once while the context lives.
struct Seen {
  std::unordered_map<ImGuiID, std::unordered_map<ImGuiID, ImRect>> windows;
  std::unordered_set<std::uint64_t> told;  // window and identifier
};

std::unordered_map<ImGuiContext*, Seen>& contexts() {
  static std::unordered_map<ImGuiContext*, Seen> c;
  return c;
}

std::vector<std::string>* catcher = nullptr;
long checked = 0;

// Starts following a context: its items are forgotten when it begins a frame, and the
// whole record when it shuts down.
Seen& seen_in(ImGuiContext* ctx) {
  const auto [it, fresh] = contexts().try_emplace(ctx);
  if (fresh) {
    ImGuiContextHook begin;
    begin.Type = ImGuiContextHookType_NewFramePre;
    begin.Callback = [](ImGuiContext* c, ImGuiContextHook*) { contexts()[c].windows.clear(); };
    ImGui::AddContextHook(ctx, &begin);
    ImGuiContextHook end;
    end.Type = ImGuiContextHookType_Shutdown;
    end.Callback = [](ImGuiContext* c, ImGuiContextHook*) { contexts().erase(c); };
    ImGui::AddContextHook(ctx, &end);
  }
  return it->second;
}

std::string rect_text(const ImRect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.0f, %.0f)-(%.0f, %.0f)", static_cast<double>(r.Min.x),
                static_cast<double>(r.Min.y), static_cast<double>(r.Max.x), static_cast<double>(r.Max.y));
  return buf;
}

void note_item(const ImRect& bb, ImGuiID id) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImGuiWindow* window = ctx != nullptr ? ctx->CurrentWindow : nullptr;
  if (window == nullptr) return;
  ++checked;
  Seen& seen = seen_in(ctx);
  const auto [first, fresh] = seen.windows[window->ID].try_emplace(id, bb);
  if (fresh || !seen.told.insert((std::uint64_t{window->ID} << 32) | id).second) return;
  char id_text[16];
  std::snprintf(id_text, sizeof id_text, "0x%08X", id);
  const std::string line = std::string("window \"") + window->Name + "\": two items under the identifier " + id_text +
                           " in frame " + std::to_string(ctx->FrameCount) + ", at " + rect_text(first->second) +
                           " and at " + rect_text(bb);
  if (catcher != nullptr) {
    catcher->push_back(line);
  } else {
    ADD_FAILURE() << line;
  }
}

}  // namespace

CaughtClashes::CaughtClashes() { catcher = &lines_; }
CaughtClashes::~CaughtClashes() { catcher = nullptr; }

long items_checked() { return checked; }

}  // namespace quorvane::ui::test

extern "C" bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                         ImGuiItemFlags flags) {
  if (id != 0) quorvane::ui::test::note_item(bb, id);
  return __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, flags);
}
