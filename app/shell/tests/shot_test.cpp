#include "app/shell/shot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/io/export.h"
#include "app/io/image.h"
#include "app/shell/app.h"
#include "app/shell/tests/app_fixture.h"
#include "app/shell/tests/stand_ins.h"

namespace quorvane::shell {
namespace {

TEST(ShotOptions, ReadFromTheArguments) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::optional<ShotOptions> want;
  };
  const auto with = [](auto&& edit) {
    ShotOptions o;
    edit(o);
    return std::optional<ShotOptions>(o);
  };
  const Case cases[] = {
      {"no screenshot", {"quorvane", "--open=a.png", "--theme=light"}, std::nullopt},
      {"not the exact key", {"quorvane", "--screenshots=a.png", "--screenshot-x"}, std::nullopt},
      {"only the output", {"quorvane", "--screenshot=out.png"}, with([](ShotOptions& o) { o.screenshot = "out.png"; })},
      {"without a value", {"quorvane", "--screenshot"}, ShotOptions{}},
      {"argument 0 counts", {"--screenshot=a.png"}, with([](ShotOptions& o) { o.screenshot = "a.png"; })},
      {"split at the first =", {"q", "--screenshot=a=b.png", "--open=x=y"},
       with([](ShotOptions& o) {
         o.screenshot = "a=b.png";
         o.open = "x=y";
       })},
      {"text options, empty values kept", {"q", "--screenshot=s", "--preset=ink", "--left=fx", "--right=out",
                                           "--lang=", "--view=tone", "--dialog=about", "--project=p.json",
                                           "--anim-out=/tmp/a"},
       with([](ShotOptions& o) {
         o.screenshot = "s";
         o.preset = "ink";
         o.left = "fx";
         o.right = "out";
         o.lang = "";
         o.view = "tone";
         o.dialog = "about";
         o.project = "p.json";
         o.anim_out = "/tmp/a";
       })},
      {"only light switches the theme", {"q", "--screenshot", "--theme=Light", "--theme=dark"}, ShotOptions{}},
      {"light", {"q", "--screenshot", "--theme=light"}, with([](ShotOptions& o) { o.theme_light = true; })},
      {"only 1 zooms", {"q", "--screenshot", "--zoom=true"}, ShotOptions{}},
      {"zoom 1", {"q", "--screenshot", "--zoom=1"}, with([](ShotOptions& o) { o.zoom_one = true; })},
      {"the last zoom decides", {"q", "--screenshot", "--zoom=1", "--zoom=2"}, ShotOptions{}},
      {"quick with any value stays on", {"q", "--quick", "--screenshot", "--quick=0"},
       with([](ShotOptions& o) { o.quick = true; })},
      {"a later value replaces", {"q", "--screenshot=a", "--open=1", "--screenshot=b", "--open=2"},
       with([](ShotOptions& o) {
         o.screenshot = "b";
         o.open = "2";
       })},
      {"the size option is not one", {"q", "--screenshot", "--size=10x10"}, ShotOptions{}},
      {"bytes that are not text", {"q", "--screenshot=\xff\xfe.png"},
       with([](ShotOptions& o) { o.screenshot = "\xff\xfe.png"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shot_options_from_args(c.args), c.want);
  }
}


// A picture that never settles is asked for on the 45th frame past the limit.
constexpr std::uint32_t kForcedAt = shot_frame_limit + shot_settled_wanted;
constexpr std::uint32_t kFrames = shot_frame_limit + 800;

TEST(ShotOptions, CountsSettledFramesAndAsksForThePictureOnce) {
  // The 1245th frame in every real build; only a sanitized one waits longer.
  if (!sanitized_build) {
    EXPECT_EQ(kForcedAt, 1245u);
  }
  struct Case {
    const char* name;
    std::function<bool(std::uint32_t)> idle;  // by counted frame, from 1
    std::uint32_t asks_at;
  };
  const Case cases[] = {
      {"idle from the start", [](std::uint32_t) { return true; }, 45},
      {"busy for 9 frames", [](std::uint32_t f) { return f >= 10; }, 54},
      {"settled frames are not reset by a busy spell", [](std::uint32_t f) { return f <= 20 || f > 25; }, 50},
      {"never idle: every frame counts after the limit", [](std::uint32_t) { return false; }, kForcedAt},
      {"idle only after the limit", [](std::uint32_t f) { return f > shot_frame_limit + 30; }, kForcedAt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShotOptions o;
    o.applied = true;
    std::vector<std::uint32_t> asked;
    for (std::uint32_t f = 1; f <= kFrames; ++f) {
      if (count_shot_frame(o, c.idle(f))) asked.push_back(f);
    }
    EXPECT_EQ(asked, std::vector<std::uint32_t>{c.asks_at});
    EXPECT_TRUE(o.shot_requested);
    EXPECT_EQ(o.frames, kFrames);
  }
}

TEST(ShotOptions, TheFrameLimitWaitsForAJobThatGoesOnNotForOneStuck) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  ShotOptions o;
  o.applied = true;
  // A job that takes a step every frame, far past the frame limit, then ends.
  std::uint32_t f = 0;
  for (; f < shot_frame_limit * 3; ++f) {
    const bool waited = shot_waits_for_job(o, true, f, t0 + std::chrono::seconds(f));
    ASSERT_TRUE(waited) << f;
    ASSERT_FALSE(count_shot_frame(o, false, waited)) << f;
  }
  EXPECT_EQ(o.settled, 0u);
  EXPECT_FALSE(shot_waits_for_job(o, false, f, t0 + std::chrono::seconds(f)));
  // Once it has ended, the picture it leaves gets the whole limit to settle.
  std::uint32_t asked = 0;
  for (std::uint32_t i = 1; i <= kFrames && asked == 0; ++i) {
    if (count_shot_frame(o, false, false)) asked = i;
  }
  EXPECT_EQ(asked, kForcedAt);

  // A job stuck at one step is waited for `shot_job_stall`, then no more.
  ShotOptions stuck;
  stuck.applied = true;
  stuck.frames = shot_frame_limit;
  EXPECT_TRUE(shot_waits_for_job(stuck, true, 7, t0));
  EXPECT_TRUE(shot_waits_for_job(stuck, true, 7, t0 + shot_job_stall - std::chrono::seconds(1)));
  // A step taken starts the wait anew.
  EXPECT_TRUE(shot_waits_for_job(stuck, true, 8, t0 + shot_job_stall + std::chrono::seconds(1)));
  EXPECT_TRUE(shot_waits_for_job(stuck, true, 8, t0 + shot_job_stall * 2));
  EXPECT_FALSE(shot_waits_for_job(stuck, true, 8, t0 + shot_job_stall * 2 + std::chrono::seconds(2)));
}

// What a stream received, from its start.
std::string content_of(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
  return text;
}

struct Streams {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), &std::fclose};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err{std::tmpfile(), &std::fclose};
};

class CaptureStep : public AppFixture {
 protected:
  void start_shot(ShotOptions o) {
    start(std::move(o));
    ASSERT_TRUE(streams.out && streams.err);
  }
  // The active document as a finished render with nothing due.
  void settle() {
    doc::Doc& d = app->active_doc();
    d.render_ready = true;
    d.pattern_dirty = false;
    d.needs_render = false;
  }
  // One frame's screenshot step; its commands.
  WindowCommands step(std::optional<image::Rgba> picture = std::nullopt) {
    Frame frame;
    frame.input.screenshot = std::move(picture);
    app->capture_step(frame, streams.out.get(), streams.err.get());
    return frame.commands;
  }
  // Steps until the window is asked for its picture; the number of steps, 0 when it
  // never is within `limit`.
  int steps_until_asked(int limit) {
    for (int i = 1; i <= limit; ++i) {
      if (step().screenshot) return i;
    }
    return 0;
  }
  Streams streams;
};

TEST_F(CaptureStep, TheFirstFrameAppliesTheOptionsInOrder) {
  using A = AppAction;
  struct Case {
    const char* name;
    std::function<void(ShotOptions&)> options;
    std::vector<AppAction> actions;
    Lang lang = Lang::En;
  };
  const Case cases[] = {
      {"nothing asked", [](ShotOptions&) {}, {}},
      {"light theme", [](ShotOptions& o) { o.theme_light = true; }, {A::ToggleTheme{}}},
      {"English, already so", [](ShotOptions& o) { o.lang = "en"; }, {}},
      {"EN is not en: French", [](ShotOptions& o) { o.lang = "EN"; }, {}, Lang::Fr},
      {"French", [](ShotOptions& o) { o.lang = "fr"; }, {}, Lang::Fr},
      {"preset", [](ShotOptions& o) { o.preset = "riso_2"; }, {A::ApplyFactoryPreset{"riso_2", false}}},
      {"tone view", [](ShotOptions& o) { o.view = "tone"; }, {A::SetView{ViewMode::Gray}}},
      {"unscreened view", [](ShotOptions& o) { o.view = "orig"; }, {A::SetView{ViewMode::Original}}},
      {"a view of no name", [](ShotOptions& o) { o.view = "halftone"; }, {}},
      {"zoom 1:1", [](ShotOptions& o) { o.zoom_one = true; }, {A::ZoomOne{}}},
      {"about", [](ShotOptions& o) { o.dialog = "about"; }, {A::ShowModal{ModalKind::About}}},
      {"guide", [](ShotOptions& o) { o.dialog = "guide"; }, {A::ShowModal{ModalKind::Guide}}},
      {"shortcuts", [](ShotOptions& o) { o.dialog = "shortcuts"; }, {A::ShowModal{ModalKind::Shortcuts}}},
      {"a window of no name", [](ShotOptions& o) { o.dialog = "settings"; }, {}},
      {"an empty window name", [](ShotOptions& o) { o.dialog = ""; }, {}},
      {"everything, in order",
       [](ShotOptions& o) {
         o.dialog = "about";
         o.zoom_one = true;
         o.view = "orig";
         o.preset = "riso_2";
         o.lang = "fr";
         o.theme_light = true;
       },
       {A::ToggleTheme{}, A::ApplyFactoryPreset{"riso_2", false}, A::SetView{ViewMode::Original}, A::ZoomOne{},
        A::ShowModal{ModalKind::About}},
       Lang::Fr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShotOptions o;
    c.options(o);
    start_shot(o);
    app->settings.theme = Theme::Light;  // the light theme is reached through the switch from dark
    const Theme before = app->settings.theme;
    const WindowCommands first = step();
    EXPECT_EQ(app->actions, c.actions);
    EXPECT_EQ(app->i18n.lang, c.lang);
    EXPECT_EQ(app->settings.lang, c.lang);
    EXPECT_EQ(app->settings.theme, o.theme_light ? Theme::Dark : before);
    EXPECT_TRUE(first.repaint_at);
    EXPECT_FALSE(first.screenshot);
    ASSERT_TRUE(app->shot);
    EXPECT_TRUE(app->shot->applied);
    EXPECT_EQ(app->shot->frames, 0u);  // the first frame is not counted
    app->actions.clear();
    step();
    EXPECT_TRUE(app->actions.empty());  // applied once only
  }
}

TEST_F(CaptureStep, TabsQuickPopUpPictureAndProjectTakeEffectOnTheFirstFrame) {
  TempDir files;
  // A relative picture path beginning with "-", in the working folder.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(files.path());
  const image::Rgba picture{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, 200)};
  ASSERT_TRUE(image::save_image_rgba(files.path() / "-pic.png", picture).ok());
  quorvane_core::params::State state;
  state.pat.seed = 4242;
  ASSERT_TRUE(files::write_file(files.path() / "p.json", exports::project_json(state, std::nullopt)).ok());

  ShotOptions o;
  o.left = "fx";
  o.right = "out";
  o.quick = true;
  o.open = "-pic.png";
  o.project = "p.json";
  o.anim_out = "-frames";
  start_shot(o);
  step();
  std::filesystem::current_path(was);
  // The animation export runs into the folder, made absolute so that it never reads as
  // an option of the encoder.
  EXPECT_NE(app->job_total, 0u);
  EXPECT_EQ(app->export_dir, std::optional<std::filesystem::path>(files.path() / "-frames"));
  EXPECT_EQ(app->settings.left_tab, "fx");
  EXPECT_EQ(app->settings.right_tab, "out");
  EXPECT_TRUE(app->quick_open);
  // The picture replaced the demonstration in the first document, which took the
  // project's settings; the export job works in a document of its own.
  const doc::Doc& first = app->docs.front();
  ASSERT_TRUE(first.source);
  EXPECT_EQ(first.source->name, "-pic.png");
  EXPECT_EQ(first.source->w, 4u);
  EXPECT_EQ(first.state.pat.seed, 4242);
  ASSERT_TRUE(app->toast);
  EXPECT_FALSE(app->toast->error) << app->toast->text;  // "project loaded" only
}

// The language is set before the options that may already say something: an animation
// refused at once says why in the language asked for.
TEST_F(CaptureStep, TheLanguageComesBeforeWhatTheOtherOptionsSay) {
  TempDir out;
  ShotOptions o;
  o.lang = "fr";
  o.anim_out = (out.path() / "frames").string();
  start_shot(o);
  app->active_doc().state.pat.mode = "cu";
  step();
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "Motif personnalisé : chargez d’abord une image comme motif.");
}

// A picture, project or preset that fails is said on the error stream at once, as its
// toast says it, in the interface's language, and once. With "--anim-out" no animation
// is started (it would show another picture, or other settings) and the run ends with
// status 1; without, the status stays 0. The options after it still apply.
TEST_F(CaptureStep, AFailedPictureProjectOrPresetIsSaidAndStartsNoAnimation) {
  namespace fs = std::filesystem;
  const TempDir files("shot-options");
  const std::string missing_png = (files.path() / "missing.png").string();
  const std::string missing_json = (files.path() / "missing.json").string();
  struct Case {
    const char* name;
    std::function<void(ShotOptions&)> options;
    std::string said;  // on the error stream
  };
  const Case cases[] = {
      {"a missing picture", [&](ShotOptions& o) { o.open = missing_png; },
       "capture : --open : " + missing_png + " : No such file or directory\n"},
      {"a missing project", [&](ShotOptions& o) { o.project = missing_json; },
       "capture : --project : Invalid project file. (" + missing_json + " : No such file or directory)\n"},
      {"a preset of no name", [](ShotOptions& o) { o.preset = "riso_99"; },
       "capture : --preset : No preset is named riso_99.\n"},
      {"a preset of no name, in French",
       [](ShotOptions& o) {
         o.lang = "fr";
         o.preset = "riso_99";
       },
       "capture : --preset : Aucun préréglage ne s’appelle riso_99.\n"},
      {"all three, in their order",
       [&](ShotOptions& o) {
         o.open = missing_png;
         o.preset = "riso_99";
         o.project = missing_json;
       },
       "capture : --open : " + missing_png + " : No such file or directory\ncapture : --preset : No preset is named " +
           "riso_99.\ncapture : --project : Invalid project file. (" + missing_json +
           " : No such file or directory)\n"},
  };
  for (const bool animation : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (animation ? ", with --anim-out" : ", without --anim-out"));
      const fs::path frames = files.path() / "frames";
      fs::create_directories(frames);
      Streams s;
      ShotOptions o;
      o.screenshot = (files.path() / "shot.png").string();
      o.left = "fx";
      if (animation) o.anim_out = frames.string();
      c.options(o);
      start(o, true);
      Frame first;
      app->capture_step(first, s.out.get(), s.err.get());
      EXPECT_EQ(content_of(s.err.get()), c.said);
      EXPECT_EQ(app->job_total, 0u);
      EXPECT_EQ(app->docs.size(), 1u);
      EXPECT_EQ(app->settings.left_tab, "fx");  // the options after it applied
      ASSERT_TRUE(app->toast);
      EXPECT_TRUE(app->toast->error);
      // Said once; the capture is still taken and written.
      for (int i = 0; i < 3; ++i) {
        tick(std::chrono::milliseconds(10));
        Frame frame;
        app->capture_step(frame, s.out.get(), s.err.get());
      }
      Frame with_picture;
      with_picture.input.screenshot = image::Rgba{1, 1, {0, 0, 0, 255}};
      app->capture_step(with_picture, s.out.get(), s.err.get());
      EXPECT_TRUE(with_picture.commands.close);
      EXPECT_EQ(content_of(s.out.get()), "capture " + o.screenshot + " (1×1)\n");
      EXPECT_EQ(content_of(s.err.get()), c.said);
      EXPECT_EQ(app->exit_status(), animation ? 1 : 0);
      EXPECT_TRUE(fs::is_empty(frames)) << "an animation was made";
    }
  }
}

// The active document in pattern `mode` at an output of 4800 x 3200 pixels, its last
// render stopped without a bitmap.
void over_limit(App& a, const char* mode) {
  doc::Doc& d = a.active_doc();
  d.state.pat.mode = mode;
  d.state.img.scale = 400.0f;
  d.render_ready = false;
}

TEST_F(CaptureStep, IdleOnlyWithoutJobsBusyTextOrUnsettledDocument) {
  struct Case {
    const char* name;
    std::function<void(App&)> change;
    bool idle;
  };
  const Case cases[] = {
      {"settled", [](App&) {}, true},
      {"an export job", [](App& a) { a.job_total = 3; }, false},
      {"busy text", [](App& a) { a.busy_text = "Computing pattern…"; }, false},
      {"render due", [](App& a) { a.active_doc().needs_render = true; }, false},
      {"no render yet", [](App& a) { a.active_doc().render_ready = false; }, false},
      {"plate job", [](App& a) { a.active_doc().slots[1].pending = "k"; }, false},
      {"a thumbnail being made", [](App& a) { a.thumbs.request(quorvane_core::params::PatParams{}); }, false},
      {"the canvas's picture being drawn",
       [](App& a) { a.canvas_textures.pictures[a.active_doc().id].drawing = CanvasPicture{}; }, false},
      {"another document's picture being drawn",
       [](App& a) { a.canvas_textures.pictures[a.active_doc().id + 1].drawing = CanvasPicture{}; }, true},
      // 1200 x 800 at 400 %: 4800 x 3200, over the 8 megapixels of the CPU's patterns.
      {"error diffusion over its size limit: no picture will come",
       [](App& a) { over_limit(a, "ed"); }, true},
      {"flow lines over their size limit", [](App& a) { over_limit(a, "fl"); }, true},
      {"over the limit with a render due",
       [](App& a) {
         over_limit(a, "ed");
         a.active_doc().needs_render = true;
       },
       false},
      {"over the limit in a mode screened on the GPU", [](App& a) { over_limit(a, "am"); }, false},
      {"a custom pattern without its image: no picture will come",
       [](App& a) {
         a.active_doc().state.pat.mode = "cu";
         a.active_doc().render_ready = false;
       },
       true},
      {"a custom pattern with its image, not rendered yet",
       [](App& a) {
         a.active_doc().state.pat.mode = "cu";
         a.active_doc().custom_tile = doc::UserTile{{0.25f, 0.75f}, "t.png", 2, 1};
         a.active_doc().render_ready = false;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_shot(ShotOptions{});
    settle();
    c.change(*app);
    EXPECT_EQ(app->frame_idle(), c.idle);
  }
}

TEST_F(CaptureStep, AsksOnTheFortyFifthSettledFrameThenWritesReportsAndCloses) {
  TempDir out;
  ShotOptions o;
  o.screenshot = (out.path() / "shot.png").string();
  start_shot(o);
  settle();
  EXPECT_EQ(steps_until_asked(200), 46);  // the first frame applies, 45 settled ones follow
  EXPECT_EQ(steps_until_asked(100), 0);   // asked once only

  const image::Rgba picture{3, 2, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 128}};
  const WindowCommands last = step(picture);
  EXPECT_TRUE(last.close);
  EXPECT_EQ(content_of(streams.out.get()), "capture " + o.screenshot + " (3×2)\n");
  EXPECT_EQ(content_of(streams.err.get()), "");
  const auto back = image::load_image_rgba(o.screenshot);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, picture);
  EXPECT_EQ(app->exit_status(), 0);
}

TEST_F(CaptureStep, AFailedWriteReportsClosesAndEndsWithStatusOne) {
  TempDir out;
  const image::Rgba picture{2, 2, std::vector<std::uint8_t>(16, 255)};
  struct Case {
    const char* name;
    std::string path;
    image::Rgba picture;
  };
  const Case cases[] = {
      {"no path (\"--screenshot\" alone)", "", picture},
      {"no image format", (out.path() / "shot.txt").string(), picture},
      {"a missing folder", (out.path() / "none" / "shot.png").string(), picture},
      {"pixels cut short", (out.path() / "short.png").string(), image::Rgba{2, 2, std::vector<std::uint8_t>(15, 255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Streams s;
    ShotOptions o;
    o.screenshot = c.path;
    start_shot(o);
    Frame first;
    app->capture_step(first, s.out.get(), s.err.get());
    Frame with_picture;
    with_picture.input.screenshot = c.picture;
    app->capture_step(with_picture, s.out.get(), s.err.get());
    EXPECT_TRUE(with_picture.commands.close);
    EXPECT_EQ(content_of(s.out.get()), "");
    const std::string err = content_of(s.err.get());
    EXPECT_TRUE(err.starts_with("capture : écriture impossible (") && err.ends_with(")\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(app->exit_status(), 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST_F(CaptureStep, APictureThatNeverSettlesIsForcedWithAWarning) {
  ShotOptions o;
  o.screenshot = "never.png";
  start_shot(o);
  settle();
  app->busy_text = "…";  // work that never ends
  // The first step applies the options and is not counted.
  EXPECT_EQ(steps_until_asked(static_cast<int>(kFrames)), static_cast<int>(kForcedAt) + 1);
  const std::string err = content_of(streams.err.get());
  EXPECT_EQ(err, "capture : image toujours en calcul après " + std::to_string(kForcedAt) + " images, capture forcée\n");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(app->exit_status(), 0);
}

TEST_F(CaptureStep, AJobRunsToItsEndBeforeTheCaptureAndOneStuckIsCutWithStatusOne) {
  // A job that takes a step every 20 frames is waited for far past the frame limit, and
  // the capture follows its end. One that takes no step for `shot_job_stall` is cut: the
  // capture says so and the run ends with status 1.
  for (const bool stuck : {false, true}) {
    SCOPED_TRACE(stuck ? "stuck" : "going on");
    Streams s;
    ShotOptions o;
    o.screenshot = "job.png";
    start_shot(o);
    settle();
    app->job_total = 1000;
    const auto step_frame = [&] {
      Frame frame;
      app->capture_step(frame, s.out.get(), s.err.get());
      return frame.commands.screenshot;
    };
    int asked_at = 0;
    for (int i = 1; i <= static_cast<int>(shot_frame_limit) * 3 && asked_at == 0; ++i) {
      if (!stuck && i % 20 == 0) ++app->job_done;
      // Whole minutes pass between frames: a job stuck is past its wait well within the run.
      platform.advance(std::chrono::seconds(stuck ? 60 : 1));
      if (step_frame()) asked_at = i;
    }
    const std::string err = content_of(s.err.get());
    if (stuck) {
      // Stuck from its first frame on: waited for during its first ten minutes, a frame
      // a minute, then asked for as a picture that never settles is (the first step
      // applies the options).
      const int waited = static_cast<int>(shot_job_stall / std::chrono::minutes(1));
      EXPECT_EQ(asked_at, static_cast<int>(kForcedAt) + 1 + waited) << err;
      EXPECT_EQ(err, "capture : travail coupé avant sa fin (0 étape(s) sur 1000), capture forcée\n");
      EXPECT_EQ(app->exit_status(), 1);
      continue;
    }
    EXPECT_EQ(asked_at, 0) << err;
    EXPECT_EQ(err, "");
    app->job_total = 0;  // the job ends
    int after = 0;
    for (int i = 1; i <= 100 && after == 0; ++i) {
      if (step_frame()) after = i;
    }
    EXPECT_EQ(after, static_cast<int>(shot_settled_wanted));
    EXPECT_EQ(content_of(s.err.get()), "");
    EXPECT_EQ(app->exit_status(), 0);
  }
}

TEST_F(CaptureStep, AnAnimationThatEndsInAnErrorIsSaidOnTheErrorStreamWithStatusOne) {
  // The job's message leaves the window long before the capture: the run says it on its
  // error stream, in the interface's words, once, and ends with status 1. A film made
  // says nothing there.
  namespace fs = std::filesystem;
  const TempDir out("shot-job");
  const StandIns tools;
  struct Case {
    const char* name;
    std::string ffmpeg;  // the stand-in's body; empty: no ffmpeg
    fs::path folder;
    std::string starts;  // what the error stream starts with; empty: nothing is said
    std::string ends;
  };
  const std::string failed = "capture : le travail a échoué : ";
  const Case cases[] = {
      {"ffmpeg fails", "echo 'Conversion failed!' >&2; exit 1", out.path() / "fails",
       failed + "2 frame(s) saved, but ffmpeg could not make the MP4 demo_anim.mp4: Conversion failed!\n", ""},
      {"no ffmpeg", "", out.path() / "none", failed + "2 frame(s) saved, but the MP4 demo_anim.mp4 was not made.", "\n"},
      {"no such folder", "printf film > \"$out\"", out.path() / "missing" / "frames",
       failed + "Cannot write: " + (out.path() / "missing" / "frames").string(),
       " (job stopped, 0 image(s) written)\n"},
      {"the film made", "printf film > \"$out\"", out.path() / "made", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder.filename() != "frames") fs::create_directories(c.folder);
    fs::remove(tools.path() / "ffmpeg");
    if (!c.ffmpeg.empty()) tools.add("ffmpeg", c.ffmpeg);
    Streams s;
    ShotOptions o;
    o.screenshot = (out.path() / "shot.png").string();
    o.anim_out = c.folder.string();
    start(o, true);
    app->find_tool = tools.finder();
    app->active_doc().state.pat.mode = "am";
    app->active_doc().state.img.scale = 25.0f;
    app->active_doc().state.batch.animDur = 0.5f;
    app->active_doc().state.batch.animFps = 4.0f;
    Frame first;
    app->capture_step(first, s.out.get(), s.err.get());
    ASSERT_NE(app->job_total, 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app->job_total != 0 && std::chrono::steady_clock::now() < deadline) {
      tick(std::chrono::milliseconds(50));
      Frame frame;
      app->capture_step(frame, s.out.get(), s.err.get());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(app->job_total, 0u) << "the job did not end";
    for (int i = 0; i < 3; ++i) {
      Frame frame;
      app->capture_step(frame, s.out.get(), s.err.get());
    }
    const std::string err = content_of(s.err.get());
    EXPECT_TRUE(err.starts_with(c.starts) && err.ends_with(c.ends)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.starts.empty() ? 0 : 1) << err;
    EXPECT_EQ(app->exit_status(), c.starts.empty() ? 0 : 1) << err;
  }
}

TEST_F(CaptureStep, NothingOutsideScreenshotRuns) {
  start();
  Frame frame;
  frame.input.screenshot = image::Rgba{1, 1, {0, 0, 0, 255}};
  app->capture_step(frame, streams.out.get(), streams.err.get());
  EXPECT_FALSE(frame.commands.repaint_at);
  EXPECT_FALSE(frame.commands.close);
  EXPECT_FALSE(app->shot);
  EXPECT_EQ(content_of(streams.out.get()), "");
}

}  // namespace
}  // namespace quorvane::shell
