#pragma once
// Drives the side panels of the whole application with the pointer, in the App harness:
// widgets log where they landed (widgets::ItemLog), a widget is found by its identity
// path under a toolkit window (the names and indices its callers push, then its own
// name), scrolled into view when needed, and clicked, dragged or typed into.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/files.h"
#include "app/ui/tests/app_harness.h"
#include "app/ui/tests/item_paths.h"
#include "app/ui/widgets/ui.h"
#include "core/codec.h"
#include "core/presets.h"

namespace quorvane::ui {

class PanelHarness : public AppHarness {
 protected:
  // Starts the application with the item log attached and runs a first frame.
  void start_panel(bool run_jobs = false) {
    start(run_jobs);
    widgets::attach_item_log(&log);
    step();
  }

  void TearDown() override {
    if (gui) {
      ImGui::SetCurrentContext(gui->context());
      widgets::attach_item_log(nullptr);
    }
    AppHarness::TearDown();
  }

  // One frame with a fresh log.
  void step(std::chrono::milliseconds by = std::chrono::milliseconds(0)) {
    log.clear();
    frame(by);
  }

  // The scroll area of the left panel and the window of its tab bar.
  static ImGuiWindow* left_scroll() { return window_named("left/scroll_"); }
  static ImGuiWindow* left_bar() { return window_named("left/bar_"); }

  // The id of `path` in the left panel's scroll area.
  static ImGuiID in_left(std::initializer_list<IdPart> path) {
    ImGuiWindow* w = left_scroll();
    return w != nullptr ? id_path(w->ID, path) : 0;
  }

  // Where item `id` landed in the last frame, scrolling its window until it is in view.
  std::optional<ImRect> reveal(ImGuiID id, ImGuiWindow* window) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      const widgets::ItemLog::Item* item = log.find(id);
      if (item == nullptr) return std::nullopt;
      const ImRect r(item->min, item->max);
      const ImRect& clip = window->InnerClipRect;
      if (r.Min.y >= clip.Min.y && r.Max.y <= clip.Max.y) return r;
      ImGui::SetScrollY(window, window->Scroll.y + (r.Min.y - clip.Min.y) - 40.0f);
      step();
      step();
    }
    return std::nullopt;
  }

  std::optional<ImRect> reveal_left(std::initializer_list<IdPart> path) { return reveal(in_left(path), left_scroll()); }

  // A click in the middle of the left panel's item at `path`; false when it is not drawn.
  bool click_left(std::initializer_list<IdPart> path) {
    const auto r = reveal_left(path);
    if (!r) return false;
    log.clear();
    click(r->GetCenter());
    return true;
  }

  // A double click in the middle of the left panel's item at `path`, after a pause long
  // enough that no earlier click pairs with it; false when it is not drawn.
  bool double_click_left(std::initializer_list<IdPart> path) {
    const auto r = reveal_left(path);
    if (!r) return false;
    for (int i = 0; i < 30; ++i) step();
    log.clear();
    double_click(r->GetCenter());
    return true;
  }

  // Opens the combo labelled `label` in the card `card` and picks its entry `index`.
  bool choose_left(std::string_view card, std::string_view label, std::size_t index) {
    if (!click_left({card, label, "##combo"})) return false;
    step();  // one frame of the open list alone in the log
    ImGuiWindow* popup = window_named("##Combo_");
    if (popup == nullptr) return false;
    // The list's entries, in order, are the items logged in the list's window.
    std::vector<ImGuiID> entries;
    for (const widgets::ItemLog::Item& item : log.items) {
      if (item.window == popup->ID) entries.push_back(item.id);
    }
    if (index >= entries.size()) return false;
    const auto r = reveal(entries[index], popup);
    if (!r) return false;
    log.clear();
    click(r->GetCenter());
    return true;
  }

  // Drags the pointer from `from` to `to` in `steps` frames, the primary button held.
  void drag(ImVec2 from, ImVec2 to, int steps = 4) {
    gui->input.mouse = from;
    step();
    gui->input.buttons[0] = true;
    step();
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      gui->input.mouse = ImVec2(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
      step();
    }
    gui->input.buttons[0] = false;
    step();
  }

  // Types `text` into the field that has the keyboard, then presses Enter.
  void type_and_enter(const std::string& text) {
    gui->input.text = text;
    step();
    gui->input.keys = {ImGuiKey_Enter};
    step();
    gui->input.keys.clear();
    step();
  }

  // The left panel of the last frame, from below the toolbar to above the status bar, as
  // the PNG file `name` in the working folder (a drawing fixture).
  void left_panel_picture(const std::string& name) {
    const int w = gui->framebuffer_width();
    const std::vector<std::uint8_t> all = gui->rgba();
    const int x1 = 326;
    const int y0 = 106;
    const int y1 = static_cast<int>(screen().y) - 28;
    std::vector<std::uint8_t> part;
    for (int y = y0; y < y1; ++y) {
      const auto row = all.begin() + (static_cast<std::ptrdiff_t>(y) * w) * 4;
      part.insert(part.end(), row, row + x1 * 4);
    }
    const auto png = quorvane_core::codec::png_encode(x1, y1 - y0, 6, 8, part, std::nullopt);
    ASSERT_TRUE(png.ok()) << png.error();
    const auto path = std::filesystem::current_path() / name;
    ASSERT_TRUE(files::write_file(path, *png).ok());
    std::printf("left panel: %s\n", path.c_str());
  }

  // The texts of the last frame painted in the region `region` ("left", "right") and
  // its child windows, within their window's visible height (a text scrolled out of
  // view is not cut).
  std::vector<const widgets::ItemLog::Text*> region_texts(std::string_view region) const {
    std::vector<const widgets::ItemLog::Text*> out;
    for (const widgets::ItemLog::Text& t : log.texts) {
      ImGuiWindow* w = ImGui::FindWindowByID(t.window);
      if (w == nullptr || std::string_view(w->RootWindow->Name) != region) continue;
      const ImRect& view = w->InnerClipRect;
      if (t.min.y < view.Min.y || t.max.y > view.Max.y) continue;
      out.push_back(&t);
    }
    return out;
  }

  // What is wrong with the texts of `region` in the last frame: a text reaching beyond
  // the clip rectangle it was painted in (cut off by its box), or two texts of one
  // window painted over each other. One line per fault.
  std::vector<std::string> text_faults(std::string_view region) const {
    constexpr float slack = 0.5f;
    const std::vector<const widgets::ItemLog::Text*> texts = region_texts(region);
    std::vector<std::string> faults;
    for (const widgets::ItemLog::Text* t : texts) {
      if (t->min.x < t->clip_min.x - slack || t->max.x > t->clip_max.x + slack)
        faults.push_back("\"" + t->text + "\" is cut: " + std::to_string(t->min.x) + ".." + std::to_string(t->max.x) +
                         " in " + std::to_string(t->clip_min.x) + ".." + std::to_string(t->clip_max.x));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      for (std::size_t j = i + 1; j < texts.size(); ++j) {
        const widgets::ItemLog::Text& a = *texts[i];
        const widgets::ItemLog::Text& b = *texts[j];
        if (a.window != b.window) continue;
        const bool apart = a.max.x <= b.min.x + slack || b.max.x <= a.min.x + slack || a.max.y <= b.min.y + slack ||
                           b.max.y <= a.min.y + slack;
        if (!apart) faults.push_back("\"" + a.text + "\" and \"" + b.text + "\" overlap");
      }
    }
    return faults;
  }

  // The whole texts of `region` shown shortened with an ellipsis in the last frame.
  std::vector<std::string> shortened_texts(std::string_view region) const {
    std::vector<std::string> out;
    for (const widgets::ItemLog::Text* t : region_texts(region))
      if (t->shortened) out.push_back(t->text);
    return out;
  }

  // One view of a panel for walk_texts: its name and what shows it.
  struct TextView {
    std::string name;
    std::function<void()> set;
  };

  // Shows every view in English, then in French, two frames each, and fails the test
  // for every fault text_faults finds in `region`; a view whose region scrolls is
  // looked at from its top to its bottom, a view's height at a time. The whole texts
  // shown shortened with an ellipsis in any view.
  std::set<std::string> walk_texts(std::string_view region, std::span<const TextView> views) {
    std::set<std::string> shortened;
    const auto look = [&] {
      for (const std::string& fault : text_faults(region)) ADD_FAILURE() << fault;
      for (std::string& text : shortened_texts(region)) shortened.insert(std::move(text));
    };
    for (const shell::Lang lang : {shell::Lang::En, shell::Lang::Fr}) {
      if (app->i18n.lang != lang) {
        app->actions.emplace_back(shell::AppAction::ToggleLang{});
        step();
      }
      EXPECT_EQ(app->i18n.lang, lang);
      for (const TextView& v : views) {
        SCOPED_TRACE(v.name + (lang == shell::Lang::En ? ", English" : ", French"));
        v.set();
        step();
        step();
        EXPECT_FALSE(region_texts(region).empty());
        look();
        for (ImGuiWindow* w : scrolling_windows(region)) {
          while (w->Scroll.y < w->ScrollMax.y) {
            const float was = w->Scroll.y;
            const float by = std::max(w->InnerClipRect.GetHeight() - 40.0f, 40.0f);
            ImGui::SetScrollY(w, std::min(w->Scroll.y + by, w->ScrollMax.y));
            step();
            step();
            look();
            if (!(w->Scroll.y > was)) break;  // the view no longer scrolls
          }
          ImGui::SetScrollY(w, 0.0f);
        }
      }
    }
    return shortened;
  }

  // The windows of `region` drawn in the last frame whose content scrolls.
  static std::vector<ImGuiWindow*> scrolling_windows(std::string_view region) {
    std::vector<ImGuiWindow*> out;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::string_view(w->RootWindow->Name) == region && w->ScrollMax.y > 0.0f) out.push_back(w);
    return out;
  }

  // Every effect of the active document on, with a second pattern, a custom tile and a
  // user preset "u1": the panels show their optional rows and longest summaries.
  void every_effect_on() {
    doc::Doc& d = app->active_doc();
    quorvane_core::params::ImgParams& img = d.state.img;
    img.mirrorMode = "kaleido";
    img.polarMode = "unwrap";
    img.cells = img.slices = img.flowOn = img.echoOn = img.slitOn = img.pressOn = true;
    img.zoneMode = "radial";
    img.zonePat = quorvane_core::presets::plate_preset("rd_spots", 1);
    img.grain = 30.0f;
    d.custom_tile = doc::UserTile{std::vector<float>(64 * 48, 0.5f), "grain.png", 64, 48};
    store::UserPreset mine;
    mine.id = "u1";
    mine.name = "Night lines";
    mine.scope = "all";
    app->user_presets.push_back(mine);
  }

  widgets::ItemLog log;
};

// The window sizes the painted-text walks run at: the smallest window, where the side
// panels scroll, and one tall enough that no panel scrolls.
inline const ImVec2 text_walk_sizes[] = {{1240.0f, 700.0f}, {1360.0f, 2400.0f}};

// A fixture `Base` on a screen of the test's parameter, a size of text_walk_sizes.
template <class Base>
class SizedScreen : public Base, public ::testing::WithParamInterface<ImVec2> {
 protected:
  ImVec2 screen() const override { return this->GetParam(); }
};

// "1240x700" for a test run at that window size.
inline std::string size_name(const ::testing::TestParamInfo<ImVec2>& info) {
  return std::to_string(static_cast<int>(info.param.x)) + "x" + std::to_string(static_cast<int>(info.param.y));
}

}  // namespace quorvane::ui

// A window size in test names and messages: "1240 x 700".
inline void PrintTo(const ImVec2& size, std::ostream* os) { *os << size.x << " x " << size.y; }
