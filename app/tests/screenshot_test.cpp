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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/io/export.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/process.h"
#include "app/io/store.h"
#include "app/io/video.h"
#include "app/shell/theme.h"
#include "app/tests/temp_dir.h"
#include "app/ui/layout.h"
#include "app/ui/tests/xvfb.h"
#include "core/params.h"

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

// Where the picture shows inside the canvas: inside its outline and rulers.
ui::Rect canvas_inside() {
  const quorvane_core::params::BatchParams batch;
  const ui::FrameLayout l = ui::frame_layout(
      {float(kWidth), float(kHeight), true, true, ui::timeline_height(true, batch.animTracks.size())});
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
    ::unsetenv("XDG_CONFIG_HOME");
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

  const test::TempDir home{"shot-home"};
  const test::TempDir cache{"shot-cache"};
  const test::TempDir out{"shot-out"};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A spot of the header that no item covers: its fill shows the theme's background.
constexpr std::uint32_t kHeaderX = 700;
constexpr std::uint32_t kHeaderY = 2;

TEST_F(Screenshot, TheDefaultShowsTheScreenedDemonstrationInTheDarkTheme) {
  const image::Rgba p = shoot_ok("default.png", {});
  const Color32 dark = ThemePalette(Theme::Dark)[shell::Background];
  EXPECT_TRUE(near(at(p, kHeaderX, kHeaderY), dark)) << text_of(at(p, kHeaderX, kHeaderY));
  // The demonstration picture, screened in the default inks on white paper: paper and
  // inked areas both show on the canvas.
  const ui::Rect c = canvas_inside();
  EXPECT_GT(share(p, c, [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.05);
  EXPECT_GT(share(p, c, [](Color32 px) { return luma(px) < 160.0; }), 0.05);
}

TEST_F(Screenshot, LightThemeAndEnglish) {
  const image::Rgba p = shoot_ok("light.png", {"--theme=light", "--lang=en"});
  const Color32 light = ThemePalette(Theme::Light)[shell::Background];
  EXPECT_TRUE(near(at(p, kHeaderX, kHeaderY), light)) << text_of(at(p, kHeaderX, kHeaderY));
}

TEST_F(Screenshot, ZoomOneFillsTheCanvasWithThePicture) {
  // Fitted ("--zoom=true" does not zoom), the 1200 x 800 demonstration leaves the
  // canvas's backdrop showing around it, as at the canvas's first corner; at one image
  // pixel per screen pixel it covers the whole canvas.
  const image::Rgba fitted = shoot_ok("fit.png", {"--zoom=true"});
  const image::Rgba one = shoot_ok("zoom1.png", {"--zoom=1"});
  const ui::Rect c = canvas_inside();
  const Color32 backdrop = at(fitted, std::uint32_t(c.x) + 4, std::uint32_t(c.y) + 4);
  const auto backdrop_share = [&](const image::Rgba& p) {
    return share(p, c, [&](Color32 px) { return near(px, backdrop, 0); });
  };
  EXPECT_GT(backdrop_share(fitted), 0.05);
  EXPECT_LT(backdrop_share(one), 0.001);
}

TEST_F(Screenshot, TheUnscreenedViewShowsThePictureItself) {
  // Screened, the canvas holds ink and paper; the picture itself is mostly mid-tones,
  // with little pure white.
  const image::Rgba p = shoot_ok("orig.png", {"--view=orig"});
  const ui::Rect c = canvas_inside();
  EXPECT_GT(share(p, c, [](Color32 px) { return luma(px) > 40.0 && luma(px) < 215.0; }), 0.4);
  EXPECT_LT(share(p, c, [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.1);
}

class ModalShot : public Screenshot, public ::testing::WithParamInterface<const char*> {};

TEST_P(ModalShot, ShowsOverADimmedWindow) {
  const std::string name = GetParam();
  const image::Rgba p = shoot_ok("dialog_" + name + ".png", {"--dialog=" + name});
  // The backdrop: black at alpha 100 over the header.
  const Color32 h = at(p, kHeaderX, kHeaderY);
  EXPECT_LT(luma(h), luma(ThemePalette(Theme::Dark)[shell::Background]) * 0.75) << text_of(h);
  // The window itself in the middle, unlike the dimmed header.
  const Color32 middle = at(p, kWidth / 2, kHeight / 2);
  EXPECT_FALSE(near(middle, h, 2)) << text_of(middle);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ModalShot, ::testing::Values("about", "shortcuts", "guide"));

TEST_F(Screenshot, AnOpenedPictureReplacesTheDemonstration) {
  // Black on the left half, white on the right: ink where it is black, paper elsewhere.
  const std::uint32_t w = 300, h = 200;
  image::Rgba picture{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w / 2; ++x)
      for (int k = 0; k < 3; ++k) picture.pixels[(std::size_t{y} * w + x) * 4 + k] = 0;
  const fs::path source = out.path() / "halves.png";
  ASSERT_TRUE(image::save_image_rgba(source, picture).ok());
  const image::Rgba p = shoot_ok("open.png", {"--open=" + source.string()});
  // The fitted picture is centred on the canvas: its left and right quarters.
  const ui::Rect c = canvas_inside();
  const float cx = c.x + c.w / 2, cy = c.y + c.h / 2;
  const ui::Rect left{cx - c.w * 0.3f, cy - 20, 40, 40};
  const ui::Rect right{cx + c.w * 0.3f - 40, cy - 20, 40, 40};
  EXPECT_GT(share(p, left, [](Color32 px) { return luma(px) < 120.0; }), 0.8);
  EXPECT_GT(share(p, right, [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.8);
}

TEST_F(Screenshot, AProjectFileSetsTheInks) {
  // One ink on a green paper.
  quorvane_core::params::State state;
  state.img.inks = {{"Red", "#FF0000", 45.0f}};
  state.img.paper = "#00FF00";
  const fs::path project = out.path() / "red.json";
  ASSERT_TRUE(files::write_file(project, exports::project_json(state, std::nullopt)).ok());
  const image::Rgba p = shoot_ok("project.png", {"--project=" + project.string()});
  const ui::Rect c = canvas_inside();
  EXPECT_GT(share(p, c, [](Color32 px) { return near(px, {0, 255, 0, 255}, 3); }), 0.05);
  EXPECT_GT(share(p, c, [](Color32 px) { return luma(px) < 60.0; }), 0.05);
}

TEST_F(Screenshot, AnAnimationExportsItsFramesBeforeThePictureIsTaken) {
  // A short timeline, 0.25 s at 8 frames a second: two frames, then the MP4 when
  // ffmpeg is installed; the picture is taken once the export has ended.
  quorvane_core::params::State state;
  state.batch.animDur = 0.25f;
  state.batch.animFps = 8.0f;
  const fs::path project = out.path() / "short.json";
  ASSERT_TRUE(files::write_file(project, exports::project_json(state, std::nullopt)).ok());
  const test::TempDir frames{"shot-frames"};
  shoot_ok("anim.png", {"--project=" + project.string(), "--anim-out=" + frames.path().string()});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(frames.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {"demo_anim_0001.png", "demo_anim_0002.png"};
  if (video::find_tool("ffmpeg")) want.insert(want.begin() + 0, "demo_anim.mp4");
  EXPECT_EQ(names, want);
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

TEST_F(Screenshot, APresetShowsItsPaperTheSameBytesTwiceAndTheUserFilesStayAlone) {
  // A user folder whose settings would show the light theme, in English, without the
  // left panel: a screenshot run neither reads it nor writes into it.
  const fs::path user = home.path() / ".config" / "Quorvane";
  fs::create_directories(user);
  store::Settings settings;
  settings.theme = Theme::Light;
  settings.lang = store::Lang::En;
  settings.hide_left = true;
  settings.save(user);
  const auto before = files::read_file(user / "settings.json");
  ASSERT_TRUE(before.ok());

  const image::Rgba first = shoot_ok("riso_2.png", {"--preset=riso_2"});
  shoot_ok("riso_2_again.png", {"--preset=riso_2"});
  const auto a = files::read_file(out.path() / "riso_2.png");
  const auto b = files::read_file(out.path() / "riso_2_again.png");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(*a == *b) << "the two pictures differ";
  // "riso_2" prints on a cream paper (#F5F0E6) where the default paper is white.
  const ui::Rect c = canvas_inside();
  EXPECT_GT(share(first, c, [](Color32 px) { return near(px, {245, 240, 230, 255}, 3); }), 0.05);
  EXPECT_LT(share(first, c, [](Color32 px) { return near(px, {255, 255, 255, 255}, 3); }), 0.01);
  // The user's light theme was not read.
  EXPECT_TRUE(near(at(first, kHeaderX, kHeaderY), ThemePalette(Theme::Dark)[shell::Background]));

  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(home.path()))
    left.push_back(fs::relative(e.path(), home.path()).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".config", ".config/Quorvane", ".config/Quorvane/settings.json"}));
  EXPECT_TRUE(files::read_file(user / "settings.json") == *before);
}

}  // namespace
}  // namespace quorvane
