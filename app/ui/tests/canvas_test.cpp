#include "app/ui/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <thread>
#include <optional>
#include <string_view>

#include "app/engine/display.h"
#include "app/gpu/tests/gpu_fixture.h"
#include "app/gpu/tests/held_gpu.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/tests/panel_driver.h"
#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using doc::OutputSize;

doc::Doc doc_with_source(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px = {}) {
  if (px.empty()) px.assign(std::size_t{w} * h * 4, 128);
  doc::Doc d(quorvane_core::params::State{}, "picture.png");
  d.source = doc::Source::from_rgba(w, h, std::move(px), "picture.png");
  d.fit_request = false;
  return d;
}

// --- The view arithmetic ---------------------------------------------------------------

TEST(CanvasView, ZoomAboutKeepsTheAnchoredImagePointInPlace) {
  struct Case {
    CanvasView view;
    std::array<float, 2> anchor;
    float zoom;
  };
  const Case cases[] = {{{1.0f, {0.0f, 0.0f}}, {100.0f, 50.0f}, 1.25f},
                        {{60.0f, {-300.0f, 20.0f}}, {400.0f, 300.0f}, 64.0f},
                        {{0.021f, {10.0f, 10.0f}}, {0.0f, 0.0f}, 0.02f},
                        {{3.0f, {7.5f, -2.0f}}, {-40.0f, 900.0f}, 0.5f}};
  for (const Case& c : cases) {
    const CanvasView v = zoom_about(c.view, c.anchor, c.zoom);
    EXPECT_EQ(v.zoom, c.zoom);
    for (std::size_t i = 0; i < 2; ++i) {
      const float before = (c.anchor[i] - c.view.pan[i]) / c.view.zoom;
      const float after = (c.anchor[i] - v.pan[i]) / v.zoom;
      EXPECT_NEAR(after, before, 1e-3f * std::max(1.0f, std::abs(before))) << i;
    }
  }
}

TEST(CanvasView, ZoomIsClampedToItsRange) {
  EXPECT_EQ(clamp_zoom(80.0f), max_zoom);
  EXPECT_EQ(clamp_zoom(0.001f), min_zoom);
  EXPECT_EQ(clamp_zoom(std::nanf("")), min_zoom);
  EXPECT_EQ(clamp_zoom(1.5f), 1.5f);
}

TEST(CanvasView, ScrollOf240PointsZoomsByE) {
  EXPECT_FLOAT_EQ(scroll_zoom_factor(240.0f), std::numbers::e_v<float>);
  EXPECT_FLOAT_EQ(scroll_zoom_factor(-240.0f), 1.0f / std::numbers::e_v<float>);
  // one wheel notch is one zoom step of the keys and buttons
  EXPECT_NEAR(scroll_zoom_factor(points_per_wheel_notch), 1.25f, 1e-5f);
  EXPECT_NEAR(scroll_zoom_factor(-points_per_wheel_notch), 0.8f, 1e-5f);
}

TEST(CanvasView, FitLeaves24PointsFreeAndCentres) {
  // a 1200 x 800 picture in a 1000 x 700 point canvas at 2 pixels per point
  const CanvasView v = fit_view({2000, 1400}, {1200, 800}, 2.0f);
  EXPECT_NEAR(v.zoom, 1.58667f, 1e-5f);
  EXPECT_NEAR(v.pan[0], 48.0f, 1e-3f);  // width decides: 48 pixels free left and right
  // (1400 - 800 x zoom) / 2 = 65.3: the image starts on a whole pixel
  EXPECT_EQ(v.pan[1], 65.0f);
  // a canvas too small for the margins, and a huge picture, stay within the zoom range
  EXPECT_EQ(fit_view({40, 40}, {100, 100}, 1.0f).zoom, min_zoom);
  EXPECT_EQ(fit_view({4000, 4000}, {1, 1}, 1.0f).zoom, max_zoom);
}

TEST(CanvasView, DisplaySizeIsTheSourceSizeOnlyForTheUnscreenedViewBeforeARender) {
  doc::Doc d = doc_with_source(400, 200);
  d.state.img.scale = 50.0f;
  EXPECT_EQ(display_size(d, 16384), (OutputSize{200, 100}));
  d.view = doc::ViewMode::Original;
  EXPECT_EQ(display_size(d, 16384), (OutputSize{400, 200}));
  d.render_ready = true;
  EXPECT_EQ(display_size(d, 16384), (OutputSize{200, 100}));
  d.source.reset();
  EXPECT_EQ(display_size(d, 16384), (OutputSize{}));
}

TEST(CanvasView, RulerStepFollowsPointsPerCentimetre) {
  // 300 dpi, zoom 1, 2 pixels per point: 59.06 points per cm
  const float p = points_per_cm(1.0f, 300.0f, 2.0f);
  EXPECT_NEAR(p, 59.055f, 1e-3f);
  EXPECT_EQ(ruler_step_cm(p), 2.0f);
  EXPECT_EQ(ruler_step_cm(points_per_cm(2.0f, 300.0f, 2.0f)), 1.0f);
  EXPECT_EQ(ruler_step_cm(25.0f), 5.0f);
  EXPECT_EQ(ruler_step_cm(10.5f), 5.0f);
  EXPECT_EQ(ruler_step_cm(10.0f), 10.0f);
  EXPECT_EQ(points_per_cm(1.0f, 0.0f, 1.0f), 1.0f / 2.54f);  // dpi below 1 counts as 1
}

TEST(CanvasView, RulerTicksCountFromTheImageCorner) {
  // 30 points per cm (step 2 cm): the image's corner at 100, the canvas from 20 to 260
  const std::vector<RulerTick> ticks = ruler_ticks(100.0f, 20.0f, 260.0f, 30.0f);
  const std::vector<RulerTick> want = {{40.0f, -2.0f}, {100.0f, 0.0f}, {160.0f, 2.0f}, {220.0f, 4.0f}};
  EXPECT_EQ(ticks, want);
  EXPECT_TRUE(ruler_ticks(0.0f, 0.0f, 100.0f, 0.9f).empty());
  EXPECT_TRUE(ruler_ticks(0.0f, 0.0f, 100.0f, std::nanf("")).empty());
  EXPECT_EQ(ruler_label(0.0f), "0");
  EXPECT_EQ(ruler_label(-0.0f), "0");
  EXPECT_EQ(ruler_label(5.0f), "5");
  EXPECT_EQ(ruler_label(-10.0f), "-10");
  EXPECT_EQ(ruler_label(12000000.0f), "12000000");  // far along a large picture: no exponent
}

TEST(CanvasView, MinimapThumbnailKeepsTheAspectAndShowsTheVisiblePart) {
  struct Case {
    std::uint32_t w, h;
    ImVec2 thumb;
  };
  for (const Case& c : {Case{3000, 1000, {120, 40}}, Case{1000, 1000, {80, 80}}, Case{1500, 1000, {120, 80}},
                        Case{1000, 2000, {40, 80}}}) {
    const MinimapRects m = minimap_rects(ImVec2(500, 400), {400, 300}, c.w, c.h, {c.w, c.h}, {});
    EXPECT_EQ(m.box_max.x, 484.0f);
    EXPECT_EQ(m.box_max.y, 384.0f);
    EXPECT_EQ(m.box_min.x, 364.0f);
    EXPECT_EQ(m.box_min.y, 304.0f);
    EXPECT_FLOAT_EQ(m.thumb_max.x - m.thumb_min.x, c.thumb.x) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(m.thumb_max.y - m.thumb_min.y, c.thumb.y) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(m.thumb_min.x + m.thumb_max.x, m.box_min.x + m.box_max.x);
  }
  // a 1000 x 1000 picture at zoom 2, its left quarter off the canvas to the left:
  // the canvas (800 x 400 pixels) shows x from 250 to 650 and y from 0 to 200
  const MinimapRects m = minimap_rects(ImVec2(500, 400), {800, 400}, 1000, 1000, {1000, 1000}, {2.0f, {-500, 0}});
  EXPECT_FLOAT_EQ(m.view_min.x - m.thumb_min.x, 80.0f * 0.25f);
  EXPECT_FLOAT_EQ(m.view_max.x - m.thumb_min.x, 80.0f * 0.65f);
  EXPECT_FLOAT_EQ(m.view_min.y - m.thumb_min.y, 0.0f);
  EXPECT_FLOAT_EQ(m.view_max.y - m.thumb_min.y, 80.0f * 0.2f);
}

// --- The panel, driven by scripted input -------------------------------------------------

class CanvasPanel : public GuiTest {
 protected:
  CanvasResponse draw(doc::Doc& d) {
    CanvasResponse out;
    const CanvasContext ctx{i18n_, nullptr, 16384, 1.0f, rulers, true, false, 1.0f, job_waiting};
    full_screen([&] { out = canvas_ui(ui_, palette(), ctx, d, textures_, ImVec2(0, 0), ImVec2(400, 300)); });
    return out;
  }
  std::function<void()> drawer(doc::Doc& d, CanvasResponse* out = nullptr) {
    return [this, &d, out] {
      const CanvasResponse r = draw(d);
      if (out != nullptr) {
        out->open |= r.open;
        out->demo |= r.demo;
        out->canvas_px = r.canvas_px;
      }
    };
  }
  // The image pixel under the canvas point (points from the window's top-left).
  static std::array<float, 2> image_point(const doc::Doc& d, ImVec2 at) {
    return {(at.x - 19.0f - d.pan[0]) / d.zoom, (at.y - 19.0f - d.pan[1]) / d.zoom};
  }

  // The empty state's "open" button's width.
  float open_button_w() const {
    const widgets::Ui ui{&gui_->fonts()};
    return widgets::text_galley(ui, quorvane_core::unicode::to_upper(i18n_.t("open")),
                                {shell::Family::MonoBold, 11.0f}, 0, widgets::label_spacing)
               .size.x +
           24.0f;
  }
  bool painted(std::string_view text) const {
    return std::any_of(log_.texts.begin(), log_.texts.end(), [&](const auto& t) { return t.text == text; });
  }

  shell::I18n i18n_{shell::Lang::En};
  CanvasTextures textures_;
  bool rulers = true;
  std::optional<std::string_view> job_waiting;
};

TEST_F(CanvasPanel, CanvasSizeLosesTheRulersWhenTheyAreOn) {
  doc::Doc d = doc_with_source(60, 40);
  CanvasResponse out;
  gui_->frame(drawer(d, &out));
  EXPECT_EQ(out.canvas_px, (std::array<std::uint32_t, 2>{380, 280}));
  rulers = false;
  gui_->frame(drawer(d, &out));
  EXPECT_EQ(out.canvas_px, (std::array<std::uint32_t, 2>{398, 298}));
}

TEST_F(CanvasPanel, WheelZoomsAboutThePointerWithinTheRange) {
  doc::Doc d = doc_with_source(60, 40);
  const ImVec2 at(119, 69);
  gui_->input.mouse = at;
  gui_->frame(drawer(d));
  const auto before = image_point(d, at);
  gui_->input.wheel_y = 1.0f;
  gui_->frame(drawer(d));
  EXPECT_NEAR(d.zoom, 1.25f, 1e-5f);
  for (const float notches : {3.0f, -2.0f, 400.0f}) {
    gui_->input.wheel_y = notches;
    gui_->frame(drawer(d));
    const auto after = image_point(d, at);
    EXPECT_NEAR(after[0], before[0], 1e-3f) << notches;
    EXPECT_NEAR(after[1], before[1], 1e-3f) << notches;
  }
  EXPECT_EQ(d.zoom, max_zoom);
  gui_->input.wheel_y = -1000.0f;
  gui_->frame(drawer(d));
  EXPECT_EQ(d.zoom, min_zoom);

  // away from the canvas the wheel does nothing
  gui_->input.mouse = ImVec2(5, 5);
  gui_->input.wheel_y = 5.0f;
  gui_->frame(drawer(d));
  EXPECT_EQ(d.zoom, min_zoom);
}

TEST_F(CanvasPanel, HorizontalScrollPansWithoutZooming) {
  doc::Doc d = doc_with_source(60, 40);
  gui_->input.mouse = ImVec2(200, 150);
  gui_->frame(drawer(d));
  gui_->frame([&] {
    ImGui::GetIO().MouseWheelH = 2.0f;
    draw(d);
  });
  EXPECT_EQ(d.zoom, 1.0f);
  EXPECT_FLOAT_EQ(d.pan[0], 2.0f * points_per_wheel_notch);
  EXPECT_EQ(d.pan[1], 0.0f);
}

TEST_F(CanvasPanel, DragPansAndDoubleClickFitsOnTheNextFrame) {
  doc::Doc d = doc_with_source(60, 40);
  gui_->input.mouse = ImVec2(100, 100);
  gui_->frame(drawer(d));
  gui_->input.buttons[0] = true;
  gui_->frame(drawer(d));
  gui_->input.mouse = ImVec2(130, 90);
  gui_->frame(drawer(d));
  gui_->input.mouse = ImVec2(140, 95);
  gui_->frame(drawer(d));
  gui_->input.buttons[0] = false;
  gui_->frame(drawer(d));
  EXPECT_EQ(d.pan, (std::array<float, 2>{40.0f, -5.0f}));
  EXPECT_EQ(d.zoom, 1.0f);

  // the second press asks for the fit, which the release frame carries out
  gui_->double_click(ImVec2(200, 150), drawer(d));
  EXPECT_FALSE(d.fit_request);
  EXPECT_EQ((CanvasView{d.zoom, d.pan}), fit_view({380, 280}, {60, 40}, 1.0f));
}

TEST_F(CanvasPanel, WithoutAnImageTheFitWaitsAndTheButtonsAskToOpenOrShowTheDemo) {
  doc::Doc d(quorvane_core::params::State{}, "empty");
  ASSERT_TRUE(d.fit_request);
  CanvasResponse out;
  gui_->frame(drawer(d, &out));
  EXPECT_TRUE(d.fit_request);
  EXPECT_FALSE(out.open || out.demo);

  // The row starts at the top-left of a 300 x 32 area centred 18 points below the
  // canvas's centre (209, 159): "open" first, then "demo" after 6 points.
  const float open_w = open_button_w();
  gui_->click(ImVec2(59 + 4, 161 + 15), drawer(d, &out));
  EXPECT_TRUE(out.open);
  EXPECT_FALSE(out.demo);
  out = {};
  gui_->click(ImVec2(59 + open_w + 6 + 4, 161 + 15), drawer(d, &out));
  EXPECT_FALSE(out.open);
  EXPECT_TRUE(out.demo);
}

// An export job's document before its first picture: a picture loaded there would be
// replaced by the job's and lost with its tab. The canvas says what the job waits for
// and has no buttons where the empty state has them.
TEST_F(CanvasPanel, AJobsDocumentWithoutAPictureSaysWhatItWaitsForAndOffersNothingToLoad) {
  struct Case {
    const char* name;
    std::string_view text;
  };
  const Case cases[] = {{"a video being analysed", i18n_.t("videoProbing")}, {"a picture on its way", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Doc d(quorvane_core::params::State{}, "lot");
    job_waiting = c.text;
    CanvasResponse out;
    gui_->frame(drawer(d, &out));
    log_.clear();
    gui_->frame(drawer(d, &out));
    EXPECT_EQ(painted("Analyzing the video…"), !c.text.empty());
    EXPECT_FALSE(painted(i18n_.t("dropHint")));
    // where the empty state's two buttons are (see the test before)
    for (const ImVec2 at : {ImVec2(59 + 4, 161 + 15), ImVec2(59 + open_button_w() + 6 + 4, 161 + 15)}) {
      gui_->click(at, drawer(d, &out));
      EXPECT_FALSE(out.open || out.demo);
    }
  }
}

// One-pixel lines are one pixel of their colour: the corner marks, the rulers' edges and
// ticks, and the image's outline, each against the pixels beside it, in both themes.
TEST(CanvasLines, OnePixelLinesCoverOnePixelInTheirColour) {
  QUORVANE_RENDERING_GUI(h, (Headless::Options{.width = 400, .height = 300}));
  const shell::I18n i18n(shell::Lang::En);
  // 60 x 40 at zoom 2 from (40, 30): on the canvas, whose corner is (19, 19), the image
  // covers x 59..178 and y 49..128; at 300 dpi a centimetre is 236 points, so the
  // rulers' zero ticks lie at x 59 and y 49.
  doc::Doc d = doc_with_source(60, 40);
  d.zoom = 2.0f;
  d.pan = {40.0f, 30.0f};
  CanvasTextures textures;
  for (const shell::Theme theme : {shell::Theme::Dark, shell::Theme::Light}) {
    SCOPED_TRACE(theme == shell::Theme::Dark ? "dark" : "light");
    h.set_theme(theme);
    const shell::ThemePalette& pal = h.palette();
    const CanvasContext ctx{i18n, nullptr, 16384, 1.0f, true, true, false, 1.0f, std::nullopt};
    h.frame([&] {
      full_screen([&] { canvas_ui(widgets::Ui{&h.fonts()}, pal, ctx, d, textures, ImVec2(0, 0), ImVec2(400, 300)); });
    });
    const std::string name = std::string("canvas_lines_") + (theme == shell::Theme::Dark ? "dark" : "light") + ".png";
    ASSERT_TRUE(h.write_png(name).ok());

    const auto rgb = [](ImU32 c) {
      return std::array<int, 3>{static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                static_cast<int>((c >> 16) & 0xFF)};
    };
    const std::array<int, 3> canvas = rgb(pal.im(shell::Canvas));
    const std::array<int, 3> panel = rgb(pal.im(shell::Panel));
    std::array<int, 3> mark{};  // the accent at alpha 180 over the canvas
    for (int c = 0; c < 3; ++c) mark[c] = (rgb(pal.im(shell::Accent))[c] * 180 + canvas[c] * 75 + 127) / 255;
    struct Line {
      const char* what;
      int x, y;       // a pixel of the line
      int dx, dy;     // across the line
      std::array<int, 3> line, beside;
    };
    const Line lines[] = {
        {"corner mark, leg to the left", 380, 288, 0, 1, mark, canvas},
        {"corner mark, leg up", 388, 280, 1, 0, mark, canvas},
        {"corner mark, far end of the leg", 375, 288, 0, 1, mark, canvas},
        {"top ruler's edge", 200, 18, 0, 1, rgb(pal.im(shell::Edge)), panel},
        {"left ruler's edge", 18, 200, 1, 0, rgb(pal.im(shell::Edge)), panel},
        {"tick of the top ruler", 59, 15, 1, 0, rgb(pal.im(shell::WeakText)), panel},
        {"tick of the left ruler", 15, 49, 0, 1, rgb(pal.im(shell::WeakText)), panel},
        {"outline, left side", 57, 90, 1, 0, rgb(pal.im(shell::Border)), canvas},
        {"outline, right side", 180, 90, 1, 0, rgb(pal.im(shell::Border)), canvas},
        {"outline, top", 100, 47, 0, 1, rgb(pal.im(shell::Border)), canvas},
        {"outline, bottom", 100, 130, 0, 1, rgb(pal.im(shell::Border)), canvas},
    };
    const auto near = [](std::array<std::uint8_t, 4> px, std::array<int, 3> want) {
      for (int c = 0; c < 3; ++c)
        if (std::abs(px[c] - want[c]) > 1) return false;
      return true;
    };
    const auto text = [](std::array<std::uint8_t, 4> px) {
      return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
    };
    for (const Line& l : lines) {
      SCOPED_TRACE(l.what);
      const auto on = h.pixel(l.x, l.y);
      EXPECT_TRUE(near(on, l.line)) << "line pixel " << text(on);
      // the pixel just before the line (the strip or the canvas; the edges of the
      // rulers are the strips' last pixels) and the one after it
      const bool edge = l.line == rgb(pal.im(shell::Edge));
      const auto before = h.pixel(l.x - l.dx, l.y - l.dy);
      const auto after = h.pixel(l.x + l.dx, l.y + l.dy);
      EXPECT_TRUE(near(before, l.beside)) << "before " << text(before);
      EXPECT_TRUE(near(after, edge ? canvas : l.beside)) << "after " << text(after);
    }
    // the leg is 14 pixels long, and no longer
    EXPECT_TRUE(near(h.pixel(374, 288), canvas)) << text(h.pixel(374, 288));
  }
}

// --- The GPU side ---------------------------------------------------------------------------

using CanvasGpu = gpu::GpuFixture;

// The picture the GPU thread has drawn, after every command queued so far has run.
CanvasFrame next_picture(gpu::Gpu& gpu, doc::Doc& d, CanvasTextures& textures, std::array<std::uint32_t, 2> size,
                         std::array<float, 3> bg) {
  gpu.finish();
  return update_picture(gpu, d, textures, size, bg);
}

TEST_F(CanvasGpu, PreviewTextureHasTheCanvasSizeAndShowsImagePixelsAtPanAndZoom) {
  // 5 x 3 dark grey with a white top-left and a mid-grey bottom-right pixel
  std::vector<std::uint8_t> px(5 * 3 * 4, 40);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  for (int c = 0; c < 3; ++c) {
    px[c] = 255;
    px[(2 * 5 + 4) * 4 + c] = 160;
  }
  doc::Doc d = doc_with_source(5, 3, px);
  d.view = doc::ViewMode::Original;
  d.zoom = 2.0f;
  d.pan = {3.0f, 1.0f};
  CanvasTextures textures;
  const std::array<float, 3> bg{12.0f / 255.0f, 34.0f / 255.0f, 56.0f / 255.0f};
  const CanvasFrame queued = update_picture(gpu(), d, textures, {20, 12}, bg);
  EXPECT_EQ(queued.picture, nullptr);  // nothing finished yet
  EXPECT_TRUE(queued.drawing);
  const CanvasFrame first = next_picture(gpu(), d, textures, {20, 12}, bg);
  ASSERT_NE(first.picture, nullptr);
  EXPECT_TRUE(first.arrived);
  EXPECT_FALSE(first.drawing);
  const gpu::GpuTexture shown_tex = first.picture->texture;
  EXPECT_EQ(shown_tex.w, 20u);
  EXPECT_EQ(shown_tex.h, 12u);
  const std::vector<std::uint8_t> shown = gpu().readback(shown_tex);
  ASSERT_EQ(shown.size(), 20u * 12u * 4u);
  const auto at = [&](int x, int y, int c) { return static_cast<int>(shown[(y * 20 + x) * 4 + c]); };
  // The preview shows the bytes the export would write: an image pixel shown one to one
  // keeps its own bytes.
  const auto as_shown = [](int v) { return v; };
  // The background around the image shows its own bytes.
  struct Probe {
    int x, y;
    std::array<int, 3> rgb;
    bool background;
  };
  for (const Probe& p : {Probe{3, 1, {255, 255, 255}, false}, Probe{4, 2, {255, 255, 255}, false},
                         Probe{5, 1, {40, 40, 40}, false}, Probe{12, 6, {160, 160, 160}, false},
                         Probe{2, 1, {12, 34, 56}, true}, Probe{13, 6, {12, 34, 56}, true},
                         Probe{12, 7, {12, 34, 56}, true}}) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(at(p.x, p.y, c), p.background ? p.rgb[c] : as_shown(p.rgb[c]), 1)
          << p.x << "," << p.y << " channel " << c;
    }
  }

  // A frame of the same view draws nothing; a new view is drawn into the spare
  // texture while the last picture stays shown; a new size makes a new texture.
  const CanvasFrame same = next_picture(gpu(), d, textures, {20, 12}, bg);
  EXPECT_EQ(same.picture, first.picture);
  EXPECT_FALSE(same.arrived);
  EXPECT_FALSE(same.drawing);
  d.pan = {4.0f, 1.0f};
  const CanvasFrame moved = update_picture(gpu(), d, textures, {20, 12}, bg);
  ASSERT_NE(moved.picture, nullptr);
  EXPECT_EQ(moved.picture->pan, (std::array<float, 2>{3.0f, 1.0f}));
  EXPECT_TRUE(moved.drawing);
  const CanvasFrame second = next_picture(gpu(), d, textures, {20, 12}, bg);
  ASSERT_NE(second.picture, nullptr);
  EXPECT_EQ(second.picture->pan, (std::array<float, 2>{4.0f, 1.0f}));
  EXPECT_NE(second.picture->texture.texture, shown_tex.texture);
  d.pan = {3.0f, 1.0f};
  update_picture(gpu(), d, textures, {20, 12}, bg);
  const CanvasFrame back = next_picture(gpu(), d, textures, {20, 12}, bg);
  ASSERT_NE(back.picture, nullptr);
  EXPECT_EQ(back.picture->texture.texture, shown_tex.texture);  // the spare, drawn again
  EXPECT_EQ(gpu().readback(back.picture->texture), shown);
  update_picture(gpu(), d, textures, {38, 12}, bg);
  const CanvasFrame resized = next_picture(gpu(), d, textures, {38, 12}, bg);
  ASSERT_NE(resized.picture, nullptr);
  EXPECT_EQ(resized.picture->texture.w, 38u);
}

// A pan by whole pixels keeps the texels the old picture shares with the new one: what
// is kept and what is drawn cover the picture exactly once, each kept texel moved by the
// pan's change; fractional pans, no move and moves of the whole picture keep nothing.
TEST(PictureShift, KeptAndDrawnTexelsCoverThePictureOnce) {
  constexpr std::uint32_t w = 9;
  constexpr std::uint32_t h = 6;
  struct Case {
    const char* name;
    std::array<float, 2> from, to;
    bool kept;
  };
  const Case cases[] = {
      {"right", {3, 1}, {5, 1}, true},
      {"left", {3, 1}, {-1, 1}, true},
      {"up", {0, 0}, {0, -4}, true},
      {"down and left", {-2, 7}, {-10, 9}, true},
      {"all but one column", {0, 0}, {8, 5}, true},
      {"no move", {4, 4}, {4, 4}, false},
      {"by the width", {0, 0}, {9, 0}, false},
      {"by the height", {0, 0}, {0, -6}, false},
      {"from a fractional pan", {0.5f, 0}, {1.5f, 0}, false},
      {"to a fractional pan", {0, 0}, {0, 2.25f}, false},
      {"beyond exact floats", {0, 0}, {1.0e8f, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PictureShift> shift = picture_shift(c.from, c.to, w, h);
    ASSERT_EQ(shift.has_value(), c.kept);
    if (!shift) continue;
    const int dx = static_cast<int>(c.to[0] - c.from[0]);
    const int dy = static_cast<int>(c.to[1] - c.from[1]);
    std::array<int, w * h> covered{};
    const gpu::TexelRect& f = shift->from;
    for (std::uint32_t y = 0; y < f.h; ++y) {
      for (std::uint32_t x = 0; x < f.w; ++x) {
        const int nx = static_cast<int>(shift->to_x + x);
        const int ny = static_cast<int>(shift->to_y + y);
        ASSERT_LT(nx, static_cast<int>(w));
        ASSERT_LT(ny, static_cast<int>(h));
        // the texel came from where the pan's change says
        EXPECT_EQ(static_cast<int>(f.x + x), nx - dx);
        EXPECT_EQ(static_cast<int>(f.y + y), ny - dy);
        ++covered[ny * w + nx];
      }
    }
    for (const gpu::TexelRect& r : shift->draw) {
      EXPECT_GT(r.w * r.h, 0u);
      ASSERT_LE(r.x + r.w, w);
      ASSERT_LE(r.y + r.h, h);
      for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
        for (std::uint32_t x = r.x; x < r.x + r.w; ++x) ++covered[y * w + x];
      }
    }
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
  }
}

// Pictures made by moving the last one and drawing the uncovered strips are, to the
// byte, the pictures a fresh draw makes, zoomed out (many samples per texel) and in.
TEST_F(CanvasGpu, APanByWholePixelsGivesThePictureAFreshDrawGives) {
  std::vector<std::uint8_t> px(97 * 61 * 4);
  std::uint32_t seed = 7;
  for (std::uint8_t& b : px) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  const std::array<float, 3> bg{0.1f, 0.2f, 0.3f};
  for (const float zoom : {0.37f, 1.0f, 2.5f}) {
    SCOPED_TRACE(zoom);
    doc::Doc d = doc_with_source(97, 61, px);
    d.view = doc::ViewMode::Original;
    d.zoom = zoom;
    CanvasTextures moving;
    const std::array<std::array<float, 2>, 6> pans{{{2, 3}, {5, 3}, {-4, 9}, {-4, 8}, {30, -20}, {31.5f, -20}}};
    for (const auto& pan : pans) {
      SCOPED_TRACE(std::to_string(pan[0]) + "," + std::to_string(pan[1]));
      d.pan = pan;
      update_picture(gpu(), d, moving, {40, 28}, bg);
      const CanvasFrame moved = next_picture(gpu(), d, moving, {40, 28}, bg);
      ASSERT_NE(moved.picture, nullptr);
      ASSERT_EQ(moved.picture->pan, pan);
      CanvasTextures fresh;
      update_picture(gpu(), d, fresh, {40, 28}, bg);
      const CanvasFrame drawn = next_picture(gpu(), d, fresh, {40, 28}, bg);
      ASSERT_NE(drawn.picture, nullptr);
      EXPECT_TRUE(gpu().readback(moved.picture->texture) == gpu().readback(drawn.picture->texture));
    }
  }
}

// Around the image the picture is the canvas's own colour, in both themes, to the byte:
// the darkest slots must not sink to black.
TEST_F(CanvasGpu, AroundTheImageThePictureIsTheCanvasColourOfEitherTheme) {
  doc::Doc d = doc_with_source(4, 4);
  d.view = doc::ViewMode::Original;
  d.zoom = 1.0f;
  d.pan = {6.0f, 5.0f};
  for (const shell::Theme theme : {shell::Theme::Dark, shell::Theme::Light}) {
    SCOPED_TRACE(theme == shell::Theme::Dark ? "dark" : "light");
    const shell::Color32 slot = shell::ThemePalette(theme)[shell::Canvas];
    const std::array<float, 3> bg{slot.r / 255.0f, slot.g / 255.0f, slot.b / 255.0f};
    CanvasTextures textures;
    update_picture(gpu(), d, textures, {16, 14}, bg);
    const CanvasFrame frame = next_picture(gpu(), d, textures, {16, 14}, bg);
    ASSERT_NE(frame.picture, nullptr);
    const std::vector<std::uint8_t> shown = gpu().readback(frame.picture->texture);
    for (const std::array<int, 2> at : {std::array{0, 0}, std::array{5, 7}, std::array{10, 7}, std::array{15, 13}}) {
      const std::uint8_t* px = &shown[static_cast<std::size_t>(at[1] * 16 + at[0]) * 4];
      EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), (std::array<int, 3>{slot.r, slot.g, slot.b}))
          << "at " << at[0] << "," << at[1];
    }
  }
}

// A picture queued behind work the GPU thread is busy with is not waited for: the
// canvas keeps the last finished picture until the new one is there.
TEST_F(CanvasGpu, ThePictureNeverWaitsForTheGpuThread) {
  doc::Doc d = doc_with_source(8, 8);
  d.view = doc::ViewMode::Original;
  CanvasTextures textures;
  const std::array<float, 3> bg{0.0f, 0.0f, 0.0f};
  update_picture(gpu(), d, textures, {16, 16}, bg);
  const CanvasFrame before = next_picture(gpu(), d, textures, {16, 16}, bg);
  ASSERT_NE(before.picture, nullptr);
  {
    gpu::HeldGpuThread held(gpu());
    ASSERT_TRUE(held.queued());
    d.zoom = 2.0f;
    for (int frame = 0; frame < 3; ++frame) {
      const CanvasFrame during = update_picture(gpu(), d, textures, {16, 16}, bg);
      ASSERT_NE(during.picture, nullptr);
      EXPECT_EQ(during.picture->zoom, 1.0f);  // the last finished picture
      EXPECT_TRUE(during.drawing);
    }
    EXPECT_TRUE(held.release()) << "the canvas waited for the GPU thread";
  }
  const CanvasFrame after = next_picture(gpu(), d, textures, {16, 16}, bg);
  ASSERT_NE(after.picture, nullptr);
  EXPECT_EQ(after.picture->zoom, 2.0f);
}

// Each open document keeps its last picture, so a tab switch shows one at once; the
// other textures are the active document's only, and a closed document's go.
TEST_F(CanvasGpu, EveryOpenDocumentKeepsItsLastPicture) {
  doc::Doc a = doc_with_source(8, 8);
  doc::Doc b = doc_with_source(8, 8);
  a.view = b.view = doc::ViewMode::Original;
  CanvasTextures textures;
  const std::array<float, 3> bg{0.0f, 0.0f, 0.0f};
  for (doc::Doc* d : {&a, &b}) {
    update_picture(gpu(), *d, textures, {10, 6}, bg);
    ASSERT_NE(next_picture(gpu(), *d, textures, {10, 6}, bg).picture, nullptr);
    d->zoom = 2.0f;
    update_picture(gpu(), *d, textures, {10, 6}, bg);
    ASSERT_NE(next_picture(gpu(), *d, textures, {10, 6}, bg).picture, nullptr);
  }
  const std::size_t picture = 10 * 6 * 4;
  EXPECT_EQ(textures.picture_bytes(), 4 * picture);  // a shown picture and a spare each
  const std::array<std::uint64_t, 2> open{a.id, b.id};
  textures.keep(open, b.id);
  EXPECT_EQ(textures.picture_bytes(), 3 * picture);
  // back on a: its picture is there in the first frame
  textures.keep(open, a.id);
  const CanvasFrame shown = update_picture(gpu(), a, textures, {10, 6}, bg);
  ASSERT_NE(shown.picture, nullptr);
  EXPECT_EQ(shown.picture->zoom, 2.0f);
  EXPECT_FALSE(shown.drawing);
  EXPECT_EQ(textures.picture_bytes(), 2 * picture);
  const std::array<std::uint64_t, 1> only_a{a.id};
  textures.keep(only_a, a.id);
  EXPECT_EQ(textures.pictures.count(b.id), 0u);
  EXPECT_EQ(textures.picture_bytes(), picture);
}

TEST_F(CanvasGpu, MinimapFollowsTheDocumentsSource) {
  doc::Doc d = doc_with_source(4, 2);
  CanvasTextures textures;
  const auto first = minimap_texture(gpu(), d, textures);
  ASSERT_TRUE(first);
  EXPECT_EQ(textures.minimap_source, d.source->id);
  EXPECT_EQ(first->w, 4u);
  d.source = doc::Source::from_rgba(3, 3, std::vector<std::uint8_t>(36, 9), "other.png");
  const auto second = minimap_texture(gpu(), d, textures);
  ASSERT_TRUE(second);
  EXPECT_EQ(textures.minimap_source, d.source->id);
  EXPECT_EQ(second->w, 3u);
  d.source.reset();
  EXPECT_FALSE(minimap_texture(gpu(), d, textures));
  EXPECT_FALSE(textures.minimap);
}

// --- In the application --------------------------------------------------------------------

// The whole application's frames, the canvas drawing its pictures with the engine's GPU
// context.
class CanvasOfTheApp : public PanelHarness {
 protected:
  bool painted(std::string_view text) const {
    return std::any_of(log.texts.begin(), log.texts.end(), [&](const auto& t) { return t.text == text; });
  }
  // Frames 50 ms apart on the scripted clock until `done` holds, while the engine's
  // workers run; false after two minutes.
  bool step_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Whether the active document's render is over and the canvas has the picture of it.
  bool canvas_has_render() {
    const doc::Doc& d = app->active_doc();
    if (!doc::at_rest(d) || app->render_in_flight) return false;
    const auto p = app->canvas_textures.pictures.find(d.id);
    return p != app->canvas_textures.pictures.end() && !p->second.drawing && p->second.shown &&
           p->second.shown->key.render_serial == d.render_serial;
  }
};

// A picture opened where another was shown, whose first render finds no room on the GPU
// (its textures' storage refused): the canvas shows no picture, neither the earlier one
// its textures still hold nor anything of this one's, and says that it could not be
// rendered; the loss is said by the picture's name. The next change renders it.
TEST_F(CanvasOfTheApp, APictureWhoseFirstRenderIsRefusedShowsNoEarlierPictureAndSaysSo) {
  frame_gpu = gpu_.get();
  start_panel(true);
  const std::string lost_text(app->i18n.t("renderLost"));
  ASSERT_TRUE(step_until([&] { return canvas_has_render() && app->canvas_textures.drawn_doc != 0; }))
      << "the demonstration was never shown";
  const doc::Doc& d = app->active_doc();
  EXPECT_FALSE(painted(lost_text));

  constexpr std::uint32_t w = 1500;
  constexpr std::uint32_t h = 1100;
  const auto png = quorvane_core::codec::png_encode(w, h, 0, 8, std::vector<std::uint8_t>(std::size_t{w} * h, 60),
                                                    std::nullopt);
  ASSERT_TRUE(png.ok());
  const std::filesystem::path path = dir / "next.png";
  ASSERT_TRUE(files::write_file(path, *png).ok());
  app->gpu->set_hooks({.refuse_storage = [](std::uint32_t tw, std::uint32_t th) { return tw * th >= w * h; }});
  // Into the same tab, whose canvas holds the demonstration's picture.
  app->open_image_path(path.string(), false);
  const bool arrived = step_until([&] { return d.render_serial > 0 && canvas_has_render(); });
  app->gpu->set_hooks({});
  ASSERT_TRUE(arrived) << "the render never ended";
  EXPECT_TRUE(d.render_lost);
  step();
  EXPECT_EQ(app->canvas_textures.drawn_doc, 0u) << "a picture was shown";
  EXPECT_TRUE(painted(lost_text));
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "next.png : not enough memory");

  // The next change renders it.
  app->active_doc().state.img.contrast = 10.0f;
  app->active_doc().mark_changed(app->now());
  ASSERT_TRUE(step_until([&] {
    return canvas_has_render() && app->canvas_textures.showed(d.id, d.render_serial) && !d.needs_render;
  })) << "the picture was never shown after the change";
  EXPECT_FALSE(d.render_lost);
  EXPECT_FALSE(painted(lost_text));
}

}  // namespace
}  // namespace quorvane::ui
