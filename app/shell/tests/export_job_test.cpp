// The batch, animation and video export jobs with the real engine: the application
// ticks on the scripted clock while the engine's workers run, until the job ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/jobs.h"
#include "app/io/process.h"
#include "app/io/reasons.h"
#include "app/io/video.h"
#include "app/shell/encoder.h"
#include "app/shell/tests/app_fixture.h"
#include "app/shell/tests/stand_ins.h"
#include "app/tests/exfat_mount.h"
#include "app/tests/lease_holder.h"
#include "app/tests/named_pipe.h"
#include "app/tests/plain_user.h"
#include "app/tests/private_mount.h"
#include "app/tests/refused_new.h"
#include "app/tests/running.h"
#include "bench/photo_jpeg.h"
#include "core/codec.h"
#include "core/tests/noise.h"
#include "core/unicode.h"
#include "app/tests/read_back.h"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The names of the files in `dir` ending in `suffix`, sorted.
std::vector<std::string> names_in(const fs::path& dir, std::string_view suffix = "") {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(suffix)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// "{stem}_anim_0001.png" ... for `count` frames.
std::vector<std::string> frame_names(const std::string& stem, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", i);
    out.push_back(stem + "_anim_" + buf + ".png");
  }
  return out;
}

// A small grey gradient as a PNG file.
std::vector<std::uint8_t> gradient_png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) px[(std::size_t{y} * w + x) * 3 + c] = static_cast<std::uint8_t>(x * 255 / (w - 1));
  auto png = quorvane_core::codec::png_encode(w, h, 2, 8, px, std::nullopt);
  return png.ok() ? *png : std::vector<std::uint8_t>{};
}

class ExportJobs : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    start(std::nullopt, true);
    // The clip the video jobs name, which stand-ins for ffprobe and ffmpeg "read".
    dir.write("clip.mp4", "");
    // A quick pattern at a quarter of the demonstration's size: 300 x 200 pixels.
    doc::Doc& d = app->active_doc();
    d.state.pat.mode = "am";
    d.state.img.scale = 25.0f;
    d.render_now(app->now());
  }

  std::string write_png(const std::string& name, std::uint32_t w = 48, std::uint32_t h = 32) {
    const std::vector<std::uint8_t> bytes = gradient_png(w, h);
    return dir.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).string();
  }

  // Starts a batch of `pictures` into `out`, the folder dialog answering it.
  void start_batch(const fs::path& out, std::vector<fs::path> pictures) {
    app->batch_files = std::move(pictures);
    platform.folder_answers.push_back(out);
    act({AppAction::RunBatch{}});
  }
  // Starts a video job into `out` on a clip of `frames` frames of 32 x 24 at 10 a second,
  // which a stand-in for ffmpeg decodes.
  void start_video(const fs::path& out, std::uint32_t frames) {
    fake_tool("ffmpeg", "head -c " + std::to_string(32 * 24 * 4 * frames) + " /dev/zero");
    app->active_doc().state.batch.fps = 10.0f;
    app->video_path = dir.path() / "clip.mp4";
    app->video_info = video::VideoInfo{32, 24, static_cast<float>(frames) / 10.0f, 10.0f};
    platform.folder_answers.push_back(out);
    act({AppAction::RunVideo{}});
  }

  // Runs the queued actions as the frame does after its layout.
  void act(const std::vector<AppAction>& actions) {
    app->actions.insert(app->actions.end(), actions.begin(), actions.end());
    WindowCommands commands;
    app->run_actions(commands);
  }

  // Ticks until the running job ends, calling `each` after every tick.
  void run_job(const std::function<void()>& each = {}) {
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (app->job_total != 0 && std::chrono::steady_clock::now() < deadline) {
      tick(50ms);
      if (each) each();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(app->job_total, 0u) << "the job did not end";
  }

  std::string toast_text() const { return app->toast ? app->toast->text : std::string("(no toast)"); }
  bool toast_error() const { return app->toast && app->toast->error; }

  // A 64 x 48 test clip of `seconds` at 10 frames per second, made by ffmpeg.
  static void make_clip(const fs::path& clip, const std::string& seconds) {
    const auto ffmpeg = video::find_tool("ffmpeg");
    ASSERT_TRUE(ffmpeg.has_value()) << "ffmpeg is installed by scripts/setup";
    const auto made = process::run(*ffmpeg, std::vector<std::string>{"-v", "error", "-f", "lavfi", "-i",
                                                                     "testsrc=size=64x48:rate=10", "-t", seconds,
                                                                     "-pix_fmt", "yuv420p", "-y", clip.string()});
    ASSERT_TRUE(made.ok() && made->status == 0) << (made.ok() ? made->err : made.error());
  }

  // The engine's jobs run as in the program, and `launched` notes each one's name.
  void note_jobs() {
    app->engine.launch = [this](const std::string& name, std::function<void()> body) {
      launched.push_back(name);
      return engine::launch_thread(name, std::move(body));
    };
  }


  // A stand-in for the external program `name`, found by the application in place of
  // the real one (and the other stand-ins with it): it runs `body` (StandIns::add).
  void fake_tool(const std::string& name, const std::string& body) {
    tools.add(name, body);
    app->find_tool = tools.finder();
  }
  // Closes the job's tab, or else gives a stand-in waiting for the test's word its word;
  // then runs the job to its end, which closes the job's tab.
  void go_or_close(bool close) {
    if (close) {
      act({AppAction::CloseTab{1}});
    } else {
      tools.give_word();
    }
    run_job();
    EXPECT_EQ(app->docs.size(), 1u);
  }
  // The process id a stand-in wrote, or -1.
  pid_t fake_pid(const std::string& name) const { return tools.pid(name); }

  const StandIns tools;
};

TEST_F(ExportJobs, AnimationSavesEveryFrameAfterItsWarmUp) {
  struct Case {
    const char* name;
    float dur, fps;
    bool slit;
    float span;
    std::uint32_t total;  // steps, warm-up included
    int saved;
  };
  const Case cases[] = {
      {"1 s at 4 fps", 1.0f, 4.0f, false, 24.0f, 4, 4},
      {"slit-scan over 3 frames warms up with 3 unsaved frames", 1.0f, 4.0f, true, 3.0f, 7, 4},
      {"0.05 s at 1 fps still saves one frame", 0.05f, 1.0f, false, 24.0f, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir out("anim");
    doc::Doc& user = app->active_doc();
    const std::uint64_t user_id = user.id;
    user.state.batch.animDur = c.dur;
    user.state.batch.animFps = c.fps;
    user.state.img.slitOn = c.slit;
    user.state.img.slitSpan = c.span;
    app->start_animation_export(out.path());
    ASSERT_EQ(app->docs.size(), 2u);
    EXPECT_EQ(app->active_doc().name, "demo.png");  // the job's document shows the same picture
    EXPECT_EQ(app->job_total, c.total);
    EXPECT_EQ(app->anim_frames, static_cast<std::uint32_t>(c.saved));
    run_job();
    EXPECT_EQ(names_in(out.path(), ".png"), frame_names("demo", c.saved));
    EXPECT_EQ(app->job_done, c.total);
    EXPECT_EQ(toast_text(), std::to_string(c.total) + " image(s) processed");
    ASSERT_EQ(app->docs.size(), 1u);  // the job's tab closed
    EXPECT_EQ(app->active_doc().id, user_id);
    EXPECT_FLOAT_EQ(app->active_doc().anim_progress, 1.0f);
  }
}

TEST_F(ExportJobs, AnimationScreensWithTheTileTheUserSeesWhenItIsCurrent) {
  // Settled, the user's tile is the job's; with a pattern edit pending the job computes
  // its own.
  for (const bool edit_pending : {false, true}) {
    SCOPED_TRACE(edit_pending ? "a pattern edit pending" : "settled");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!doc::settled(app->active_doc()) && std::chrono::steady_clock::now() < deadline) {
      tick(50ms);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(doc::settled(app->active_doc()));
    if (edit_pending) app->active_doc().mark_pattern_changed(app->now(), false);
    const std::shared_ptr<const quorvane_core::Tile> user_tile = app->active_doc().main_tile->tile;
    const gpu::GpuTexture user_texture = app->active_doc().main_tile->tex;
    const TempDir out("anim");
    app->active_doc().state.batch.animDur = 0.1f;
    app->active_doc().state.batch.animFps = 10.0f;
    app->start_animation_export(out.path());
    ASSERT_EQ(app->docs.size(), 2u);
    const doc::Doc& job = app->active_doc();
    EXPECT_EQ(job.pattern_dirty, edit_pending);
    if (!edit_pending) {
      ASSERT_TRUE(job.main_tile && job.main_tile->tile);
      EXPECT_EQ(job.main_tile->tile->data, user_tile->data);
      // the same tile and texture: nothing is copied, converted or uploaded again
      EXPECT_EQ(job.main_tile->tile, user_tile);
      EXPECT_EQ(job.main_tile->tex.texture, user_texture.texture);
      tick(50ms);
      EXPECT_FALSE(app->active_doc().job);  // no pattern computed again
    }
    run_job();
    EXPECT_EQ(names_in(out.path(), ".png"), frame_names("demo", 1));
  }
}

TEST_F(ExportJobs, AnimationWithoutPictureOrFolderDoesNothing) {
  app->start_animation_export(std::nullopt);  // the folder dialog is cancelled
  EXPECT_EQ(app->job_total, 0u);
  EXPECT_EQ(app->docs.size(), 1u);
  app->active_doc().source.reset();
  app->start_animation_export(dir.path());
  EXPECT_EQ(app->job_total, 0u);
  EXPECT_EQ(app->docs.size(), 1u);
}

TEST_F(ExportJobs, SlitScanRingBeyondTheMemoryBudgetIsRefused) {
  doc::Doc& d = app->active_doc();
  d.state.img.scale = 100000.0f;  // the largest output the budget of pixels allows
  d.state.img.maxMpx = 120.0f;
  d.state.img.slitOn = true;
  d.state.img.slitSpan = 1e6f;  // limited to 240 frames: 241 frames of 360 MB
  app->start_animation_export(dir.path());
  EXPECT_EQ(app->job_total, 0u);
  EXPECT_EQ(app->docs.size(), 1u);
  EXPECT_TRUE(toast_error());
  EXPECT_NE(toast_text().find("MB of frames"), std::string::npos) << toast_text();
}

// A custom pattern without its image is never made, so a job from such a tab would
// wait for ever: none starts, no folder is asked for, and the toast says what is
// missing. Loaded, the image screens the job's pictures.
TEST_F(ExportJobs, NoJobStartsFromACustomPatternWithoutItsImage) {
  app->batch_files = {write_png("a.png")};
  fake_tool("ffmpeg", "head -c " + std::to_string(32 * 24 * 4 * 5) + " /dev/zero");
  app->video_path = dir.path() / "clip.mp4";
  app->video_info = video::VideoInfo{32, 24, 0.5f, 10.0f};
  doc::Doc& user = app->active_doc();
  user.state.batch.animDur = 1.0f;
  user.state.batch.animFps = 4.0f;
  user.state.batch.fps = 10.0f;
  user.state.pat.mode = "cu";
  const std::pair<const char*, AppAction> starts[] = {
      {"batch", AppAction::RunBatch{}}, {"animation", AppAction::ExportAnimation{}}, {"video", AppAction::RunVideo{}}};
  const TempDir out("custom");
  for (const auto& [name, action] : starts) {
    SCOPED_TRACE(name);
    app->toast.reset();
    platform.folder_answers.assign({out.path()});
    act({action});
    EXPECT_EQ(app->job_total, 0u);
    if (app->job_total != 0) {
      // It would wait for ever: its tab is closed, so that the next start is tried.
      act({AppAction::CloseTab{1}});
      run_job();
    }
    EXPECT_EQ(platform.folder_answers.size(), 1u);
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), "Custom pattern: load an image as pattern first.");
    EXPECT_EQ(app->docs.size(), 1u);
  }
  EXPECT_TRUE(names_in(out.path()).empty());

  std::vector<float> cells(16 * 16);
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<float>(i) / 255.0f;
  user.custom_tile = doc::UserTile{std::move(cells), "ramp.png", 16, 16};
  user.render_now(app->now());
  platform.folder_answers.assign({out.path()});
  act({AppAction::RunBatch{}});
  ASSERT_EQ(app->job_total, 1u);
  run_job();
  EXPECT_EQ(toast_text(), "1 image(s) processed");
  EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"a_trame.png"}));
}

// A job whose pattern cannot be made ends at once with why, writing nothing: its own tab
// switched to a custom pattern without its image, or a pattern job that failed (a mode
// this version does not know, read from a file).
TEST_F(ExportJobs, AJobWhosePatternCannotBeMadeEndsAtOnce) {
  struct Case {
    const char* name;
    const char* mode_before;  // the user's tab, copied by the job
    const char* mode_after;   // the job's tab once the job runs; null: unchanged
    std::string toast;
    bool no_thread = false;  // the system starts no thread (too many, or no memory for one)
    Lang lang = Lang::En;
  };
  const Case cases[] = {
      {"its tab switched to a custom pattern", "rd", "cu",
       "Custom pattern: load an image as pattern first. (job stopped, 0 image(s) written)"},
      {"a pattern job that failed", "zz", nullptr, "mode inconnu : zz (job stopped, 0 image(s) written)"},
      {"no thread for its pattern job", "am", nullptr,
       "not enough memory or resources to start a worker (job stopped, 0 image(s) written)", true},
      {"no thread for its pattern job, in French", "am", nullptr,
       "pas assez de mémoire ou de ressources pour lancer un fil de travail (travail arrêté, 0 image(s) écrite(s))",
       true, Lang::Fr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->i18n.lang = c.lang;
    const engine::Launcher launch = app->engine.launch;
    if (c.no_thread) app->engine.launch = [](const std::string&, const std::function<void()>&) { return false; };
    app->active_doc().state.pat.mode = c.mode_before;
    app->batch_files = {write_png("a.png"), write_png("b.png")};
    const TempDir out("unmade");
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunBatch{}});
    ASSERT_EQ(app->job_total, 2u);
    if (c.mode_after != nullptr) {
      doc::Doc& job = *app->job_doc();
      job.state.pat.mode = c.mode_after;
      job.mark_pattern_changed(app->now(), false);
    }
    run_job();
    app->engine.launch = launch;
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_TRUE(names_in(out.path()).empty());
    EXPECT_EQ(app->docs.size(), 1u);
  }
}

TEST_F(ExportJobs, BatchAnglesComeFromTheListThenTheIncrement) {
  doc::Doc& user = app->active_doc();
  user.state.img.angle = 5.0f;
  user.state.batch.inc = 10.0f;
  user.state.batch.angles = "15, 45";
  app->batch_files = {write_png("a.png"), write_png("b.png"), write_png("c.png")};
  const TempDir out("batch");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  ASSERT_EQ(app->job_total, 3u);
  std::map<std::string, float> angles;
  run_job([&] {
    if (doc::Doc* job = app->job_doc(); job != nullptr && job->source && app->job_frame_pending)
      angles[job->source->name] = job->state.img.angle;
  });
  EXPECT_EQ(angles, (std::map<std::string, float>{{"a.png", 15.0f}, {"b.png", 45.0f}, {"c.png", 25.0f}}));
  const std::vector<std::string> files = names_in(out.path());
  for (const char* stem : {"a_", "b_", "c_"}) {
    SCOPED_TRACE(stem);
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.starts_with(stem); }));
  }
  EXPECT_EQ(toast_text(), "3 image(s) processed");
  EXPECT_FLOAT_EQ(app->active_doc().state.img.angle, 5.0f);  // the user's settings are untouched
}

TEST_F(ExportJobs, UndecodableBatchPicturesAreSkippedAndNamedAtTheEnd) {
  // A picture removed or renamed since it was listed is said to be missing, never
  // unreadable.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> stems_written;
    std::string toast;
  };
  const std::string bad = dir.write("bad.png", "not a picture").string();
  const std::string good = write_png("good.png");
  std::vector<std::string> many;
  for (int i = 1; i <= 5; ++i) many.push_back(dir.write("bad" + std::to_string(i) + ".png", "").string());
  many.push_back(good);
  const std::string gone = (dir.path() / "gone.png").string();
  // Neither waited for nor read without end.
  const test::NamedPipe pipe(dir.path() / "x.png");
  ASSERT_TRUE(pipe.made());
  const std::string zero = (dir.path() / "zero.png").string();
  std::filesystem::create_symlink("/dev/zero", zero);
  // Far too large to hold: refused before any of it is read.
  const std::string big = dir.write("big.png", "").string();
  std::filesystem::resize_file(big, std::uintmax_t{50} << 30);
  const Case cases[] = {
      {"a file far too large", {big, good}, {"good_"}, "1 image(s) processed; 1 could not be read: big.png"},
      {"a pipe and a device", {pipe.path().string(), zero, good}, {"good_"},
       "1 image(s) processed; 2 could not be read: x.png, zero.png"},
      {"the first of two", {bad, good}, {"good_"}, "1 image(s) processed; 1 could not be read: bad.png"},
      {"one missing", {gone, good}, {"good_"}, "1 image(s) processed; 1 missing: gone.png"},
      {"one missing, one unreadable", {bad, gone, good}, {"good_"},
       "1 image(s) processed; 1 could not be read: bad.png; 1 missing: gone.png"},
      {"the only one", {bad}, {}, "0 image(s) processed; 1 could not be read: bad.png"},
      {"the first few of many are named", many, {"good_"},
       "1 image(s) processed; 5 could not be read: bad1.png, bad2.png, bad3.png …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir out("skip");
    app->batch_files.assign(c.files.begin(), c.files.end());
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunBatch{}});
    ASSERT_EQ(app->job_total, c.files.size());
    run_job();
    const std::vector<std::string> files = names_in(out.path());
    EXPECT_FALSE(std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.starts_with("bad"); }));
    for (const std::string& stem : c.stems_written)
      EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.starts_with(stem); }));
    if (c.stems_written.empty()) {
      EXPECT_TRUE(files.empty());
    }
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_EQ(app->docs.size(), 1u);
  }
  EXPECT_FALSE(pipe.released()) << "the batch waited for the pipe's writer";
}

TEST_F(ExportJobs, PicturesOverTheSizeLimitOfTheirModeAreNotWaitedFor) {
  // Error diffusion and flow lines are not computed over 8,000,000 pixels, so such a
  // picture is never screened (flow lines would show the previous picture's).
  const std::string ed_limit = "Error diffusion limited to 8 Mpx: reduce the output scale.";
  const std::string flow_limit = "Contour mode limited to 8 Mpx: reduce the output scale.";
  // at 2000 %: 960 x 640, then 3200 x 2560 pixels
  const std::vector<std::string> files = {write_png("small.png", 48, 32), write_png("big.png", 160, 128),
                                          write_png("after.png", 48, 32)};
  for (const auto& [mode, limit] : {std::pair{"ed", ed_limit}, std::pair{"fl", flow_limit}}) {
    SCOPED_TRACE(mode);
    app->active_doc().state.pat.mode = mode;
    app->active_doc().state.img.scale = 2000.0f;
    const TempDir out("limit");
    app->batch_files.assign(files.begin(), files.end());
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunBatch{}});
    ASSERT_EQ(app->job_total, 3u);
    std::string skip_toast;
    run_job([&] {
      if (app->toast && app->toast->text.starts_with(limit)) skip_toast = app->toast->text;
    });
    EXPECT_EQ(skip_toast, limit + " (big.png)");
    const std::vector<std::string> written = names_in(out.path());
    for (const char* stem : {"small_", "after_"}) {
      EXPECT_TRUE(std::any_of(written.begin(), written.end(), [&](const std::string& f) { return f.starts_with(stem); }))
          << stem;
    }
    EXPECT_FALSE(std::any_of(written.begin(), written.end(), [](const std::string& f) { return f.starts_with("big"); }));
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), "2 image(s) processed; 1 too large: big.png — " + limit);
    EXPECT_EQ(app->docs.size(), 1u);
  }

  // Every frame of an animation or a video has the size of the first: the job ends at
  // once. A 40 x 30 picture and 32 x 24 frames at 12000 %: 4800 x 3600 and 3840 x 2880.
  std::vector<std::uint8_t> grey(40 * 30 * 4, 128);
  app->install_image(app->active_doc(), doc::Source::from_rgba(40, 30, std::move(grey), "small.png"));
  app->active_doc().state.img.scale = 12000.0f;
  app->active_doc().state.pat.mode = "ed";
  {
    SCOPED_TRACE("animation");
    const TempDir out("limit-anim");
    app->active_doc().state.batch.animDur = 1.0f;
    app->active_doc().state.batch.animFps = 4.0f;
    app->start_animation_export(out.path());
    ASSERT_EQ(app->job_total, 4u);
    run_job();
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), ed_limit + " (job stopped, 0 image(s) written)");
    EXPECT_TRUE(names_in(out.path()).empty());
    EXPECT_EQ(app->docs.size(), 1u);
  }
  {
    SCOPED_TRACE("video");
    app->active_doc().state.pat.mode = "fl";
    fake_tool("ffmpeg", "head -c " + std::to_string(32 * 24 * 4 * 5) + " /dev/zero");
    app->active_doc().state.batch.fps = 10.0f;
    app->video_path = dir.path() / "clip.mp4";
    app->video_info = video::VideoInfo{32, 24, 0.5f, 10.0f};
    const TempDir out("limit-video");
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunVideo{}});
    ASSERT_EQ(app->job_total, 5u) << toast_text();
    run_job();
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), flow_limit + " (job stopped, 0 image(s) written)");
    EXPECT_TRUE(names_in(out.path()).empty());
    EXPECT_EQ(app->docs.size(), 1u);
  }
}

TEST_F(ExportJobs, PicturesOfOneSizeShareOnePatternAndRenderOnce) {
  note_jobs();
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    const char* scale_mode;
    std::size_t patterns;  // jobs that grow the pattern
    std::size_t tiles;     // rebuilds of its tile at another cell size
    bool settled = false;  // the user's document has its tile when the job starts
  };
  const Case cases[] = {
      {"four pictures of one size", {{48, 32}, {48, 32}, {48, 32}, {48, 32}}, "abs", 1, 0},
      {"a wider picture at a relative scale", {{48, 32}, {48, 32}, {96, 64}, {48, 32}}, "rel", 1, 2},
      {"the tile the user sees", {{48, 32}, {48, 32}}, "abs", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->active_doc().state.img.scaleMode = c.scale_mode;
    if (c.settled) {
      app->active_doc().mark_changed(app->now());
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (!doc::settled(app->active_doc()) && std::chrono::steady_clock::now() < deadline) {
        tick(50ms);
        std::this_thread::sleep_for(1ms);
      }
      ASSERT_TRUE(doc::settled(app->active_doc()));
    }
    app->batch_files.clear();
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      app->batch_files.push_back(write_png("p" + std::to_string(i) + ".png", c.sizes[i].first, c.sizes[i].second));
    const TempDir out("one-pattern");
    platform.folder_answers.push_back(out.path());
    launched.clear();
    act({AppAction::RunBatch{}});
    ASSERT_EQ(app->job_total, c.sizes.size());
    // The job document's renders when each picture was saved (the document stays while
    // the job's files are looked at, once the last is saved).
    std::vector<std::uint64_t> renders;
    run_job([&] {
      const doc::Doc* job = app->job_doc();
      if (job != nullptr && renders.size() < app->job_done) renders.push_back(job->render_serial);
    });
    EXPECT_EQ(launched_count("quorvane-pattern"), c.patterns);
    EXPECT_EQ(launched_count("quorvane-tile"), c.tiles);
    ASSERT_EQ(renders.size(), c.sizes.size());
    // After the first, a picture whose pattern stays costs one render.
    for (std::size_t i = 1; i < renders.size(); ++i) {
      if (c.sizes[i] != c.sizes[i - 1]) continue;
      EXPECT_EQ(renders[i] - renders[i - 1], 1u) << "picture " << i;
    }
    EXPECT_EQ(toast_text(), std::to_string(c.sizes.size()) + " image(s) processed");
  }
}

TEST_F(ExportJobs, SwitchingTabsLeavesTheUsersDocumentAlone) {
  // A second document of the user's, shown while the batch runs.
  act({AppAction::NewTab{}});
  act({});  // its picture arrives with the actions queued by the first
  ASSERT_EQ(app->docs.size(), 2u);
  for (doc::Doc& d : app->docs) {
    d.state.pat.mode = "am";
    d.state.img.scale = 25.0f;
  }
  app->active = 0;
  for (int i = 0; i < 20; ++i) tick(500ms);  // both settle and enter their histories
  const std::vector<std::uint64_t> ids{app->docs[0].id, app->docs[1].id};
  const quorvane_core::params::State first = app->docs[0].state;
  const quorvane_core::params::State second = app->docs[1].state;
  const std::size_t first_history = app->docs[0].history.entries.size();

  app->docs[0].state.batch.inc = 30.0f;
  const quorvane_core::params::State first_now = app->docs[0].state;
  app->batch_files = {write_png("a.png"), write_png("b.png")};
  const TempDir out("tabs");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  ASSERT_EQ(app->docs.size(), 3u);
  EXPECT_EQ(app->active, 2u);
  tick(50ms);
  act({AppAction::SelectTab{1}});  // the user looks at the second document meanwhile
  run_job();
  ASSERT_EQ(app->docs.size(), 2u);  // only the job's tab closed
  EXPECT_EQ(app->docs[0].id, ids[0]);
  EXPECT_EQ(app->docs[1].id, ids[1]);
  EXPECT_EQ(app->active, 1u);  // the tab the user chose stays shown
  EXPECT_EQ(app->docs[0].state, first_now);
  EXPECT_EQ(app->docs[1].state, second);
  EXPECT_EQ(app->docs[0].history.entries.size(), first_history);
  EXPECT_NE(first_now, first);
  const std::vector<std::string> files = names_in(out.path());
  EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.starts_with("b_"); }));
}

TEST_F(ExportJobs, ClosingTheJobsTabEndsTheJob) {
  app->batch_files = {write_png("a.png"), write_png("b.png"), write_png("c.png")};
  const TempDir out("close");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  ASSERT_EQ(app->docs.size(), 2u);
  const std::uint64_t user = app->docs[0].id;
  act({AppAction::CloseTab{1}});
  tick(50ms);
  EXPECT_EQ(app->job_total, 0u);
  EXPECT_EQ(toast_text(), "Job stopped: 0 of 3 image(s) written");
  EXPECT_TRUE(names_in(out.path()).empty());
  for (int i = 0; i < 10; ++i) tick(100ms);
  EXPECT_TRUE(names_in(out.path()).empty());
  ASSERT_EQ(app->docs.size(), 1u);
  EXPECT_EQ(app->docs[0].id, user);
}

TEST_F(ExportJobs, AFolderThatRefusesWritesEndsWithTheWriteError) {
  const fs::path blocked = fs::path(dir.write("plain-file", "x")) / "inside";  // under a file: no folder
  struct Case {
    const char* name;
    std::function<void()> start;
  };
  const Case cases[] = {
      {"batch",
       [&] {
         app->batch_files = {write_png("a.png")};
         platform.folder_answers.push_back(blocked);
         act({AppAction::RunBatch{}});
       }},
      {"animation",
       [&] {
         app->active_doc().state.batch.animDur = 0.5f;
         app->active_doc().state.batch.animFps = 4.0f;
         app->start_animation_export(blocked);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.start();
    ASSERT_NE(app->job_total, 0u);
    run_job();
    EXPECT_TRUE(toast_error());
    EXPECT_TRUE(toast_text().starts_with("Cannot write: ")) << toast_text();
    EXPECT_NE(toast_text().find("inside"), std::string::npos) << toast_text();
    EXPECT_EQ(app->docs.size(), 1u);
  }
}

TEST_F(ExportJobs, NoJobStartsWhileOneRuns) {
  app->batch_files = {write_png("a.png"), write_png("b.png")};
  const TempDir out("busy");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  ASSERT_EQ(app->job_total, 2u);
  const std::size_t dialogs = platform.calls.size();
  platform.folder_answers.push_back(out.path());
  app->video_path = dir.path() / "clip.mp4";
  act({AppAction::RunBatch{}, AppAction::ExportAnimation{}, AppAction::RunVideo{}});
  app->start_animation_export(out.path());
  EXPECT_EQ(platform.calls.size(), dialogs);  // no dialog asked
  EXPECT_EQ(app->docs.size(), 2u);
  EXPECT_EQ(app->job_total, 2u);
  EXPECT_EQ(app->anim_frames, 0u);
  EXPECT_EQ(app->batch_queue.size(), 2u);
  EXPECT_FALSE(app->video_stream);
  run_job();
  EXPECT_EQ(toast_text(), "2 image(s) processed");
}

TEST_F(ExportJobs, AJobStoppedByClosingItsTabSaysHowFarItGot) {
  // Stopped once the first picture's files are on disk.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> start;
    std::string toast;
  };
  const Case cases[] = {
      {"batch",
       [&](const fs::path& out) { start_batch(out, {write_png("a.png"), write_png("b.png"), write_png("c.png")}); },
       "Job stopped: 1 of 3 image(s) written"},
      {"batch after a picture it could not read",
       [&](const fs::path& out) {
         start_batch(out, {dir.write("bad.png", "no picture"), write_png("a.png"), write_png("b.png")});
       },
       "Job stopped: 1 of 3 image(s) written; 1 could not be read: bad.png"},
      {"animation: no film is made of the frames",
       [&](const fs::path& out) {
         fake_tool("ffmpeg", "printf film > \"$out\"");
         app->active_doc().state.batch.animDur = 1.0f;
         app->active_doc().state.batch.animFps = 4.0f;
         app->start_animation_export(out);
       },
       "Job stopped: 1 of 4 image(s) written"},
      {"video", [&](const fs::path& out) { start_video(out, 5); }, "Job stopped: 1 of 5 image(s) written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir out("stop");
    c.start(out.path());
    ASSERT_NE(app->job_total, 0u) << toast_text();
    ASSERT_TRUE(tick_until([&] { return app->job_report.written == 1; }));
    act({AppAction::CloseTab{1}});
    run_job();
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_EQ(app->docs.size(), 1u);
    for (const std::string& f : names_in(out.path())) {
      EXPECT_FALSE(f.ends_with(".mp4")) << f;
      EXPECT_FALSE(f.starts_with(".")) << f;
    }
    EXPECT_FALSE(names_in(out.path()).empty());
  }
}

TEST_F(ExportJobs, AFolderRemovedMidBatchStopsTheJobWithOneError) {
  // Said once, with the files that went with it, not again by each of those files.
  app->batch_files = {write_png("a.png"), write_png("b.png"), write_png("c.png"), write_png("d.png")};
  const TempDir parent("gone");
  const fs::path out = parent.path() / "out";
  fs::create_directories(out);
  platform.folder_answers.push_back(out);
  act({AppAction::RunBatch{}});
  ASSERT_TRUE(tick_until([&] { return app->job_report.written == 1; }));
  fs::remove_all(out);
  std::uint32_t most_done = 0;
  run_job([&] { most_done = std::max(most_done, app->job_done); });
  EXPECT_TRUE(toast_error());
  const std::string toast = toast_text();
  EXPECT_EQ(toast, "Job stopped: the folder " + out.string() +
                       " was removed, renamed or disconnected, with the 1 file(s) written into it");
  EXPECT_EQ(most_done, 1u);  // the later pictures were neither decoded nor screened
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportJobs, ARenameAnsweredByAConnectionCutCountsItsFileAndSaysTheFolderGoneOnce) {
  // The folder's FUSE daemon dies, or its network connection is reset, as a plate takes
  // its name. A rename under way when the connection is cut may or may not have been done
  // (sshfs's server did it in 7 tries of 14 here), and nothing tells which: the end
  // counts the files known to be on the disk, names the one in doubt, and says once that
  // the folder is gone. A rename sent once the connection was dead never went out.
  using Call = files::detail::WriteHooks::Call;
  struct Case {
    const char* name;
    int rename;  // which rename is answered with the cut, from 1
    int answer;
    bool done;   // the rename was carried out
    std::vector<std::string> on_disk;
    std::string toast;
  };
  const std::string gone = " was removed, renamed or disconnected";
  const std::string doubt = " may or may not be there: the connection was cut as it took its name";
  const Case cases[] = {
      {"the second plate's rename done, its answer cut", 2, ECONNABORTED, true, {"a_trame.png", "b_trame.png"},
       "Job stopped: the folder {}" + gone + ", with the 1 file(s) written into it; b_trame.png" + doubt},
      {"the second plate's rename cut before it was done", 2, ECONNABORTED, false, {"a_trame.png"},
       "Job stopped: the folder {}" + gone + ", with the 1 file(s) written into it; b_trame.png" + doubt},
      {"the last plate's rename done, its connection reset", 3, ECONNRESET, true,
       {"a_trame.png", "b_trame.png", "c_trame.png"},
       "Job stopped: the folder {}" + gone + ", with the 2 file(s) written into it; c_trame.png" + doubt},
      {"the second plate's rename sent to a dead daemon", 2, ENOTCONN, false, {"a_trame.png"},
       "Job stopped: the folder {}" + gone + ", with the 1 file(s) written into it"},
      {"the first plate's rename sent to a dead daemon", 1, ENOTCONN, false, {},
       "Job stopped: the folder {}" + gone + " before any file was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir out("cut");
    start_batch(out.path(), {write_png("a.png"), write_png("b.png"), write_png("c.png")});
    ASSERT_NE(app->job_total, 0u) << toast_text();
    // The run's writes happen on the job's workers, one at a time.
    auto renames = std::make_shared<std::atomic<int>>(0);
    files::detail::WriteHooks hooks;
    hooks.answer = [&c, renames, folder = out.path()](Call call, int err) {
      if (call != Call::Rename || ++*renames != c.rename) return err;
      if (!c.done) {
        for (const std::string& name : names_in(folder, "_trame.png")) {
          if (name.starts_with(std::string(1, char('a' + c.rename - 1)))) fs::remove(folder / name);
        }
      }
      return c.answer;
    };
    app->job_outputs->set_hooks(std::move(hooks));
    run_job();
    EXPECT_EQ(names_in(out.path(), ".png"), c.on_disk);
    std::string want = c.toast;
    want.replace(want.find("{}"), 2, out.path().string());
    EXPECT_TRUE(toast_error());
    const std::string toast = toast_text();
    EXPECT_EQ(toast, want);
    EXPECT_EQ(toast.find(gone), toast.rfind(gone)) << toast;
  }
}

TEST_F(ExportJobs, TheFilmsRenameAnsweredByAConnectionCutIsNamedInDoubtWithoutBlamingFfmpeg) {
  // ffmpeg made the film whole; the connection to the folder's file system is cut as
  // the film takes its name. The end says the folder gone once, names the film in doubt
  // when the rename was under way, or not made when it never went out, and blames
  // ffmpeg for nothing.
  using Call = files::detail::WriteHooks::Call;
  struct Case {
    const char* name;
    int answer;
    bool done;  // the rename was carried out
    std::string ends;
  };
  const std::string gone = " was removed, renamed or disconnected meanwhile, with the 2 file(s) written into it";
  const Case cases[] = {
      {"its rename done, its answer cut", ECONNABORTED, true,
       gone + "; demo_anim.mp4 may or may not be there: the connection was cut as it took its name"},
      {"its rename aborted before it was done", ECONNABORTED, false,
       gone + "; demo_anim.mp4 may or may not be there: the connection was cut as it took its name"},
      {"its rename sent to a dead daemon", ENOTCONN, false, gone + ": the MP4 demo_anim.mp4 was not made"},
  };
  fake_tool("ffmpeg", "printf film > \"$out\"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir out("film-cut");
    app->active_doc().state.batch.animDur = 0.5f;
    app->active_doc().state.batch.animFps = 4.0f;
    app->start_animation_export(out.path());
    ASSERT_NE(app->job_total, 0u) << toast_text();
    // Two frames take their names first, on the job's workers; the film's is the third rename.
    auto renames = std::make_shared<std::atomic<int>>(0);
    files::detail::WriteHooks hooks;
    hooks.answer = [&c, renames, film = out.path() / "demo_anim.mp4"](Call call, int err) {
      if (call != Call::Rename || ++*renames != 3) return err;
      if (!c.done) fs::remove(film);
      return c.answer;
    };
    app->job_outputs->set_hooks(std::move(hooks));
    run_job();
    EXPECT_EQ(*renames, 3);
    std::vector<std::string> on_disk = frame_names("demo", 2);
    if (c.done) on_disk.insert(on_disk.begin(), "demo_anim.mp4");
    EXPECT_EQ(names_in(out.path(), ".mp4").size() + names_in(out.path(), ".png").size(), on_disk.size());
    for (const std::string& name : on_disk) EXPECT_TRUE(fs::exists(out.path() / name)) << name;
    EXPECT_TRUE(toast_error());
    const std::string toast = toast_text();
    EXPECT_EQ(toast, "2 image(s) processed; the folder " + out.path().string() + c.ends);
    EXPECT_EQ(toast.find("ffmpeg"), std::string::npos) << toast;
    EXPECT_EQ(toast.find(" was removed"), toast.rfind(" was removed")) << toast;
  }
}

TEST_F(ExportJobs, AnAllocationThatFailsInAJobsWorkerIsAnErrorAndTheJobKeepsItsTrueCount) {
  // Memory runs short in one piece of a job's work: the program goes on, the piece is
  // said to have failed for want of memory, naming the file it was making (or the
  // picture it was reading), and the end counts what was done. The seam throws as a
  // failed allocation does, in the worker, once.
  fake_tool("ffmpeg", "printf film > \"$out\"");
  const std::string three = "3 image(s) processed";
  struct Case {
    const char* name;
    JobStep step;
    int nth;  // the step's work that fails, from 1
    std::function<void(const fs::path&)> start;
    std::vector<std::string> on_disk;
    std::string toast;
  };
  const auto batch = [&](const fs::path& out) {
    start_batch(out, {write_png("a.png"), write_png("b.png"), write_png("c.png")});
  };
  const auto animation = [&](const fs::path& out) {
    app->active_doc().state.batch.animDur = 0.75f;
    app->active_doc().state.batch.animFps = 4.0f;
    app->start_animation_export(out);
  };
  const auto video_job = [&](const fs::path& out) { start_video(out, 3); };
  const auto unprobed_video = [&](const fs::path& out) {
    fake_tool("ffprobe", "printf 'width=32\\nheight=24\\nr_frame_rate=10/1\\nduration=0.3\\n'");
    app->video_path = dir.path() / "clip.mp4";
    app->video_info.reset();
    platform.folder_answers.push_back(out);
    act({AppAction::RunVideo{}});
  };
  const std::string clip = (dir.path() / "clip.mp4").string();
  const Case cases[] = {
      {"a batch picture's plates", JobStep::Files, 2, batch, {"a_trame.png", "c_trame.png"},
       three + "; 1 file(s) could not be written: b_trame.png (not enough memory)"},
      {"a batch picture's decoding", JobStep::Picture, 2, batch, {"a_trame.png", "c_trame.png"},
       "2 image(s) processed; 1 left out for want of memory: b.png"},
      {"the look at the files at the end", JobStep::Check, 1, batch, {"a_trame.png", "b_trame.png", "c_trame.png"},
       three + "; the files written could not be checked (Cannot allocate memory)"},
      {"an animation's frame: no film", JobStep::Files, 2, animation, {"demo_anim_0001.png", "demo_anim_0003.png"},
       three + "; 1 file(s) could not be written: demo_anim_0002.png (not enough memory); the MP4 "
                    "demo_anim.mp4 was not made, as frames are missing"},
      {"the animation's film", JobStep::Film, 1, animation, frame_names("demo", 3),
       "3 frame(s) saved, but ffmpeg could not make the MP4 demo_anim.mp4: not enough memory"},
      {"a video frame", JobStep::Frame, 2, video_job, {"clip_0001_trame.png"},
       "The video could not be read further after 1 image(s) written: clip.mp4 : not enough memory"},
      {"the video's probe", JobStep::Probe, 1, unprobed_video, {}, "errVideo (" + clip + " : not enough memory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools.reset("ffmpeg");
    const TempDir out("memory");
    auto seen = std::make_shared<std::atomic<int>>(0);
    app->job_seam = [&c, seen](JobStep step) {
      if (step == c.step && ++*seen == c.nth) throw std::bad_alloc();
    };
    c.start(out.path());
    ASSERT_NE(app->job_total, 0u) << toast_text();
    run_job();
    app->job_seam = nullptr;
    EXPECT_EQ(seen->load() >= c.nth, true);
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_EQ(names_in(out.path(), ".png"), c.on_disk);
    EXPECT_EQ(app->docs.size(), 1u);
  }
}

// One allocation refused on the GPU thread while a batch screens its second picture (in
// its render, or as its plates are read back): the picture's file is said not to be
// written for want of memory, by its name and once, at the end, the others are written,
// the end counts the three pictures processed, and the program goes on.
TEST_F(ExportJobs, AnAllocationRefusedOnTheGpuThreadInAJobNamesTheFileItWasMaking) {
  const TempDir out("gpu");
  auto pictures = std::make_shared<std::atomic<int>>(0);
  app->job_seam = [pictures](JobStep step) {
    // the first picture's files are written before the second is read
    if (step == JobStep::Picture && ++*pictures == 2) test::refuse_new(std::size_t{16} << 10, "quorvane-gpu");
  };
  start_batch(out.path(), {write_png("a.png", 1200, 800), write_png("b.png", 1200, 800), write_png("c.png", 1200, 800)});
  ASSERT_NE(app->job_total, 0u) << toast_text();
  // every error toast given meanwhile, each once
  std::vector<std::string> errors;
  std::optional<Toast> seen;
  run_job([&] {
    if (app->toast && app->toast != seen && app->toast->error) errors.push_back(app->toast->text);
    seen = app->toast;
  });
  app->job_seam = nullptr;
  const int refused = test::new_seam.made.load();
  test::stop_refusing_new();
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(toast_error());
  const std::string end = "3 image(s) processed; 1 file(s) could not be written: b_trame.png (not enough memory)";
  EXPECT_EQ(toast_text(), end);
  EXPECT_EQ(errors, std::vector<std::string>{end});
  EXPECT_EQ(names_in(out.path(), ".png"), (std::vector<std::string>{"a_trame.png", "c_trame.png"}));
  EXPECT_EQ(app->docs.size(), 1u);
  // The program goes on: the user's document renders.
  app->active_doc().render_now(app->now());
  EXPECT_TRUE(tick_until([&] { return doc::settled(app->active_doc()) && !app->render_in_flight; }));
}

// One allocation refused as a batch reads its second picture's file into memory, on
// the job's worker: that picture is left out for want of memory, by its name, never
// said to be unreadable; the others are written.
TEST_F(ExportJobs, APictureWhoseFileFindsNoMemoryIsLeftOutForWantOfMemory) {
  // Grey noise: a file of some 64 KiB that no compression shrinks. Its read is the first
  // request of 32 KiB or more on the worker that reads it; its pixels come after.
  const auto png = quorvane_core::codec::png_encode(256, 256, 0, 8, quorvane_test::noise(256 * 256, 3), std::nullopt);
  ASSERT_TRUE(png.ok());
  const fs::path b = dir.write("b.png", std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  ASSERT_GT(fs::file_size(b), std::uintmax_t{32} << 10);
  const TempDir out("read");
  auto pictures = std::make_shared<std::atomic<int>>(0);
  app->job_seam = [pictures](JobStep step) {
    if (step == JobStep::Picture && ++*pictures == 2) test::refuse_new(std::size_t{32} << 10, "quorvane-job");
  };
  start_batch(out.path(), {write_png("a.png"), b, write_png("c.png")});
  ASSERT_NE(app->job_total, 0u) << toast_text();
  run_job();
  app->job_seam = nullptr;
  const int refused = test::new_seam.made.load();
  test::stop_refusing_new();
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(), "2 image(s) processed; 1 left out for want of memory: b.png");
  EXPECT_EQ(names_in(out.path(), ".png"), (std::vector<std::string>{"a_trame.png", "c_trame.png"}));
  EXPECT_EQ(app->docs.size(), 1u);
}

TEST_F(ExportJobs, AJobWritesNothingOutsideItsFolderOnceItIsGone) {
  // The folder is the root of a file system unmounted lazily, as a desktop's Eject may
  // do, or it is renamed and a link to another folder put at its name. The job writes
  // nothing more, neither into the bare mount point nor where the link leads; its film's
  // hidden file leaves the folder; the end says once that the folder is gone, with the
  // files written into it.
  const TempDir parent("swap");
  const fs::path out = parent.path() / "out";
  const fs::path elsewhere = parent.path() / "elsewhere";
  const fs::path renamed = parent.path() / "renamed";
  struct Case {
    const char* name;
    bool unmount;  // else renamed and replaced by a link
    bool film;     // while ffmpeg makes the film, else after the first picture
  };
  const Case cases[] = {
      {"a batch, the file system unmounted", true, false},
      {"an animation, the file system unmounted while the film is made", true, true},
      {"a batch, the folder swapped for a link", false, false},
      {"an animation, the folder swapped for a link while the film is made", false, true},
  };
  const fs::path filmed = tools.path() / "filmed";  // the stand-in is under way
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::PrivateMount> mount;
    if (c.unmount) {
      mount.emplace();
      if (!mount->missing().empty()) {
        std::cout << "skipped (" << mount->missing() << ")\n";
        continue;
      }
    }
    tools.reset("ffmpeg");
    fs::remove(filmed);
    fake_tool("ffmpeg", ": > '" + filmed.string() + "'; " + tools.after_word("printf film > \"$out\""));
    for (const fs::path& p : {out, elsewhere, renamed}) fs::remove_all(p);
    fs::create_directories(elsewhere);
    const fs::path folder = c.unmount ? mount->path() : out;
    // Where the files that went into the folder are once it is gone.
    const fs::path kept = c.unmount ? mount->root() : renamed;
    // Where nothing may go.
    const fs::path outside = c.unmount ? mount->path() : elsewhere;
    if (!c.unmount) fs::create_directories(out);
    if (c.film) {
      app->active_doc().state.batch.animDur = 0.75f;
      app->active_doc().state.batch.animFps = 4.0f;
      app->start_animation_export(folder);
    } else {
      start_batch(folder, {write_png("a.png"), write_png("b.png"), write_png("c.png")});
    }
    ASSERT_NE(app->job_total, 0u) << toast_text();
    bool gone = false;
    run_job([&] {
      if (gone || !(c.film ? fs::exists(filmed) : app->job_report.written == 1)) return;
      if (c.unmount) {
        EXPECT_TRUE(mount->detach());
      } else {
        fs::rename(out, renamed);
        fs::create_directory_symlink(elsewhere, out);
      }
      gone = true;
      tools.give_word();
    });
    ASSERT_TRUE(gone);
    EXPECT_TRUE(names_in(outside).empty()) << names_in(outside).front();
    const std::vector<std::string> left = names_in(kept);
    EXPECT_EQ(left, c.film ? frame_names("demo", 3) : std::vector<std::string>{"a_trame.png"});
    const std::string files = c.film ? "3" : "1";
    const std::string said = " was removed, renamed or disconnected" + std::string(c.film ? " meanwhile" : "") +
                             ", with the " + files + " file(s) written into it";
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), c.film ? "3 image(s) processed; the folder " + folder.string() + said +
                                         ": the MP4 demo_anim.mp4 was not made"
                                   : "Job stopped: the folder " + folder.string() + said);
  }
}

TEST_F(ExportJobs, AFolderThatCannotBeReadAtTheEndNamesNoFileAsReplaced) {
  // The folder's permissions are taken away once every file is written, as the worker
  // that checks them starts: its files cannot be looked at, which says nothing of them.
  // The job's workers run as a plain user would, whom the permissions bind.
  const TempDir out("locked");
  std::atomic<bool> locked{false};
  app->engine.launch = [&](const std::string& name, std::function<void()> body) {
    return engine::launch_thread(name, [&, body = std::move(body)] {
      if (fs::exists(out.path() / "a_trame.png") && fs::exists(out.path() / "b_trame.png") && !locked) {
        fs::permissions(out.path(), fs::perms::none);
        locked = true;
      }
      if (test::drop_permission_override()) body();
    });
  };
  struct Restore {
    App& app;
    ~Restore() { app.engine.launch = engine::launch_thread; }
  } const restore{*app};
  start_batch(out.path(), {write_png("a.png"), write_png("b.png")});
  ASSERT_NE(app->job_total, 0u);
  run_job();
  fs::permissions(out.path(), fs::perms::owner_all);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(), "2 image(s) processed; the files written could not be checked (Permission denied)");
  EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"a_trame.png", "b_trame.png"}));
}

TEST_F(ExportJobs, AFolderRemovedWhileTheFilmIsMadeIsSaidOnceBesideFfmpegsError) {
  // Every frame is written when the folder goes: the end says so once, in place of
  // naming each frame gone with it, beside ffmpeg's own failure to write there.
  fake_tool("ffmpeg", tools.after_word("printf film > \"$out\""));
  app->active_doc().state.batch.animDur = 0.75f;
  app->active_doc().state.batch.animFps = 4.0f;
  const TempDir parent("gone");
  const fs::path out = parent.path() / "out";
  fs::create_directories(out);
  app->start_animation_export(out);
  ASSERT_NE(app->job_total, 0u) << toast_text();
  bool removed = false;
  run_job([&] {
    if (removed || fake_pid("ffmpeg") <= 0) return;
    fs::remove_all(out);
    removed = true;
    tools.give_word();
  });
  ASSERT_TRUE(removed);
  EXPECT_TRUE(toast_error());
  const std::string toast = toast_text();
  EXPECT_TRUE(toast.starts_with("3 frame(s) saved, but ffmpeg could not make the MP4 demo_anim.mp4: ")) << toast;
  // ffmpeg's failure says the film was not made: the folder gone adds its reason, not
  // a second "not made".
  EXPECT_TRUE(toast.ends_with("; the folder " + out.string() +
                              " was removed, renamed or disconnected meanwhile, with the 3 file(s) written into it"))
      << toast;
  EXPECT_EQ(toast.find("demo_anim_0001.png"), std::string::npos) << toast;
}

TEST_F(ExportJobs, AFileRefusedOnItsOwnDoesNotStopTheJob) {
  app->batch_files = {write_png("a.png"), write_png("b.png"), write_png("c.png")};
  const TempDir out("one");
  fs::create_directories(out.path() / "b_trame.png" / "inside");  // a folder where b's plate goes
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  run_job();
  EXPECT_EQ(names_in(out.path(), ".png"), (std::vector<std::string>{"a_trame.png", "b_trame.png", "c_trame.png"}));
  EXPECT_TRUE(fs::is_regular_file(out.path() / "c_trame.png"));
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(), "3 image(s) processed; 1 file(s) could not be written: b_trame.png (Is a directory)");
}

// A socket bound at `path`, kept open by the object.
class BoundSocket {
 public:
  explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST_F(ExportJobs, AnOutputNameThatIsNoFileIsLeftAloneWithTheWritersOwnReason) {
  // A plate's name and the film's: what stands there stays as it is, and the end names
  // the file not written with the writer's own reason, the film as any other file.
  const TempDir plates_out("no-file");
  const test::NamedPipe pipe(plates_out.path() / "b_trame.png");
  ASSERT_TRUE(pipe.made());
  const BoundSocket socket(plates_out.path() / "c_trame.png");
  ASSERT_TRUE(socket.bound()) << std::strerror(errno);
  start_batch(plates_out.path(), {write_png("a.png"), write_png("b.png"), write_png("c.png")});
  run_job();
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(), "3 image(s) processed; 2 file(s) could not be written: b_trame.png (not a file (named "
                          "pipe)), c_trame.png (not a file (socket))");
  EXPECT_TRUE(fs::is_fifo(pipe.path()));
  EXPECT_FALSE(pipe.released());
  EXPECT_TRUE(fs::is_socket(plates_out.path() / "c_trame.png"));

  fake_tool("ffmpeg", "printf film > \"$out\"");
  app->active_doc().state.batch.animDur = 0.5f;
  app->active_doc().state.batch.animFps = 4.0f;
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false when it cannot be made here
    std::function<bool(const fs::path&)> stays;
    std::string reason;
  };
  const Case cases[] = {
      {"a pipe", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       [](const fs::path& at) { return fs::is_fifo(at); }, "not a file (named pipe)"},
      {"a device", [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0; },
       [](const fs::path& at) { return fs::is_character_file(at); }, "not a file (device)"},
      {"a folder", [](const fs::path& at) { return fs::create_directories(at / "inside"); },
       [](const fs::path& at) { return fs::exists(at / "inside"); }, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir out("no-film");
    const fs::path film = out.path() / "demo_anim.mp4";
    if (!c.make(film)) {
      ADD_FAILURE() << "cannot be made here: " << std::strerror(errno);
      continue;
    }
    app->start_animation_export(out.path());
    ASSERT_NE(app->job_total, 0u) << toast_text();
    run_job();
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), "2 image(s) processed; 1 file(s) could not be written: demo_anim.mp4 (" + c.reason + ")");
    EXPECT_TRUE(c.stays(film));
    std::vector<std::string> want = frame_names("demo", 2);
    want.insert(want.begin(), "demo_anim.mp4");
    EXPECT_EQ(names_in(out.path()), want);  // and no hidden file left
  }
  {
    SCOPED_TRACE("a socket");
    const TempDir out("no-film");
    const BoundSocket at_film(out.path() / "demo_anim.mp4");
    ASSERT_TRUE(at_film.bound()) << std::strerror(errno);
    app->start_animation_export(out.path());
    run_job();
    EXPECT_EQ(toast_text(), "2 image(s) processed; 1 file(s) could not be written: demo_anim.mp4 (not a file (socket))");
    EXPECT_TRUE(fs::is_socket(out.path() / "demo_anim.mp4"));
  }
}

TEST_F(ExportJobs, ABatchWaitsForAPictureAnotherProgramHoldsALeaseOn) {
  // The holder keeps its lease past the second after which the window gives up on such
  // a file: the job's worker, which holds no window, waits on and screens the picture
  // once the holder lets go.
  const fs::path leased = write_png("leased.png");
  const TempDir out("lease");
  test::LeaseHolder holder(leased);
  if (!holder.leased()) GTEST_SKIP() << "this file system takes no lease";
  start_batch(out.path(), {leased});
  ASSERT_NE(app->job_total, 0u) << toast_text();
  tick(50ms);
  ASSERT_TRUE(holder.break_begun(10s)) << "the job never read the picture";
  // A read with the window's patience, begun after the job's, gives up first.
  const auto refused = files::read_file(leased, 1 << 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), leased.string() + " : " + reasons::reason("whyInUse"));
  for (int i = 0; i < 5; ++i) tick(50ms);
  EXPECT_NE(app->job_total, 0u) << toast_text();
  EXPECT_EQ(app->job_report.skipped, 0u) << toast_text();
  holder.let_go();
  run_job();
  EXPECT_FALSE(toast_error());
  EXPECT_EQ(toast_text(), "1 image(s) processed");
  EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"leased_trame.png"}));
}

// --- Names that clash or are too long, and ends that say what happened ---------------

// The width and height a PNG file states, or (0, 0).
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
  const auto bytes = files::read_file(file, test::kReadBack);
  if (!bytes.ok() || bytes->size() < 24) return {0, 0};
  const auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>((*bytes)[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST_F(ExportJobs, TwoPicturesOfOneStemKeepTheirOwnPlates) {
  // A PNG and a JPEG of one stem and two sizes, so that each plate tells its picture:
  // 48 x 32 and 64 x 40 at 25 %.
  app->batch_files = {write_png("same stem.png", 48, 32), dir.write("same stem.jpg", photo_jpeg(64, 40))};
  const TempDir out("stem");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  run_job();
  ASSERT_EQ(names_in(out.path()), (std::vector<std::string>{"same stem_trame.png", "same stem_trame_2.png"}));
  EXPECT_EQ(png_size(out.path() / "same stem_trame.png"), std::make_pair(12u, 8u));
  EXPECT_EQ(png_size(out.path() / "same stem_trame_2.png"), std::make_pair(16u, 10u));
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(),
            "2 image(s) processed; 1 file(s) renamed so as not to overwrite another: same stem_trame_2.png");
}

TEST_F(ExportJobs, ALongPictureNameWrittenIntoItsOwnFolderLeavesThePictureWhole) {
  // 255 bytes: a stem of 251 and ".png"; its plate's name keeps "_trame.png".
  const TempDir own("own");
  const std::string stem(251, 'p');
  const std::vector<std::uint8_t> picture = gradient_png(48, 32);
  const fs::path input = own.write(stem + ".png", picture);
  app->batch_files = {input};
  platform.folder_answers.push_back(own.path());
  act({AppAction::RunBatch{}});
  run_job();
  const auto after = files::read_file(input, test::kReadBack);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, std::string(picture.begin(), picture.end()));
  EXPECT_EQ(names_in(own.path()), (std::vector<std::string>{stem.substr(0, 245) + "_trame.png", stem + ".png"}));
  EXPECT_EQ(toast_text(), "1 image(s) processed");
}

TEST_F(ExportJobs, LongNamedPicturesGetOnePlateFileForEachInk) {
  app->active_doc().state.img.mode = "cmyk";
  struct Case {
    const char* name;
    std::vector<std::string> stems;  // each followed by ".png"
  };
  const Case cases[] = {
      {"a name of 254 bytes", {std::string(250, 'a')}},
      {"a name of 255 bytes", {std::string(251, 'b')}},
      {"two names of 255 bytes that differ in their last letters",
       {std::string(249, 'c') + "xy", std::string(249, 'c') + "zw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->batch_files.clear();
    for (const std::string& stem : c.stems) app->batch_files.push_back(write_png(stem + ".png"));
    const TempDir out("cmyk");
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunBatch{}});
    run_job();
    const std::vector<std::string> written = names_in(out.path());
    EXPECT_EQ(written.size(), 4 * c.stems.size());
    for (const char* ink : {"C", "M", "Y", "K"}) {
      SCOPED_TRACE(ink);
      // "{stem}_{ink}.png", or "{stem}_{ink}_{n}.png" for a later picture's.
      const std::regex of_ink(".*_" + std::string(ink) + "(_[0-9]+)?\\.png");
      EXPECT_EQ(std::count_if(written.begin(), written.end(),
                              [&](const std::string& f) { return std::regex_match(f, of_ink); }),
                static_cast<std::ptrdiff_t>(c.stems.size()));
    }
    for (const std::string& f : written) {
      EXPECT_LE(f.size(), files::kMaxNameBytes) << f;
      EXPECT_TRUE(f.starts_with(c.stems.front().substr(0, 240))) << f;
    }
  }
}

TEST_F(ExportJobs, AFileThatCannotBeWrittenEndsWithTheCount) {
  // Ten pictures, three unreadable, into a folder where a folder bears one plate's name.
  std::vector<fs::path> batch;
  for (const char* name : {"good first", "good 2", "bad1", "good 3", "good 4", "bad2", "good 5", "good 6", "bad3",
                           "good 7"}) {
    batch.push_back(std::string_view(name).starts_with("bad") ? dir.write(std::string(name) + ".png", "no picture")
                                                              : fs::path(write_png(std::string(name) + ".png")));
  }
  app->batch_files = batch;
  const TempDir out("one-error");
  fs::create_directories(out.path() / "good first_trame.png" / "inside");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  run_job();
  EXPECT_EQ(names_in(out.path(), "_trame.png").size(), 7u);  // the folder and six plates
  EXPECT_TRUE(fs::is_directory(out.path() / "good first_trame.png"));
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(),
            "7 image(s) processed; 3 could not be read: bad1.png, bad2.png, bad3.png; "
            "1 file(s) could not be written: good first_trame.png (Is a directory)");
}

TEST_F(ExportJobs, AnInkNamedLongerThanAFileNameGivesOnePlateFilePerPictureAndInk) {
  // Two spot inks of one name of 260 bytes: nothing of the pictures' stems is left, and
  // the plate's name loses its end before the number.
  const std::string ink(260, 'i');
  app->active_doc().state.img.mode = "spot";
  app->active_doc().state.img.inks = {{ink, "#0078BF", 15.0f}, {ink, "#FF48B0", 75.0f}};
  app->batch_files = {write_png("a.png"), write_png("b.png")};
  const TempDir out("ink");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  run_job();
  EXPECT_EQ(names_in(out.path()),
            (std::vector<std::string>{"_" + ink.substr(0, 247) + "_2.png", "_" + ink.substr(0, 248) + "_2.png",
                                      "_" + ink.substr(0, 248) + "_3.png", "_" + ink.substr(0, 250) + ".png"}));
  EXPECT_TRUE(toast_text().starts_with("2 image(s) processed; 3 file(s) renamed")) << toast_text();
}

TEST_F(ExportJobs, APlateNumberedForAnInkOfTheSameNameIsNamedInTheEndMessage) {
  app->active_doc().state.img.mode = "spot";
  app->active_doc().state.img.inks = {{"Blue", "#0078BF", 15.0f}, {"Blue", "#FF48B0", 75.0f}};
  app->batch_files = {write_png("a.png")};
  const TempDir out("same-ink");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  run_job();
  EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"a_Blue.png", "a_Blue_2.png"}));
  EXPECT_EQ(toast_text(), "1 image(s) processed; 1 file(s) renamed so as not to overwrite another: a_Blue_2.png");
}

TEST_F(ExportJobs, AFileWhoseEveryNumberIsTakenIsNotWrittenAndTheJobGoesOn) {
  // Links to the first picture stand at its plate's name and at every number tried for
  // it: one for each of the two inputs, and the spare ones.
  const fs::path a = write_png("a.png");
  app->batch_files = {a, write_png("b.png")};
  const TempDir out("numbers");
  const std::uint32_t last = 2 + files::kSpareNumbers + 1;
  fs::create_hard_link(a, out.path() / "a_trame.png");
  for (std::uint32_t n = 2; n <= last; ++n) {
    fs::create_hard_link(a, out.path() / ("a_trame_" + std::to_string(n) + ".png"));
  }
  const std::string before = files::read_file(a, test::kReadBack).value();
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  run_job();
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(), "2 image(s) processed; 1 file(s) could not be written: a_trame.png (File exists)");
  EXPECT_TRUE(fs::is_regular_file(out.path() / "b_trame.png"));
  EXPECT_EQ(names_in(out.path()).size(), last + 1);
  EXPECT_EQ(files::read_file(a, test::kReadBack).value(), before);
}

TEST_F(ExportJobs, ALinkAtANameTheJobMakesIsReplacedNeverFollowed) {
  // Each job finds links at names it makes, to files in another folder.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> start;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {"a batch's plate",
       [&](const fs::path& out) {
         app->batch_files = {write_png("far.png")};
         platform.folder_answers.push_back(out);
         act({AppAction::RunBatch{}});
       },
       {"far_trame.png"}},
      {"an animation's frame and film",
       [&](const fs::path& out) {
         fake_tool("ffmpeg", "printf film > \"$out\"");
         app->active_doc().state.batch.animDur = 0.5f;
         app->active_doc().state.batch.animFps = 4.0f;
         app->start_animation_export(out);
       },
       {"demo_anim_0002.png", "demo_anim.mp4"}},
      {"a video frame's plate",
       [&](const fs::path& out) {
         fake_tool("ffmpeg", "head -c " + std::to_string(32 * 24 * 4 * 2) + " /dev/zero");
         app->active_doc().state.batch.fps = 10.0f;
         app->video_path = dir.path() / "clip.mp4";
         app->video_info = video::VideoInfo{32, 24, 0.2f, 10.0f};
         platform.folder_answers.push_back(out);
         act({AppAction::RunVideo{}});
       },
       {"clip_0002_trame.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir out("links");
    const TempDir elsewhere("precious");
    for (const std::string& link : c.links) {
      fs::create_symlink(elsewhere.write("precious " + link, "precious"), out.path() / link);
    }
    c.start(out.path());
    ASSERT_NE(app->job_total, 0u) << toast_text();
    run_job();
    EXPECT_FALSE(toast_error()) << toast_text();
    for (const std::string& link : c.links) {
      SCOPED_TRACE(link);
      EXPECT_EQ(files::read_file(elsewhere.path() / ("precious " + link), test::kReadBack).value(), "precious");
      EXPECT_FALSE(fs::is_symlink(out.path() / link));
      const std::string written = files::read_file(out.path() / link, test::kReadBack).value();
      EXPECT_TRUE(written.starts_with("\x89PNG") || written == "film") << written.substr(0, 8);
    }
  }
}

TEST_F(ExportJobs, AnAnimationsFilmIsMadeOfTheFramesItWroteAlone) {
  // ffmpeg's stand-in notes its arguments: the sequence it is to read.
  const fs::path args = tools.path() / "args";
  fake_tool("ffmpeg", "printf '%s\\n' \"$@\" > '" + args.string() + "'; printf film > \"$out\"");
  const std::vector<std::uint8_t> picture = gradient_png(48, 32);
  const std::string picture_bytes(picture.begin(), picture.end());
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
    // The picture, and a link to it named like its animation's second frame.
    const TempDir own("anim-link");
    const fs::path input = own.write("pic.png", picture);
    if (hard) {
      fs::create_hard_link(input, own.path() / "pic_anim_0002.png");
    } else {
      fs::create_symlink(input, own.path() / "pic_anim_0002.png");
    }
    app->open_image_path(input.string(), false);
    app->active_doc().state.batch.animDur = 0.75f;
    app->active_doc().state.batch.animFps = 4.0f;
    app->start_animation_export(own.path());
    run_job();
    EXPECT_EQ(files::read_file(input, test::kReadBack).value(), picture_bytes);
    // The whole sequence and its film are numbered.
    EXPECT_EQ(names_in(own.path()),
              (std::vector<std::string>{"pic.png", "pic_anim_0001_2.png", "pic_anim_0002.png", "pic_anim_0002_2.png",
                                        "pic_anim_0003_2.png", "pic_anim_2.mp4"}));
    EXPECT_EQ(toast_text(), "3 image(s) processed; 4 file(s) renamed so as not to overwrite another: "
                            "pic_anim_0001_2.png, pic_anim_0002_2.png, pic_anim_0003_2.png …");
    // Every frame the film reads is one the job wrote.
    std::ifstream in(args);
    std::vector<std::string> given;
    for (std::string line; std::getline(in, line);) given.push_back(line);
    const auto at = std::find(given.begin(), given.end(), "-i");
    ASSERT_TRUE(at != given.end() && at + 1 != given.end());
    EXPECT_EQ(*(at + 1), (encoder::film_folder(files::Folder(own.path())) / "pic_anim_%04d_2.png").string());
    for (int k = 1; k <= 3; ++k) {
      char frame[32];
      std::snprintf(frame, sizeof frame, "pic_anim_%04d_2.png", k);
      SCOPED_TRACE(frame);
      EXPECT_FALSE(fs::is_symlink(own.path() / frame));
      const std::string bytes = files::read_file(own.path() / frame, test::kReadBack).value();
      EXPECT_TRUE(bytes.starts_with("\x89PNG"));
      EXPECT_NE(bytes, picture_bytes);
    }
  }
}

TEST_F(ExportJobs, FilesReplacedOrChangedMeanwhileAreNamedAtTheEnd) {
  // Another copy of the program writes one of the job's names into the folder, as this
  // one writes (a new file renamed over the job's), another program writes into the
  // job's file in place, as `cp` over it does, or only its time changes, as `touch`
  // does. The rest of the job goes on.
  const std::string replaced = "; 1 file(s) replaced, changed or removed meanwhile: ";
  const std::string no_film = "; the MP4 demo_anim.mp4 was not made, as some frames are no longer this job’s";
  const auto animate = [&](const fs::path& out) {
    app->active_doc().state.batch.animDur = 0.75f;
    app->active_doc().state.batch.animFps = 4.0f;
    app->start_animation_export(out);
  };
  const auto first_written = [&] { return app->job_report.written >= 1; };
  const auto write_over = [](const fs::path& file) {
    ASSERT_TRUE(files::write_file(file, std::string_view("another program's")).ok());
  };
  const auto write_into = [](const fs::path& file) {
    std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc) << "another program's";
  };
  const auto touch = [](const fs::path& file) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> start;
    std::function<bool()> when;  // the other program writes then
    std::string file;            // the job's file it writes over
    std::function<void(const fs::path&)> change;
    std::string toast;
    bool bytes_kept = false;  // only the file's time changed
  };
  const Case cases[] = {
      {"batch",
       [&](const fs::path& out) { start_batch(out, {write_png("a.png"), write_png("b.png"), write_png("c.png")}); },
       first_written, "a_trame.png", write_over, "3 image(s) processed" + replaced + "a_trame.png"},
      {"batch: a plate written into in place",
       [&](const fs::path& out) { start_batch(out, {write_png("a.png"), write_png("b.png"), write_png("c.png")}); },
       first_written, "a_trame.png", write_into, "3 image(s) processed" + replaced + "a_trame.png"},
      {"batch: a plate touched, its bytes intact",
       [&](const fs::path& out) { start_batch(out, {write_png("a.png"), write_png("b.png"), write_png("c.png")}); },
       first_written, "a_trame.png", touch, "3 image(s) processed" + replaced + "a_trame.png", true},
      {"video", [&](const fs::path& out) { start_video(out, 3); }, first_written, "clip_0001_trame.png", write_over,
       "3 image(s) processed" + replaced + "clip_0001_trame.png"},
      {"animation: a frame written over while the others are saved",
       [&](const fs::path& out) {
         fake_tool("ffmpeg", "printf film > \"$out\"");
         animate(out);
       },
       first_written, "demo_anim_0001.png", write_over,
       "3 image(s) processed" + replaced + "demo_anim_0001.png" + no_film},
      {"animation: a frame written into while ffmpeg reads them",
       [&](const fs::path& out) {
         fake_tool("ffmpeg", tools.after_word("printf film > \"$out\""));
         animate(out);
       },
       [&] { return fake_pid("ffmpeg") > 0; }, "demo_anim_0003.png", write_into,
       "3 image(s) processed" + replaced + "demo_anim_0003.png" + no_film},
      {"animation: ffmpeg fails as well, both are said, the film not made once",
       [&](const fs::path& out) {
         fake_tool("ffmpeg", tools.after_word("echo 'Conversion failed!' >&2; exit 1"));
         animate(out);
       },
       [&] { return fake_pid("ffmpeg") > 0; }, "demo_anim_0002.png", write_over,
       "3 frame(s) saved, but ffmpeg could not make the MP4 demo_anim.mp4: Conversion failed!" + replaced +
           "demo_anim_0002.png"},
      {"animation without ffmpeg",
       [&](const fs::path& out) {
         app->find_tool = [](std::string_view) -> std::optional<fs::path> { return std::nullopt; };
         animate(out);
       },
       first_written, "demo_anim_0001.png", write_over,
       "3 frame(s) saved, but the MP4 demo_anim.mp4 was not made. ffmpeg was not found: install it (Debian, "
       "Ubuntu: sudo apt install ffmpeg) or put ffmpeg and ffprobe next to the application" +
           replaced + "demo_anim_0001.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools.reset("ffmpeg");
    const TempDir out("other-copy");
    c.start(out.path());
    ASSERT_NE(app->job_total, 0u) << toast_text();
    bool written_over = false;
    run_job([&] {
      if (written_over || !c.when()) return;
      c.change(out.path() / c.file);
      written_over = true;
      tools.give_word();
    });
    ASSERT_TRUE(written_over);
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(toast_text(), c.toast);
    if (!c.bytes_kept) {
      EXPECT_EQ(files::read_file(out.path() / c.file, test::kReadBack).value(), "another program's");
    }
    for (const std::string& f : names_in(out.path())) {
      EXPECT_FALSE(f.ends_with(".mp4")) << f;  // no film made of another program's frame
      EXPECT_FALSE(f.starts_with(".")) << f;
    }
    EXPECT_EQ(app->docs.size(), 1u);
  }
}

TEST_F(ExportJobs, AFilmNotMadeIsSaidOnceWithTheReasonThatHolds) {
  // Whatever kept the animation's film from being made, the end says once that it was
  // not made, with the reason that holds: a frame that could not be written, ffmpeg's
  // failure, or the folder renamed away while ffmpeg read it, whose frames are all intact
  // where it went (none is said to be no longer the job's).
  struct Case {
    const char* name;
    std::string ffmpeg;                           // the stand-in's body
    std::function<void(const fs::path&)> before;  // done to the folder before the job
    bool rename;                                  // the folder is renamed while ffmpeg runs
    std::string starts;                           // the end's first words
    std::string ends;                             // and its last ones
  };
  const fs::path filmed = tools.path() / "filmed";  // the stand-in is under way
  const std::string film = "printf film > \"$out\"; ";
  const std::string under_way = ": > '" + filmed.string() + "'; ";
  const std::string failed = "3 frame(s) saved, but ffmpeg could not make the MP4 demo_anim.mp4: ";
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"a frame not written", film,
       [](const fs::path& out) { fs::create_directories(out / "demo_anim_0002.png" / "inside"); }, false,
       "3 image(s) processed; 1 file(s) could not be written: demo_anim_0002.png (Is a directory); the MP4 "
       "demo_anim.mp4 was not made, as frames are missing",
       ""},
      {"ffmpeg fails", under_way + tools.after_word("echo 'Conversion failed!' >&2; exit 1"), nothing, false,
       failed + "Conversion failed!", ""},
      {"the folder renamed while ffmpeg reads, which ends well", film + under_way + tools.after_word("true"),
       nothing, true, "3 image(s) processed; the folder ",
       " was removed, renamed or disconnected meanwhile, with the 3 file(s) written into it: the MP4 demo_anim.mp4 "
       "was not made"},
      {"the folder renamed while ffmpeg writes, which fails then",
       under_way + tools.after_word(film + "echo 'Conversion failed!' >&2; exit 1"), nothing, true,
       failed + "Conversion failed!; the folder ",
       " was removed, renamed or disconnected meanwhile, with the 3 file(s) written into it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools.reset("ffmpeg");
    fs::remove(filmed);
    fake_tool("ffmpeg", c.ffmpeg);
    const TempDir parent("film");
    const fs::path out = parent.path() / "out";
    const fs::path renamed = parent.path() / "renamed";
    fs::create_directories(out);
    c.before(out);
    app->active_doc().state.batch.animDur = 0.75f;
    app->active_doc().state.batch.animFps = 4.0f;
    app->start_animation_export(out);
    ASSERT_NE(app->job_total, 0u) << toast_text();
    bool moved = false;
    run_job([&] {
      if (moved || !fs::exists(filmed)) return;
      if (c.rename) fs::rename(out, renamed);
      moved = true;
      tools.give_word();
    });
    EXPECT_TRUE(toast_error());
    const std::string toast = toast_text();
    EXPECT_TRUE(toast.starts_with(c.starts)) << toast;
    EXPECT_TRUE(toast.ends_with(c.ends)) << toast;
    std::size_t not_made = 0;
    for (const std::string said : {"was not made", "could not make"}) {
      for (std::size_t at = toast.find(said); at != std::string::npos; at = toast.find(said, at + 1)) ++not_made;
    }
    EXPECT_EQ(not_made, 1u) << toast;
    EXPECT_EQ(toast.find("no longer this job"), std::string::npos) << toast;
    if (c.rename) {
      ASSERT_TRUE(moved);
      EXPECT_NE(toast.find(out.string()), std::string::npos) << toast;
      // Its frames stayed in the folder, and the film's hidden file left it.
      EXPECT_EQ(names_in(renamed), frame_names("demo", 3));
    }
  }
}

TEST_F(ExportJobs, FilesTheirFileSystemNumberedAnewAreStillTheJobs) {
  // A file the kernel dropped from its cache comes back under another inode number on
  // exFAT, FAT, SMB or FUSE: what a copy holding the same bytes with the same time, put
  // in the file's place, shows too. Where the file system counts as one that renumbers,
  // the job ends as if nothing happened and the animation keeps its film; elsewhere the
  // new inode is another file.
  const auto renumber = [](const fs::path& file) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const fs::path copy = file.parent_path() / "copy";
    fs::copy_file(file, copy);
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    fs::rename(copy, file);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> start;
    std::string file;
    std::string film;  // empty: none
  };
  const Case cases[] = {
      {"batch",
       [&](const fs::path& out) { start_batch(out, {write_png("a.png"), write_png("b.png"), write_png("c.png")}); },
       "a_trame.png", ""},
      {"animation",
       [&](const fs::path& out) {
         fake_tool("ffmpeg", "printf film > \"$out\"");
         app->active_doc().state.batch.animDur = 0.75f;
         app->active_doc().state.batch.animFps = 4.0f;
         app->start_animation_export(out);
       },
       "demo_anim_0001.png", "demo_anim.mp4"},
  };
  for (const bool renumbers : {true, false}) {
    app->renumbers_files = [renumbers](const fs::path&) { return renumbers; };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (renumbers ? ", renumbered" : ", kept"));
      tools.reset("ffmpeg");
      const TempDir out("renumbered");
      c.start(out.path());
      ASSERT_NE(app->job_total, 0u) << toast_text();
      bool renumbered = false;
      run_job([&] {
        if (renumbered || app->job_report.written < 1) return;
        renumber(out.path() / c.file);
        renumbered = true;
      });
      ASSERT_TRUE(renumbered);
      EXPECT_EQ(toast_error(), !renumbers) << toast_text();
      const bool named = toast_text().find("replaced, changed or removed meanwhile: " + c.file) != std::string::npos;
      EXPECT_EQ(named, !renumbers) << toast_text();
      if (!c.film.empty()) {
        EXPECT_EQ(fs::exists(out.path() / c.film), renumbers);
      }
    }
  }
}

TEST_F(ExportJobs, ASaveIntoTheJobsFolderIsNamedWithoutBlamingAnotherProgram) {
  // While a batch runs, the user saves the plate of a tab of the same name into the
  // batch's folder: this program replaced the batch's plate, and the end says only that.
  app->active_doc().name = "a.png";
  ASSERT_TRUE(tick_until([&] { return app->active_doc().render_ready && doc::settled(app->active_doc()); }));
  const TempDir out("save");
  start_batch(out.path(), {write_png("a.png"), write_png("b.png"), write_png("c.png")});
  ASSERT_NE(app->job_total, 0u) << toast_text();
  bool saved = false;
  run_job([&] {
    if (saved || app->job_report.written < 1) return;
    act({AppAction::SelectTab{0}});
    platform.save_answers.push_back(out.path() / "a_trame.png");
    act({AppAction::SavePlatesPng{}});
    saved = toast_text() == "Saved";
  });
  ASSERT_TRUE(saved);
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(), "3 image(s) processed; 1 file(s) replaced, changed or removed meanwhile: a_trame.png");
}

TEST_F(ExportJobs, AnAnimationWithoutFfmpegSaysTheFilmWasNotMade) {
  app->find_tool = [](std::string_view) -> std::optional<fs::path> { return std::nullopt; };
  app->active_doc().state.batch.animDur = 0.5f;
  app->active_doc().state.batch.animFps = 4.0f;
  const TempDir out("no-ffmpeg");
  app->start_animation_export(out.path());
  run_job();
  EXPECT_EQ(names_in(out.path()), frame_names("demo", 2));  // the frames stay
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(),
            "2 frame(s) saved, but the MP4 demo_anim.mp4 was not made. ffmpeg was not found: install it (Debian, "
            "Ubuntu: sudo apt install ffmpeg) or put ffmpeg and ffprobe next to the application.");
}

TEST_F(ExportJobs, AnAnimationNeverReplacesItsOwnPicture) {
  // A frame of an earlier animation of a long-named picture, opened again: its stem of
  // 249 bytes is cut to 239 for the frames, which gives its own name to the first frame.
  fake_tool("ffmpeg", "printf film > \"$out\"");
  const TempDir own("anim-own");
  const std::string cut(239, 'f');
  const std::vector<std::uint8_t> picture = gradient_png(48, 32);
  const fs::path input = own.write(cut + "_anim_0001.png", picture);
  app->open_image_path(input.string(), false);
  ASSERT_EQ(app->active_doc().name, cut + "_anim_0001.png");
  app->active_doc().state.batch.animDur = 0.5f;
  app->active_doc().state.batch.animFps = 4.0f;
  app->start_animation_export(own.path());
  run_job();
  const auto after = files::read_file(input, test::kReadBack);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, std::string(picture.begin(), picture.end()));
  // The whole sequence and its film are numbered, so ffmpeg reads one sequence.
  const std::string numbered(237, 'f');
  EXPECT_EQ(names_in(own.path()),
            (std::vector<std::string>{numbered + "_anim_0001_2.png", numbered + "_anim_0002_2.png",
                                      numbered + "_anim_2.mp4", cut + "_anim_0001.png"}));
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(), "2 image(s) processed; 3 file(s) renamed so as not to overwrite another: " + numbered +
                              "_anim_0001_2.png, " + numbered + "_anim_0002_2.png, " + numbered + "_anim_2.mp4");
}

TEST_F(ExportJobs, AVideoThatFailsOrIsCutShortEndsWithTheDecodersReason) {
  const std::uint32_t frame = 32 * 24 * 4;
  const auto frames = [&](int n) { return "head -c " + std::to_string(frame * n) + " /dev/zero; "; };
  struct Case {
    const char* name;
    std::string decoder;
    std::string toast;
    bool error;
  };
  const Case cases[] = {
      {"a decoder that fails at once", "echo '[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0] moov atom not found' >&2; exit 1",
       "No frame could be read from the clip clip.mp4: moov atom not found", true},
      {"a decoder that gives no frame, without a word", "exit 0", "No frame could be read from the clip clip.mp4",
       true},
      {"a decoder killed mid-stream", frames(2) + "kill -9 $$",
       "The video could not be read further after 2 image(s) written: ffmpeg killed by signal 9", true},
      {"a clip cut short", frames(2) + "echo '[mov,mp4 @ 0x1] stream 0, offset 0xb2e: partial file' >&2",
       "The video could not be read further after 2 image(s) written: stream 0, offset 0xb2e: partial file", true},
      {"a clip shorter than announced, without a word", frames(2), "2 image(s) processed", false},
      {"a damaged frame on the way, every frame there", frames(5) + "echo '[h264 @ 0x2] concealing errors' >&2",
       "5 image(s) processed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_tool("ffmpeg", c.decoder);
    app->active_doc().state.batch.fps = 10.0f;
    app->video_path = dir.path() / "clip.mp4";
    app->video_info = video::VideoInfo{32, 24, 0.5f, 10.0f};  // 5 frames announced
    const TempDir out("decoder");
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunVideo{}});
    ASSERT_EQ(app->job_total, 5u) << toast_text();
    run_job();
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_EQ(toast_error(), c.error);
    EXPECT_EQ(app->docs.size(), 1u);
  }
}

TEST_F(ExportJobs, ABrokenFilmIsNeverLeftUnderItsName) {
  // ffmpeg's trailer fails on a full disk, yet it exits with status 0. It names the file
  // it writes, the hidden temporary one; the user reads the film's name.
  fake_tool("ffmpeg", "printf 'fi' > \"$out\"; "
                      "echo \"[out#0/mp4 @ 0x55] Error writing trailer of $out: No space left on device\" >&2");
  app->active_doc().state.batch.animDur = 0.5f;
  app->active_doc().state.batch.animFps = 4.0f;
  const TempDir out("film");
  app->start_animation_export(out.path());
  run_job();
  EXPECT_TRUE(toast_error());
  EXPECT_EQ(toast_text(),
            "2 frame(s) saved, but ffmpeg could not make the MP4 demo_anim.mp4: Error writing trailer of " +
                (out.path() / "demo_anim.mp4").string() + ": No space left on device");
  EXPECT_EQ(names_in(out.path()), frame_names("demo", 2));  // neither the film nor its temporary file
}

TEST_F(ExportJobs, TheFilmIsAssembledOffTheInterfaceWhileTheJobShowsIt) {
  const TempDir out("film");
  // Waits for the test's word before it writes the film.
  fake_tool("ffmpeg", tools.after_word("printf film > \"$out\""));
  app->active_doc().state.batch.animDur = 0.5f;
  app->active_doc().state.batch.animFps = 4.0f;
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "the job's tab closed meanwhile" : "to the end");
    tools.reset("ffmpeg");
    app->start_animation_export(out.path());
    ASSERT_TRUE(tick_until([&] { return fake_pid("ffmpeg") > 0; }));
    for (int i = 0; i < 5; ++i) tick(50ms);
    EXPECT_EQ(app->job_total, 2u);  // the job's progress stays on screen
    EXPECT_EQ(app->docs.size(), 2u);
    EXPECT_EQ(app->busy_text, std::optional<std::string>("Assembling the MP4…"));
    EXPECT_FALSE(fs::exists(out.path() / "demo_anim.mp4"));
    go_or_close(close);
    if (close) {
      EXPECT_EQ(toast_text(), "Job stopped: 2 of 2 image(s) written");
      EXPECT_EQ(names_in(out.path()), frame_names("demo", 2));
      EXPECT_TRUE(test::ends_soon(fake_pid("ffmpeg")));
    } else {
      EXPECT_EQ(toast_text(), "2 image(s) processed");
      std::vector<std::string> want = frame_names("demo", 2);
      want.insert(want.begin(), "demo_anim.mp4");
      EXPECT_EQ(names_in(out.path()), want);
      fs::remove(out.path() / "demo_anim.mp4");
    }
  }
}

TEST_F(ExportJobs, VideoFramesAreReadOffTheInterface) {
  // Waits for the test's word before its two frames.
  fake_tool("ffmpeg", tools.after_word("head -c " + std::to_string(32 * 24 * 4 * 2) + " /dev/zero"));
  app->active_doc().state.batch.fps = 10.0f;
  app->video_path = dir.path() / "clip.mp4";
  app->video_info = video::VideoInfo{32, 24, 0.2f, 10.0f};
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "the job's tab closed meanwhile" : "to the end");
    tools.reset("ffmpeg");
    const TempDir out("read");
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunVideo{}});
    ASSERT_EQ(app->job_total, 2u) << toast_text();
    ASSERT_TRUE(tick_until([&] { return fake_pid("ffmpeg") > 0; }));
    // The frames keep coming while the decoder has none to give.
    for (int i = 0; i < 5; ++i) tick(50ms);
    EXPECT_EQ(app->job_total, 2u);
    EXPECT_EQ(app->job_done, 0u);
    EXPECT_EQ(app->docs.size(), 2u);
    go_or_close(close);
    if (close) {
      EXPECT_EQ(toast_text(), "Job stopped: 0 of 2 image(s) written");
      EXPECT_TRUE(names_in(out.path()).empty());
      EXPECT_TRUE(test::ends_soon(fake_pid("ffmpeg")));
    } else {
      EXPECT_EQ(toast_text(), "2 image(s) processed");
      EXPECT_EQ(names_in(out.path()).size(), 2u);
    }
  }
}

// A job that ends while its decoder still runs (its frames are capped) kills the
// decoder at once and leaves the wait for it to a worker: the system takes a while to
// take a large process down, and the interface never waits for a process.
TEST_F(ExportJobs, ADecoderStillRunningAtTheJobsEndIsWaitedForOffTheInterface) {
  // Three frames, then it stays.
  fake_tool("ffmpeg", "head -c " + std::to_string(32 * 24 * 4 * 3) + " /dev/zero; exec sleep 600");
  std::vector<std::function<void()>> reapers;
  app->engine.launch = [&reapers](const std::string& name, std::function<void()> body) {
    if (name != "quorvane-reap") return engine::launch_thread(name, std::move(body));
    reapers.push_back(std::move(body));
    return true;
  };
  app->active_doc().state.batch.fps = 10.0f;
  app->active_doc().state.batch.maxFrames = 2;
  app->video_path = dir.path() / "clip.mp4";
  app->video_info = video::VideoInfo{32, 24, 0.5f, 10.0f};
  const TempDir out("reap");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunVideo{}});
  ASSERT_EQ(app->job_total, 2u) << toast_text();
  run_job();
  EXPECT_EQ(toast_text(), "2 image(s) processed");
  ASSERT_EQ(reapers.size(), 1u) << "the decoder was not handed to a worker";
  const std::string stat = "/proc/" + std::to_string(fake_pid("ffmpeg")) + "/stat";
  // Killed, and left for the worker to wait for: a zombie until then.
  for (int i = 0; i < 500 && test::stat_state(stat) != 'Z'; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(test::stat_state(stat), 'Z');
  reapers.front()();
  EXPECT_EQ(test::stat_state(stat), 0) << "the worker did not wait for the decoder";
}

TEST_F(ExportJobs, AVideoNotProbedYetIsProbedOffTheInterface) {
  // ffprobe answers once the test gives its word: two frames of 32 x 24 at 10 per second.
  fake_tool("ffprobe", tools.after_word("printf 'width=32\\nheight=24\\nr_frame_rate=10/1\\nduration=0.2\\n'"));
  fake_tool("ffmpeg", "head -c " + std::to_string(32 * 24 * 4 * 2) + " /dev/zero");
  app->active_doc().state.batch.fps = 10.0f;
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "the job's tab closed meanwhile" : "to the end");
    tools.reset("ffprobe");
    tools.reset("ffmpeg");
    app->video_path = dir.path() / "clip.mp4";
    app->video_info.reset();
    const TempDir out("probe");
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunVideo{}});
    ASSERT_NE(app->job_total, 0u) << toast_text();
    ASSERT_TRUE(tick_until([&] { return fake_pid("ffprobe") > 0; }));
    for (int i = 0; i < 5; ++i) tick(50ms);
    // ffprobe still waits for its word: neither the action nor a tick waited for it.
    EXPECT_TRUE(test::running(fake_pid("ffprobe")));
    EXPECT_EQ(app->docs.size(), 2u);
    EXPECT_TRUE(app->video_probing());
    EXPECT_EQ(app->busy_text, std::optional<std::string>("Analyzing the video…"));
    EXPECT_EQ(fake_pid("ffmpeg"), -1);
    go_or_close(close);
    EXPECT_FALSE(app->video_probing());
    if (close) {
      EXPECT_EQ(toast_text(), "Job stopped before its first image");
      EXPECT_TRUE(names_in(out.path()).empty());
      EXPECT_TRUE(test::ends_soon(fake_pid("ffprobe")));
      EXPECT_EQ(fake_pid("ffmpeg"), -1);
      EXPECT_FALSE(app->video_info);
    } else {
      EXPECT_EQ(toast_text(), "2 image(s) processed");
      EXPECT_EQ(names_in(out.path()).size(), 2u);
      EXPECT_EQ(app->video_info, std::optional(video::VideoInfo{32, 24, 0.2f, 10.0f}));
    }
  }
}

TEST_F(ExportJobs, AVideoThatCannotBeProbedEndsItsJobWithTheProbesError) {
  fake_tool("ffmpeg", "exit 0");
  struct Case {
    const char* name;
    std::optional<std::string> ffprobe;  // none: missing
    std::string toast;
    bool asks_folder;
  };
  const Case cases[] = {
      {"ffprobe missing: said before a folder is asked for", std::nullopt, "errVideo (ffprobe introuvable)", false},
      {"not a video", "echo 'clip.mp4: Invalid data found when processing input' >&2; exit 1",
       "errVideo (vidéo illisible (clip.mp4: Invalid data found when processing input))", true},
      {"too large", "printf 'width=900000\\nheight=10\\n'",
       "errVideo (vidéo illisible (900000 x 10 pixels, at most " + std::to_string(gpu_->max_texture_side()) +
           " a side))",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tools.path() / "ffprobe");
    if (c.ffprobe) fake_tool("ffprobe", *c.ffprobe);
    tools.reset("ffmpeg");
    app->video_path = dir.path() / "clip.mp4";
    app->video_info.reset();
    const TempDir out("unprobed");
    platform.folder_answers = {out.path()};
    platform.calls.clear();
    act({AppAction::RunVideo{}});
    run_job();
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_TRUE(toast_error());
    EXPECT_EQ(platform.calls.size(), c.asks_folder ? 1u : 0u);
    EXPECT_EQ(app->docs.size(), 1u);
    EXPECT_TRUE(names_in(out.path()).empty());
    EXPECT_EQ(fake_pid("ffmpeg"), -1);
    EXPECT_EQ(app->video_path, std::optional(dir.path() / "clip.mp4"));
    EXPECT_FALSE(app->video_info);
  }
}

TEST_F(ExportJobs, QuittingDuringTheFilmLeavesNeitherFilmNorTemporaryFile) {
  fake_tool("ffmpeg", "printf 'fi' > \"$out\"; exec sleep 30");
  app->active_doc().state.batch.animDur = 0.5f;
  app->active_doc().state.batch.animFps = 4.0f;
  const TempDir out("quit");
  app->start_animation_export(out.path());
  ASSERT_TRUE(tick_until([&] { return fake_pid("ffmpeg") > 0; }));
  app.reset();  // the window closed
  EXPECT_TRUE(test::ends_soon(fake_pid("ffmpeg")));
  EXPECT_EQ(names_in(out.path()), frame_names("demo", 2));
}

TEST_F(ExportJobs, PicturesAreDecodedAndFilesWrittenOffTheInterfaceOneAtATime) {
  // The job's work is held until the test runs it, as a slow worker would be.
  std::vector<std::function<void()>> held;
  app->engine.launch = [&held](const std::string& name, std::function<void()> body) {
    if (name == "quorvane-job") {
      held.push_back(std::move(body));
      return true;
    }
    return engine::launch_thread(name, std::move(body));
  };
  const auto run_held = [&held] {
    ASSERT_EQ(held.size(), 1u);
    const std::function<void()> body = std::move(held.front());
    held.clear();
    body();
  };
  app->batch_files = {write_png("a.png"), write_png("b.png")};
  const TempDir out("held");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunBatch{}});
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 3; ++i) tick(50ms);
    ASSERT_EQ(held.size(), 1u);  // the decode: the picture has not entered the document yet
    EXPECT_NE(app->job_doc()->name, std::string(name) + ".png");
    run_held();
    tick(50ms);
    EXPECT_EQ(app->job_doc()->name, std::string(name) + ".png");
    ASSERT_TRUE(tick_until([&] { return !held.empty(); }));  // settled: the files are being written
    for (int i = 0; i < 3; ++i) tick(50ms);
    EXPECT_EQ(held.size(), 1u);  // the next picture waits for them
    EXPECT_FALSE(fs::exists(out.path() / (std::string(name) + "_trame.png")));
    run_held();
    tick(50ms);
    EXPECT_TRUE(fs::exists(out.path() / (std::string(name) + "_trame.png")));
  }
  // The job's files are looked at as it ends, off the interface too.
  for (int i = 0; i < 3; ++i) tick(50ms);
  EXPECT_NE(app->job_total, 0u);
  run_held();
  tick(50ms);
  EXPECT_EQ(app->job_total, 0u);
  EXPECT_EQ(toast_text(), "2 image(s) processed");
}

// --- With the real ffmpeg --------------------------------------------------------------

// The frames ffprobe counts in a film, or -1.
int counted_frames(const fs::path& film) {
  const auto ffprobe = video::find_tool("ffprobe");
  if (!ffprobe) return -1;
  const auto ran = process::run(*ffprobe, std::vector<std::string>{"-v", "error", "-count_frames", "-select_streams",
                                                                   "v:0", "-show_entries", "stream=nb_read_frames",
                                                                   "-of", "csv=p=0", film.string()});
  if (!ran.ok() || ran->status != 0) return -1;
  return std::atoi(ran->out.c_str());
}

// The width and height of a film's picture as ffprobe gives them ("300,200"), or "".
std::string film_size(const fs::path& film) {
  const auto ffprobe = video::find_tool("ffprobe");
  if (!ffprobe) return "";
  const auto ran = process::run(*ffprobe, std::vector<std::string>{"-v", "error", "-select_streams", "v:0",
                                                                   "-show_entries", "stream=width,height", "-of",
                                                                   "csv=p=0", film.string()});
  if (!ran.ok() || ran->status != 0) return "";
  return std::string(quorvane_core::unicode::trim(ran->out));
}

TEST_F(ExportJobs, AnimationFilmHoldsExactlyTheSavedFrames) {
  ASSERT_TRUE(video::find_tool("ffmpeg").has_value()) << "ffmpeg is installed by scripts/setup";
  ASSERT_TRUE(video::find_tool("ffprobe").has_value());
  const TempDir out("film%");
  app->active_doc().state.batch.animFps = 4.0f;
  // An earlier, longer export leaves eight frames in the folder.
  app->active_doc().state.batch.animDur = 2.0f;
  app->start_animation_export(out.path());
  run_job();
  ASSERT_EQ(counted_frames(out.path() / "demo_anim.mp4"), 8);
  // A small picture of the user's numbered 0, where ffmpeg looks for a sequence's start.
  out.write("demo_anim_0000.png", gradient_png(16, 16));
  app->active_doc().state.batch.animDur = 1.0f;
  app->start_animation_export(out.path());
  run_job();
  EXPECT_EQ(toast_text(), "4 image(s) processed");
  EXPECT_EQ(counted_frames(out.path() / "demo_anim.mp4"), 4);
  EXPECT_EQ(film_size(out.path() / "demo_anim.mp4"), "300,200");

  // A picture whose name holds the sequence pattern's own characters.
  for (const char* name : {"100%_off.png", "50%d%04d.png", "a%*[1].png"}) {
    SCOPED_TRACE(name);
    app->active_doc().source->name = name;
    app->active_doc().name = name;
    const std::string stem = fs::path(name).stem().string();
    app->start_animation_export(out.path());
    run_job();
    EXPECT_EQ(toast_text(), "4 image(s) processed");
    EXPECT_EQ(counted_frames(out.path() / (stem + "_anim.mp4")), 4);
  }
}

TEST_F(ExportJobs, VideoJobScreensTheFramesOfTheClip) {
  const fs::path clip = dir.path() / "clip.mp4";
  ASSERT_NO_FATAL_FAILURE(make_clip(clip, "2"));
  struct Case {
    const char* name;
    float fps, start, end;
    std::uint32_t max_frames;
    int frames;
  };
  const Case cases[] = {
      {"12 fps from 0.5 s to the end: ceil(12 x 1.5)", 12.0f, 0.5f, 0.0f, 300, 18},
      {"capped at 5", 12.0f, 0.0f, 0.0f, 5, 5},
      {"an explicit range: ceil(4 x 0.75)", 4.0f, 0.5f, 1.25f, 300, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Doc& user = app->active_doc();
    user.state.batch.fps = c.fps;
    user.state.batch.start = c.start;
    user.state.batch.end = c.end;
    user.state.batch.maxFrames = c.max_frames;
    app->video_path = clip;
    app->video_info.reset();  // probed by the job
    const TempDir out("video");
    platform.folder_answers.push_back(out.path());
    act({AppAction::RunVideo{}});
    ASSERT_TRUE(tick_until([&] { return !app->video_probing(); }));
    ASSERT_NE(app->job_total, 0u) << toast_text();
    EXPECT_EQ(app->job_total, static_cast<std::uint32_t>(c.frames));
    run_job();
    std::set<std::string> frames;
    for (const std::string& f : names_in(out.path(), ".png")) frames.insert(f.substr(0, f.find('_', 5)));
    std::set<std::string> want;
    for (int i = 1; i <= c.frames; ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "clip_%04d", i);
      want.insert(buf);
    }
    EXPECT_EQ(frames, want);
    EXPECT_EQ(toast_text(), std::to_string(c.frames) + " image(s) processed");
  }
}

TEST_F(ExportJobs, APictureNamedAsAClipGivesNoFrameAndEndsInAnError) {
  // ffprobe finds a picture's size, ffmpeg then decodes no frame of it and exits
  // cleanly: nothing is written, and the end says so as an error.
  ASSERT_TRUE(video::find_tool("ffmpeg") && video::find_tool("ffprobe")) << "installed by scripts/setup";
  app->video_path = write_png("notvideo.mp4");
  app->video_info.reset();  // probed by the job
  const TempDir out("notvideo");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunVideo{}});
  ASSERT_NE(app->job_total, 0u) << toast_text();
  run_job();
  EXPECT_EQ(toast_text(), "No frame could be read from the clip notvideo.mp4");
  EXPECT_TRUE(toast_error());
  EXPECT_TRUE(names_in(out.path()).empty());
  EXPECT_EQ(app->docs.size(), 1u);
}

TEST_F(ExportJobs, LongPictureNamesAreShortenedSoTheJobSavesItsFiles) {
  ASSERT_TRUE(video::find_tool("ffmpeg").has_value()) << "ffmpeg is installed by scripts/setup";
  // A stem of 243 bytes: the picture's own name fits, the names made from it would not.
  const std::string stem(243, 'n');
  const std::string cut = stem.substr(0, 255 - std::string_view("_anim_100000.png").size());
  app->active_doc().state.img.batchOut = "composite";
  struct Case {
    const char* name;
    std::function<void(const fs::path& out)> start;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"batch",
       [&](const fs::path& out) {
         app->batch_files = {write_png(stem + ".png")};
         platform.folder_answers.push_back(out);
         act({AppAction::RunBatch{}});
       },
       {stem.substr(0, 255 - 14) + "_composite.png"}},
      {"animation",
       [&](const fs::path& out) {
         doc::Doc& d = app->active_doc();
         d.source->name = stem + ".png";
         d.state.batch.animDur = 0.5f;
         d.state.batch.animFps = 4.0f;
         app->start_animation_export(out);
       },
       {cut + "_anim.mp4", cut + "_anim_0001.png", cut + "_anim_0002.png"}},
      {"video",
       [&](const fs::path& out) {
         const fs::path clip = dir.path() / (stem + ".mp4");
         ASSERT_NO_FATAL_FAILURE(make_clip(clip, "0.2"));
         app->active_doc().state.batch.fps = 10.0f;
         app->video_path = clip;
         app->video_info.reset();
         platform.folder_answers.push_back(out);
         act({AppAction::RunVideo{}});
       },
       {stem.substr(0, 255 - 19) + "_0001_composite.png", stem.substr(0, 255 - 19) + "_0002_composite.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir out("long");
    c.start(out.path());
    ASSERT_NE(app->job_total, 0u) << toast_text();
    run_job();
    EXPECT_EQ(names_in(out.path()), c.want);
    const std::size_t frames = c.want.size() - (std::string_view(c.name) == "animation" ? 1 : 0);
    EXPECT_EQ(toast_text(), std::to_string(frames) + " image(s) processed");
  }
}

TEST_F(ExportJobs, VideoFramesShareOnePattern) {
  const fs::path clip = dir.path() / "clip.mp4";
  ASSERT_NO_FATAL_FAILURE(make_clip(clip, "1"));
  note_jobs();
  doc::Doc& user = app->active_doc();
  user.state.pat.mode = "rd";  // the pattern that grows slowest
  user.state.batch.fps = 5.0f;
  app->video_path = clip;
  const TempDir out("video");
  platform.folder_answers.push_back(out.path());
  act({AppAction::RunVideo{}});
  ASSERT_TRUE(tick_until([&] { return !app->video_probing(); }));
  ASSERT_EQ(app->job_total, 5u) << toast_text();
  run_job();
  EXPECT_EQ(toast_text(), "5 image(s) processed");
  EXPECT_EQ(launched_count("quorvane-pattern"), 1u);
}

TEST_F(ExportJobs, JobsOnExfatKeepTheirFilesWhenTheKernelForgetsThemAndNameOneWrittenInto) {
  // A stick's file system through FUSE: once the kernel drops the job's files from its
  // cache, each comes back under another inode number. The jobs end as if nothing had
  // happened, the animation with its film; a plate `cp` writes into is still named.
  test::ExfatMount exfat;
  if (!exfat.missing().empty()) GTEST_SKIP() << "no exFAT file system to mount here: " << exfat.missing();
  ASSERT_TRUE(video::find_tool("ffmpeg").has_value()) << "ffmpeg is installed by scripts/setup";
  EXPECT_TRUE(files::renumbers_files(exfat.path()));
  std::vector<fs::path> pictures;
  for (const char* name : {"p1.png", "p2.png", "p3.png", "p4.png", "p5.png", "p6.png"}) {
    pictures.push_back(write_png(name));
  }
  const fs::path other = write_png("other.png", 20, 20);
  const auto cp_over = [&](const fs::path& plate) {
    const auto ran = process::run("/bin/cp", std::vector<std::string>{other.string(), plate.string()});
    ASSERT_TRUE(ran.ok() && ran->status == 0);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> start;
    std::uint32_t written;  // the kernel forgets the files once so many pictures are written
    std::string first;      // the job's first file
    std::function<void(const fs::path&)> change;  // done to the first file then, if any
    std::string toast;
    int film_frames;  // -1: no film
  };
  const Case cases[] = {
      {"a batch of 6", [&](const fs::path& out) { start_batch(out, pictures); }, 3, "p1_trame.png", {},
       "6 image(s) processed", -1},
      {"an animation of 48 frames",
       [&](const fs::path& out) {
         app->active_doc().state.batch.animDur = 2.0f;
         app->active_doc().state.batch.animFps = 24.0f;
         app->start_animation_export(out);
       },
       30, "demo_anim_0001.png", {}, "48 image(s) processed", 48},
      {"a batch of 6 with a plate written into by cp", [&](const fs::path& out) { start_batch(out, pictures); }, 3,
       "p1_trame.png", cp_over,
       "6 image(s) processed; 1 file(s) replaced, changed or removed meanwhile: p1_trame.png", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = exfat.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    c.start(out);
    ASSERT_NE(app->job_total, 0u) << toast_text();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> inodes;  // the first file's, before and after
    run_job([&] {
      if (inodes || app->job_report.written < c.written) return;
      struct stat st {};
      ASSERT_EQ(::stat((out / c.first).c_str(), &st), 0);
      const std::uint64_t was = st.st_ino;
      if (c.change) c.change(out / c.first);
      // A worker may hold the file for a moment: the kernel drops it on a later try.
      for (int tries = 0; tries < 5 && (tries == 0 || st.st_ino == was); ++tries) {
        if (tries > 0) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(test::ExfatMount::forget());
        ASSERT_EQ(::stat((out / c.first).c_str(), &st), 0);
      }
      inodes.emplace(was, st.st_ino);
    });
    ASSERT_TRUE(inodes);
    if (inodes->first == inodes->second) {
      GTEST_SKIP() << "the kernel kept the file in its cache after 5 tries (" << c.name
                   << "): the test can show nothing";
    }
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_EQ(toast_error(), c.change != nullptr);
    if (c.film_frames >= 0) {
      EXPECT_EQ(counted_frames(out / "demo_anim.mp4"), c.film_frames);
    }
  }
}

TEST_F(ExportJobs, AFolderWhoseFileSystemWentAwayIsSaidGoneOnce) {
  // The daemon of a FUSE file system dies (a crash, a network mount's server gone):
  // every look at the job's folder then answers "not connected". The end says the folder
  // is gone, once, never that each of its files was replaced; a write it refuses stops
  // the job as a folder removed does.
  const fs::path filmed = tools.path() / "filmed";  // the stand-in wrote its film
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> start;
    std::function<bool()> when;  // the daemon dies then
    std::string starts;          // the end's first words, then the folder
    std::string ends;            // its last ones
  };
  const auto batch = [&](const fs::path& out) {
    start_batch(out, {write_png("a.png"), write_png("b.png"), write_png("c.png")});
  };
  const std::string gone = " was removed, renamed or disconnected meanwhile, with the 3 file(s) written into it";
  const Case cases[] = {
      {"a batch, as it looks at its files at its end", batch, [&] { return app->job_report.written == 3; },
       "3 image(s) processed; the folder ", gone},
      {"an animation, while ffmpeg makes its film",
       [&](const fs::path& out) {
         fake_tool("ffmpeg", "printf film > \"$out\"; : > '" + filmed.string() + "'; " + tools.after_word("true"));
         app->active_doc().state.batch.animDur = 0.75f;
         app->active_doc().state.batch.animFps = 4.0f;
         app->start_animation_export(out);
       },
       [&] { return fs::exists(filmed); }, "3 image(s) processed; the folder ",
       gone + ": the MP4 demo_anim.mp4 was not made"},
      {"a batch, after its first picture", batch, [&] { return app->job_report.written == 1; },
       "Job stopped: the folder ", " was removed, renamed or disconnected, with the 1 file(s) written into it"},
  };
  test::ExfatMount* fuse = nullptr;
  const Case* now = nullptr;
  bool died = false;
  const auto kill_when_due = [&] {
    if (died || fuse == nullptr || now == nullptr || app->job_total == 0 || !now->when()) return;
    fuse->kill_daemon();
    died = true;
    tools.give_word();
  };
  // The daemon dies at the latest as the step that meets the moment starts its next
  // worker: before the look at the job's files, when that is the next one.
  app->engine.launch = [&](const std::string& name, std::function<void()> body) {
    kill_when_due();
    return engine::launch_thread(name, std::move(body));
  };
  struct Restore {
    App& app;
    ~Restore() { app.engine.launch = engine::launch_thread; }
  } const restore{*app};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ExfatMount mount;
    if (!mount.missing().empty()) GTEST_SKIP() << "no FUSE file system to mount here: " << mount.missing();
    tools.reset("ffmpeg");
    fs::remove(filmed);
    const fs::path out = mount.path() / "out";
    fs::create_directories(out);
    fuse = &mount;
    now = &c;
    died = false;
    c.start(out);
    ASSERT_NE(app->job_total, 0u) << toast_text();
    run_job(kill_when_due);
    fuse = nullptr;
    ASSERT_TRUE(died);
    const int why = test::ExfatMount::open_error(out);
    EXPECT_EQ(why, ENOTCONN) << std::strerror(why);
    EXPECT_TRUE(toast_error());
    const std::string toast = toast_text();
    EXPECT_TRUE(toast.starts_with(c.starts + out.string())) << toast;
    EXPECT_TRUE(toast.ends_with(c.ends)) << toast;
    EXPECT_EQ(toast.find("meanwhile"), toast.rfind("meanwhile")) << toast;
    EXPECT_EQ(toast.find("replaced"), std::string::npos) << toast;
    EXPECT_EQ(toast.find("could not be written"), std::string::npos) << toast;
  }
}

}  // namespace
}  // namespace quorvane::shell
