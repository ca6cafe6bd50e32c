// The built program in screenshot mode under a private X server, as a script or CI
// runs it: each scenario's picture probed where its options must show, its report
// line, its exit status, and the files it leaves (none of the user's).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/io/export.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/process.h"
#include "app/io/store.h"
#include "app/io/video.h"
#include "app/shell/theme.h"
#include "app/tests/running.h"
#include "app/tests/temp_dir.h"
#include "app/ui/layout.h"
#include "app/ui/modals.h"
#include "app/ui/tests/xvfb.h"
#include "core/params.h"
#include "app/tests/read_back.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using shell::Color32;
using shell::Theme;
using shell::ThemePalette;

const fs::path kProgram = QUORVANE_EXE;
constexpr std::uint32_t kWidth = 1360;  // the window's default size, one pixel per point here
constexpr std::uint32_t kHeight = 860;

bool told_no_gpu() {
  const char* v = std::getenv("QUORVANE_GPU");
  return v != nullptr && std::string_view(v) == "none";
}

const ui::Xvfb& shared_xvfb() {
  static const ui::Xvfb server;
  return server;
}

// What a screenshot run gave.
struct ShotRun {
  int status = -1;
  std::string out;
  std::string err;
  std::optional<image::Rgba> picture;
};

Color32 at(const image::Rgba& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
  return {px[0], px[1], px[2], px[3]};
}

bool near(Color32 a, Color32 b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text_of(Color32 c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The window's regions with the default settings.
ui::FrameLayout window_layout() {
  const quorvane_core::params::BatchParams batch;
  return ui::frame_layout(
      {float(kWidth), float(kHeight), true, true, ui::timeline_height(true, batch.animTracks.size())});
}

// Where the picture shows inside the canvas: inside its outline and rulers.
ui::Rect canvas_inside() {
  const ui::FrameLayout l = window_layout();
  constexpr float rulers = 19.0f;
  return {l.canvas.x + rulers, l.canvas.y + rulers, l.canvas.w - rulers, l.canvas.h - rulers};
}

// The share of the pixels of `r` for which `test` holds.
double share(const image::Rgba& p, ui::Rect r, const std::function<bool(Color32)>& test) {
  std::size_t hit = 0;
  std::size_t all = 0;
  for (auto y = std::uint32_t(r.y); y < std::uint32_t(r.y + r.h); ++y) {
    for (auto x = std::uint32_t(r.x); x < std::uint32_t(r.x + r.w); ++x) {
      ++all;
      if (test(at(p, x, y))) ++hit;
    }
  }
  return all == 0 ? 0.0 : double(hit) / double(all);
}

double luma(Color32 c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
    ASSERT_TRUE(shared_xvfb().ok()) << "Xvfb did not start";
    // The program's user files would be found through HOME; caches of the libraries
    // (the GL shader cache) go elsewhere, so HOME must stay as it was.
    env("DISPLAY", shared_xvfb().display());
    env("HOME", home.path().string());
    env("XDG_CACHE_HOME", cache.path().string());
    unset("XDG_CONFIG_HOME");
    // An English desktop: the language options are seen to change it, or not.
    env("LANG", "en_US.UTF-8");
    unset("LC_ALL");
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

  // Runs the program with `--screenshot=` `path` and `options`; the picture, when
  // one was written.
  ShotRun shoot(const fs::path& path, std::vector<std::string> options) {
    options.insert(options.begin(), "--screenshot=" + path.string());
    const auto ran = process::run(kProgram, options);
    EXPECT_TRUE(ran.ok()) << ran.error();
    if (!ran.ok()) return {};
    ShotRun r{WIFEXITED(ran->status) ? WEXITSTATUS(ran->status) : -1, ran->out, ran->err, std::nullopt};
    if (fs::exists(path)) {
      auto picture = image::load_image_rgba(path);
      EXPECT_TRUE(picture.ok()) << picture.error();
      if (picture.ok()) r.picture = std::move(*picture);
    }
    return r;
  }
  // The same, into the test's folder under `name`, expecting success: the report line
  // and a picture of the whole window.
  image::Rgba shoot_ok(const std::string& name, const std::vector<std::string>& options) {
    const fs::path path = out.path() / name;
    const ShotRun r = shoot(path, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "capture " + path.string() + " (1360×860)\n") << r.err;
    EXPECT_EQ(r.err.find("capture"), std::string::npos) << r.err;
    if (!r.picture) {
      ADD_FAILURE() << "no picture at " << path;
      return image::Rgba{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 0)};
    }
    EXPECT_EQ(r.picture->width, kWidth);
    EXPECT_EQ(r.picture->height, kHeight);
    // Kept beside the test for a look.
    std::error_code ec;
    fs::copy_file(path, fs::current_path() / ("screenshot_" + name), fs::copy_options::overwrite_existing, ec);
    return *r.picture;
  }

  void env(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::unsetenv(name.c_str());
  }

  // A stand-in for ffmpeg in `tools`, found first on the path: a shell script that finds
  // its output, the last argument, as "$out", then runs `body`.
  void ffmpeg_stand_in(const test::TempDir& tools, const std::string& body) {
    const fs::path fake = tools.path() / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\nfor out in \"$@\"; do :; done\n" << body;
    fs::permissions(fake, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env("PATH", tools.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  // A project of the default settings but for an animation of `seconds` at `fps`.
  fs::path animation_project(const std::string& name, float seconds, float fps) {
    quorvane_core::params::State state;
    state.batch.animDur = seconds;
    state.batch.animFps = fps;
    const fs::path project = out.path() / name;
    EXPECT_TRUE(files::write_file(project, exports::project_json(state, std::nullopt)).ok());
    return project;
  }

  const test::TempDir home{"shot-home"};
  const test::TempDir cache{"shot-cache"};
  const test::TempDir out{"shot-out"};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A spot of the header that no item covers: its fill shows the theme's background.
constexpr std::uint32_t kHeaderX = 700;
constexpr std::uint32_t kHeaderY = 2;

Color32 background(Theme theme) { return ThemePalette(theme)[shell::Background]; }

// The first column of the header, from the left, on which something is drawn over its
// background: where the logo starts.
std::optional<std::uint32_t> header_start(const image::Rgba& p, Theme theme) {
  for (std::uint32_t x = 0; x < kWidth / 2; ++x)
    for (std::uint32_t y = 4; y < 26; ++y)
      if (!near(at(p, x, y), background(theme), 8)) return x;
  return std::nullopt;
}

// The last column drawn on of the header's left half: where the menu titles end. The
// French titles run on past this column; the English ones end well before it.
constexpr std::uint32_t kFrenchMenusEndAfter = 480;
std::uint32_t menus_end(const image::Rgba& p, Theme theme) {
  std::uint32_t end = 0;
  for (std::uint32_t x = 0; x < kWidth / 2 + 100; ++x)
    for (std::uint32_t y = 6; y < 24; ++y)
      if (!near(at(p, x, y), background(theme), 8)) end = x;
  return end;
}

// The segments of a side panel's tab bar that show the selection's accent stripe
// along their top: the bar fills the panel's frame (10 points in from the window's
// edge and from the top), and the stripe runs one point below its top edge.
std::vector<std::size_t> selected_tabs(const image::Rgba& p, bool left, std::size_t tabs, Theme theme) {
  const ui::FrameLayout l = window_layout();
  const ui::Rect panel = left ? *l.left : *l.right;
  constexpr float margin = 10.0f;
  const float x0 = panel.x + (left ? margin : 0.0f) + 1.0f;
  const float w = panel.w - margin - 2.0f;
  const auto y = std::uint32_t(panel.y + margin + 2.0f);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < tabs; ++i) {
    const auto x = std::uint32_t(x0 + w * (float(i) + 0.5f) / float(tabs));
    if (near(at(p, x, y), ThemePalette(theme)[shell::Accent], 3)) out.push_back(i);
  }
  return out;
}
const std::vector<std::size_t> kFirst{0}, kSecond{1}, kThird{2};

// Below the left panel's tab bar, inside its frame.
ui::Rect left_panel_body() {
  const ui::Rect panel = *window_layout().left;
  return {panel.x + 12.0f, panel.y + 50.0f, panel.w - 24.0f, panel.h - 60.0f};
}

// A modal window's outline, found from the window's middle along its left margin,
// which shows only the window's own fill and the line under its title.
struct Modal {
  std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};
std::optional<Modal> find_modal(const image::Rgba& p, Theme theme) {
  const Color32 fill = ThemePalette(theme)[shell::Panel];
  const auto left = std::uint32_t((float(kWidth) - ui::modal_width) / 2.0f);
  const std::uint32_t x = left + 6;
  const auto inside = [&](std::uint32_t y) { return near(at(p, x, y), fill, 0) || near(at(p, x, y + 1), fill, 0); };
  if (!near(at(p, x, kHeight / 2), fill, 0)) return std::nullopt;
  std::uint32_t top = kHeight / 2, bottom = kHeight / 2;
  while (top > 1 && inside(top - 2)) --top;
  while (bottom + 2 < kHeight && inside(bottom)) ++bottom;
  return Modal{left, left + std::uint32_t(ui::modal_width), top, bottom};
}

std::size_t count(const image::Rgba& p, ui::Rect r, const std::function<bool(Color32)>& test) {
  return std::size_t(share(p, r, test) * double(r.w) * double(r.h) + 0.5);
}

TEST_F(Screenshot, TheDefaultShowsTheScreenedDemonstrationInTheDarkTheme) {
  const image::Rgba p = shoot_ok("default.png", {});
  EXPECT_TRUE(near(at(p, kHeaderX, kHeaderY), background(Theme::Dark))) << text_of(at(p, kHeaderX, kHeaderY));
  // The demonstration picture, screened in the default inks on white paper: paper and
  // inked areas both show on the canvas.
  const ui::Rect c = canvas_inside();
  EXPECT_GT(share(p, c, [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.05);
  EXPECT_GT(share(p, c, [](Color32 px) { return luma(px) < 160.0; }), 0.05);
  // The header's logo starts 12 points from the edge in such runs (78 in a window,
  // which leaves room for the title bar's buttons).
  EXPECT_EQ(header_start(p, Theme::Dark), std::optional<std::uint32_t>(12));
  // The desktop's English; the panels on their first tabs.
  EXPECT_LT(menus_end(p, Theme::Dark), kFrenchMenusEndAfter);
  EXPECT_EQ(selected_tabs(p, true, 3, Theme::Dark), kFirst);
  EXPECT_EQ(selected_tabs(p, false, 2, Theme::Dark), kFirst);
}

TEST_F(Screenshot, LightThemeEnglishAndTheEffectsTab) {
  const image::Rgba p = shoot_ok("light_fx.png", {"--theme=light", "--lang=en", "--left=fx"});
  EXPECT_TRUE(near(at(p, kHeaderX, kHeaderY), background(Theme::Light))) << text_of(at(p, kHeaderX, kHeaderY));
  EXPECT_EQ(header_start(p, Theme::Light), std::optional<std::uint32_t>(12));
  EXPECT_LT(menus_end(p, Theme::Light), kFrenchMenusEndAfter);
  EXPECT_EQ(selected_tabs(p, true, 3, Theme::Light), kSecond);
  EXPECT_EQ(selected_tabs(p, false, 2, Theme::Light), kFirst);
}

TEST_F(Screenshot, FittedUnscreenedInFrenchThenOneToOneUnderTheQuickPresetPopUp) {
  // Values that only look like the ones asked for change nothing: "Light" stays dark,
  // "EN" is French, "true" does not zoom.
  const image::Rgba p =
      shoot_ok("orig.png", {"--view=orig", "--zoom=true", "--theme=Light", "--lang=EN", "--right=out"});
  EXPECT_TRUE(near(at(p, kHeaderX, kHeaderY), background(Theme::Dark))) << text_of(at(p, kHeaderX, kHeaderY));
  EXPECT_GT(menus_end(p, Theme::Dark), kFrenchMenusEndAfter);
  EXPECT_EQ(selected_tabs(p, true, 3, Theme::Dark), kFirst);
  EXPECT_EQ(selected_tabs(p, false, 2, Theme::Dark), kSecond);
  // Screened, the canvas holds ink and paper; the picture itself is mostly mid-tones,
  // with little pure white.
  const ui::Rect c = canvas_inside();
  EXPECT_GT(share(p, c, [](Color32 px) { return luma(px) > 40.0 && luma(px) < 215.0; }), 0.4);
  EXPECT_LT(share(p, c, [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.1);
  // Fitted, the 1200 x 800 demonstration leaves the canvas's backdrop showing around
  // it, as at the canvas's first corner; at one image pixel per screen pixel it covers
  // the whole canvas.
  const Color32 backdrop = at(p, std::uint32_t(c.x) + 4, std::uint32_t(c.y) + 4);
  const auto backdrop_share = [&](const image::Rgba& picture) {
    return share(picture, c, [&](Color32 px) { return near(px, backdrop, 0); });
  };
  EXPECT_GT(backdrop_share(p), 0.05);

  const image::Rgba one = shoot_ok("zoom1_quick.png", {"--zoom=1", "--quick"});
  EXPECT_LT(backdrop_share(one), 0.001);
  // The quick-preset pop-up opens below the toolbar, over the canvas: a panel of the
  // theme's panel colour listing the presets with their black and white thumbnails.
  const Color32 panel = ThemePalette(Theme::Dark)[shell::Panel];
  EXPECT_LT(share(p, c, [&](Color32 px) { return near(px, panel, 0); }), 0.05);
  EXPECT_GT(share(one, c, [&](Color32 px) { return near(px, panel, 0); }), 0.1);
}

class ModalShot : public Screenshot, public ::testing::WithParamInterface<const char*> {};

TEST_P(ModalShot, ShowsItsTitleAndBodyOverADimmedWindow) {
  const std::string name = GetParam();
  const image::Rgba p = shoot_ok("dialog_" + name + ".png", {"--dialog=" + name});
  // The backdrop: black at alpha 100 over the header.
  const Color32 h = at(p, kHeaderX, kHeaderY);
  EXPECT_LT(luma(h), luma(background(Theme::Dark)) * 0.75) << text_of(h);
  // The window itself in the middle, in the panel colour, undimmed.
  const std::optional<Modal> m = find_modal(p, Theme::Dark);
  ASSERT_TRUE(m) << text_of(at(p, kWidth / 2, kHeight / 2));
  ASSERT_GT(m->bottom, m->top + 120) << m->top << ".." << m->bottom;
  // The title in the accent colour along its top; the body's text below it, light on
  // the dark fill.
  const float w = float(m->right - m->left);
  const ui::Rect title{float(m->left), float(m->top), w, 40.0f};
  const ui::Rect body{float(m->left), float(m->top) + 42.0f, w, float(m->bottom - m->top) - 42.0f};
  const Color32 accent = ThemePalette(Theme::Dark)[shell::Accent];
  EXPECT_GT(count(p, title, [&](Color32 px) { return near(px, accent, 40); }), 40u);
  EXPECT_GT(count(p, body, [](Color32 px) { return luma(px) > 150.0; }), 400u);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ModalShot, ::testing::Values("about", "shortcuts", "guide"));

TEST_F(Screenshot, APictureAProjectAndItsAnimationInTheirOrder) {
  // Black on the left half, white on the right: ink where it is black, paper elsewhere.
  const std::uint32_t w = 300, h = 200;
  image::Rgba picture{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w / 2; ++x)
      for (int k = 0; k < 3; ++k) picture.pixels[(std::size_t{y} * w + x) * 4 + k] = 0;
  const fs::path source = out.path() / "halves.png";
  ASSERT_TRUE(image::save_image_rgba(source, picture).ok());
  // The project: green paper, and a short timeline, 0.25 s at 8 frames a second: two
  // frames, then the MP4 when ffmpeg is installed.
  quorvane_core::params::State state;
  state.img.paper = "#00FF00";
  state.batch.animDur = 0.25f;
  state.batch.animFps = 8.0f;
  const fs::path project = out.path() / "red.json";
  ASSERT_TRUE(files::write_file(project, exports::project_json(state, std::nullopt)).ok());
  const test::TempDir frames{"shot-frames"};
  const image::Rgba p = shoot_ok("open_project.png", {"--anim-out=" + frames.path().string(),
                                                      "--project=" + project.string(), "--open=" + source.string()});
  // The picture opened first, the project's settings then: ink where it is black, green
  // paper where it is white, on either side of the canvas's middle.
  const ui::Rect c = canvas_inside();
  const float cx = c.x + c.w / 2, cy = c.y + c.h / 2;
  const ui::Rect left{cx - c.w * 0.3f, cy - 20, 40, 40};
  const ui::Rect right{cx + c.w * 0.3f - 40, cy - 20, 40, 40};
  EXPECT_GT(share(p, left, [](Color32 px) { return luma(px) < 60.0; }), 0.8);
  EXPECT_GT(share(p, right, [](Color32 px) { return near(px, {0, 255, 0, 255}, 3); }), 0.8);
  // The animation started last, of the opened picture on the project's paper; the
  // capture waited until it had ended.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(frames.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {"halves_anim_0001.png", "halves_anim_0002.png"};
  if (video::find_tool("ffmpeg")) want.insert(want.begin() + 0, "halves_anim.mp4");
  EXPECT_EQ(names, want);
  const auto frame = image::load_image_rgba(frames.path() / "halves_anim_0001.png");
  ASSERT_TRUE(frame.ok()) << frame.error();
  const ui::Rect whole{0, 0, float(frame->width), float(frame->height)};
  EXPECT_GT(share(*frame, whole, [](Color32 px) { return near(px, {0, 255, 0, 255}, 3); }), 0.3);
  EXPECT_GT(share(*frame, whole, [](Color32 px) { return luma(px) < 60.0; }), 0.3);
}

TEST_F(Screenshot, APictureFarTooLargeToOpenLeavesTheDemonstrationAndTheRunGoesOn) {
  // Sparse: 50 GB that take no disk. Refused before anything is taken for it, it leaves
  // the screened demonstration on the canvas; the refusal is said on the error stream,
  // and the run, which asked for no animation, ends as any other.
  const fs::path big = out.path() / "big.png";
  std::ofstream(big).close();
  fs::resize_file(big, std::uintmax_t{50} << 30);
  const fs::path path = out.path() / "too_large.png";
  const ShotRun r = shoot(path, {"--lang=en", "--open=" + big.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "capture " + path.string() + " (1360×860)\n") << r.err;
  EXPECT_NE(r.err.find("capture : --open : " + big.string() + " : too large to read (51200 MB, at most 2112 MB)\n"),
            std::string::npos)
      << r.err;
  ASSERT_TRUE(r.picture);
  const ui::Rect c = canvas_inside();
  EXPECT_GT(share(*r.picture, c, [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.05);
  EXPECT_GT(share(*r.picture, c, [](Color32 px) { return luma(px) < 160.0; }), 0.05);
}

TEST_F(Screenshot, AnAnimationOutAfterAFailedOptionMakesNoFrameAndEndsWithStatusOne) {
  // A mistyped name in a script: no film of the demonstration picture, or of settings
  // other than those asked for, is made. The run says why on its error stream, in the
  // interface's language, and ends with status 1; the capture is still written.
  const fs::path missing_png = out.path() / "missing.png";
  const fs::path missing_json = out.path() / "missing.json";
  struct Case {
    const char* name;
    std::string option;
    std::string said;
  };
  const Case cases[] = {
      {"a missing picture", "--open=" + missing_png.string(),
       "capture : --open : " + missing_png.string() + " : No such file or directory\n"},
      {"a missing project", "--project=" + missing_json.string(),
       "capture : --project : Invalid project file. (" + missing_json.string() + " : No such file or directory)\n"},
      {"a preset of no name", "--preset=riso_99", "capture : --preset : No preset is named riso_99.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir frames{"shot-frames"};
    const fs::path path = out.path() / "failed_option.png";
    const ShotRun r = shoot(path, {c.option, "--anim-out=" + frames.path().string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("le travail a échoué"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(frames.path())) << "an animation was made";
    EXPECT_EQ(r.out, "capture " + path.string() + " (1360×860)\n") << r.err;
    EXPECT_TRUE(r.picture);
  }
}

TEST_F(Screenshot, ErrorDiffusionOverItsSizeLimitIsCapturedAtOnceWithTheStatusSayingWhy) {
  // The demonstration picture at 400 %: 4800 x 3200 pixels, over the 8 megapixels that
  // error diffusion is computed for. No picture will come; the run must not wait for one
  // (a forced capture would say so on the error stream).
  quorvane_core::params::State state;
  state.pat.mode = "ed";
  state.img.scale = 400.0f;
  const fs::path project = out.path() / "large.json";
  ASSERT_TRUE(files::write_file(project, exports::project_json(state, std::nullopt)).ok());
  const image::Rgba p = shoot_ok("error_diffusion_too_large.png", {"--lang=en", "--project=" + project.string()});
  // The status bar's message, in the warning colour, where it reads READY otherwise.
  const ui::Rect message{16.0f, float(kHeight) - 22.0f, 300.0f, 16.0f};
  EXPECT_GT(count(p, message, [](Color32 px) { return near(px, ThemePalette(Theme::Dark)[shell::Warning], 40); }),
            100u);
}

TEST_F(Screenshot, AProgramKilledWhileItAssemblesAFilmLeavesNoFilmAndNoEncoder) {
  // A stand-in for ffmpeg, found first on the path: it starts the film, says its
  // process id, and keeps writing until it is killed.
  const test::TempDir tools{"shot-tools"};
  const fs::path pid_file = tools.path() / "ffmpeg.pid";
  ffmpeg_stand_in(tools, "printf partial > \"$out\"\necho $$ > '" + pid_file.string() + ".new'\nmv '" +
                             pid_file.string() + ".new' '" + pid_file.string() + "'\nexec sleep 60\n");
  const fs::path project = animation_project("short.json", 0.25f, 8.0f);
  const test::TempDir frames{"shot-frames"};
  const std::vector<std::string> args = {"--screenshot=" + (out.path() / "never.png").string(),
                                         "--project=" + project.string(), "--anim-out=" + frames.path().string()};
  auto program = process::Child::spawn(kProgram, args, process::Streams{});
  ASSERT_TRUE(program.ok()) << program.error();
  pid_t encoder = -1;
  for (int i = 0; i < 12000 && encoder <= 0; ++i) {
    std::ifstream in(pid_file);
    if (!(in >> encoder)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(encoder, 0) << "the program never started the film";
  program->kill();
  program->wait();
  EXPECT_TRUE(test::ends_soon(encoder)) << "ffmpeg outlived the program";
  EXPECT_FALSE(fs::exists(frames.path() / "demo_anim.mp4"));
  EXPECT_TRUE(fs::exists(frames.path() / "demo_anim_0002.png"));
}

TEST_F(Screenshot, AnAnimationOutRunsToItsEndBeforeTheCapture) {
  // Six frames, then a stand-in for ffmpeg that takes thirty seconds over the film: the
  // window draws far more frames meanwhile than the limit that forces a capture (some
  // 1245, about twenty seconds here). The capture waits for all the frames and the film;
  // a run that cut the job would have to say so, with a status other than 0.
  const test::TempDir tools{"shot-tools"};
  ffmpeg_stand_in(tools, "sleep 30\nprintf film > \"$out\"\n");
  const fs::path project = animation_project("slow.json", 0.25f, 24.0f);
  const test::TempDir frames{"shot-frames"};
  const ShotRun r = shoot(out.path() / "slow.png", {"--project=" + project.string(),
                                                     "--anim-out=" + frames.path().string()});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(frames.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  if (r.status != 0) {
    EXPECT_NE(r.err.find("capture : travail coupé avant sa fin"), std::string::npos) << r.err;
    return;
  }
  std::vector<std::string> want = {"demo_anim.mp4"};
  for (int i = 1; i <= 6; ++i) want.push_back("demo_anim_000" + std::to_string(i) + ".png");
  EXPECT_EQ(names, want) << r.err;
  EXPECT_EQ(r.err.find("capture :"), std::string::npos) << r.err;
}

TEST_F(Screenshot, AnAnimationOutWhoseJobFailsSaysWhyAndEndsWithStatusOne) {
  // ffmpeg fails: the job's message, gone from the window long before the capture, is
  // said on the error stream, and the run ends with status 1; the capture is written.
  const test::TempDir tools{"shot-tools"};
  ffmpeg_stand_in(tools, "echo 'Conversion failed!' >&2\nexit 1\n");
  const fs::path project = animation_project("fails.json", 0.25f, 8.0f);
  const test::TempDir frames{"shot-frames"};
  const fs::path path = out.path() / "fails.png";
  const ShotRun r = shoot(path, {"--project=" + project.string(), "--anim-out=" + frames.path().string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("capture : le travail a échoué : 2 frame(s) saved, but ffmpeg could not make the MP4 "
                       "demo_anim.mp4: Conversion failed!\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "capture " + path.string() + " (1360×860)\n") << r.err;
  EXPECT_TRUE(r.picture);
}

TEST_F(Screenshot, AnUnwritablePathEndsWithStatusOneAndNoFile) {
  const fs::path path = out.path() / "missing" / "shot.png";
  const ShotRun r = shoot(path, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The GL layer may write lines of its own before.
  EXPECT_TRUE(r.err.starts_with("capture : écriture impossible (") ||
              r.err.find("\ncapture : écriture impossible (") != std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(out.path()));
}

// Every file under `dir` with its bytes (folders with none).
std::vector<std::pair<std::string, std::string>> files_under(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string bytes;
    if (e.is_regular_file()) {
      auto read = files::read_file(e.path(), test::kReadBack);
      EXPECT_TRUE(read.ok()) << e.path();
      if (read.ok()) bytes = std::move(*read);
    }
    out.emplace_back(fs::relative(e.path(), dir).string(), std::move(bytes));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Screenshot, APresetAndThePresetsTabTheSameBytesTwiceAndTheUserFilesStayAlone) {
  // A user folder with every file a session leaves: settings that would show the light
  // theme in French, the left panel hidden, the library on the user's presets, recent
  // pictures and presets; the last working state on a green paper; a user preset;
  // cached thumbnails; the toolkit's memory. A screenshot run neither reads them nor
  // writes beside them.
  const fs::path user = home.path() / ".config" / "Quorvane";
  fs::create_directories(user / "thumbs");
  store::Settings settings;
  settings.theme = Theme::Light;
  settings.lang = store::Lang::Fr;
  settings.hide_left = true;
  settings.lib_tab = "user";
  settings.recent = {(out.path() / "old.png").string()};
  settings.recent_presets = {"riso_1"};
  settings.save(user);
  quorvane_core::params::State last;
  last.img.paper = "#00FF00";
  store::save_last_state(user, last);
  store::UserPreset mine;
  mine.id = "mine";
  mine.name = "Mine";
  mine.created = "2026-01-01";
  store::save_collection(user, {mine});
  ASSERT_TRUE(files::write_file(user / "thumbs" / "kept.png", "not a picture").ok());
  ASSERT_TRUE(files::write_file(user / "gui.ini", "[Window][Debug##Default]\nPos=1,1\n").ok());
  const auto before = files_under(home.path());
  ASSERT_EQ(before.size(), 8u);  // with the folders

  const image::Rgba first = shoot_ok("riso_2.png", {"--preset=riso_2", "--left=presets"});
  shoot_ok("riso_2_again.png", {"--preset=riso_2", "--left=presets"});
  const auto a = files::read_file(out.path() / "riso_2.png", test::kReadBack);
  const auto b = files::read_file(out.path() / "riso_2_again.png", test::kReadBack);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(*a == *b) << "the two pictures differ";
  // "riso_2" prints on a cream paper (#F5F0E6) where the default paper is white.
  const ui::Rect c = canvas_inside();
  EXPECT_GT(share(first, c, [](Color32 px) { return near(px, {245, 240, 230, 255}, 3); }), 0.05);
  EXPECT_LT(share(first, c, [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.01);
  // The user's settings were not read: dark, English, the left panel shown on the
  // Presets tab, with the factory presets' black and white thumbnails.
  EXPECT_TRUE(near(at(first, kHeaderX, kHeaderY), background(Theme::Dark)));
  EXPECT_LT(menus_end(first, Theme::Dark), kFrenchMenusEndAfter);
  EXPECT_EQ(selected_tabs(first, true, 3, Theme::Dark), kThird);
  EXPECT_GT(share(first, left_panel_body(), [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.1);

  EXPECT_TRUE(files_under(home.path()) == before) << "the user's folder changed";
}

}  // namespace
}  // namespace quorvane
