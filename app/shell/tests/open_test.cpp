#include <gtest/gtest.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/tests/app_fixture.h"
#include "app/tests/address_space_cap.h"
#include "app/tests/lease_holder.h"
#include "app/tests/named_pipe.h"
#include "app/tests/refused_new.h"
#include "core/codec.h"
#include "core/tests/noise.h"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A grey 8 x 8 JPEG; `dpi` is written as its JFIF density in dots per inch, none
// leaves the density without a unit.
Bytes jpeg_file(std::optional<std::uint16_t> dpi) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  if (dpi) {
    c.density_unit = 1;
    c.X_density = *dpi;
    c.Y_density = *dpi;
  }
  jpeg_start_compress(&c, TRUE);
  const Bytes row(8, 90);
  while (c.next_scanline < 8) {
    JSAMPROW r = const_cast<JSAMPROW>(row.data());
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

class Opening : public AppFixture {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir.path() / name;
    EXPECT_TRUE(files::write_file(p, bytes).ok());
    return p.string();
  }
  std::string write_text(const std::string& name, std::string_view text) {
    return write(name, Bytes(text.begin(), text.end()));
  }
};

// A grey 8 x 8 PNG stating `dpi` (its pixels per metre rounded, as every PNG writer does).
Bytes png_file(float dpi) {
  auto png = quorvane_core::codec::png_encode(8, 8, 0, 8, Bytes(64, 90), dpi);
  EXPECT_TRUE(png.ok());
  return png.ok() ? *png : Bytes{};
}

TEST_F(Opening, TheResolutionAFileStatesIsTakenWithinItsBoundsUnlessAPresetIsActive) {
  start();
  // 72 dpi in a PNG: 2835 pixels per metre, 72.009 dpi read back.
  const float png_72 = 2835.0f * 0.0254f;
  struct Case {
    const char* name;  // the file's, and what the case shows
    Bytes file;
    float before;
    float dpi;
    const char* press;  // the press setting after, "offset" before
  };
  const Case cases[] = {
      {"35.jpg", jpeg_file(35), 150.0f, 300.0f, "custom"},
      {"36.jpg", jpeg_file(36), 150.0f, 36.0f, "custom"},
      {"72.jpg", jpeg_file(72), 150.0f, 72.0f, "custom"},
      {"2400.jpg", jpeg_file(2400), 150.0f, 2400.0f, "custom"},
      {"2401.jpg", jpeg_file(2401), 150.0f, 300.0f, "custom"},
      {"none.jpg", jpeg_file(std::nullopt), 150.0f, 300.0f, "custom"},
      {"72.png", png_file(72.0f), 300.0f, png_72, "custom"},
      // A resolution within a file's rounding of the document's is still taken exactly;
      // the press it came from keeps its name.
      {"72.jpg over a 72.009 dpi document.jpg", jpeg_file(72), png_72, 72.0f, "offset"},
      {"72.png over a 72 dpi document.png", png_file(72.0f), 72.0f, png_72, "offset"},
      {"the same resolution.jpg", jpeg_file(72), 72.0f, 72.0f, "offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Doc& d = app->active_doc();
    d.state.img.dpi = c.before;
    d.state.img.press = "offset";
    app->open_image_path(write(c.name, c.file), false);
    EXPECT_EQ(app->active_doc().state.img.dpi, c.dpi);
    EXPECT_EQ(app->active_doc().state.img.press, c.press);
  }
  // a preset's resolution wins
  app->active_preset = "risoA3";
  app->active_doc().state.img.dpi = 150.0f;
  app->active_doc().state.img.press = "offset";
  app->open_image_path(write("72b.jpg", jpeg_file(72)), false);
  EXPECT_EQ(app->active_doc().state.img.dpi, 150.0f);
  EXPECT_EQ(app->active_doc().state.img.press, "offset");
}

TEST_F(Opening, AnImageOpensIntoANewTabOnlyWhenTheActiveOneHoldsAnImage) {
  start();
  const std::string path = write("photo.jpg", jpeg_file(std::nullopt));
  app->open_image_path(path, true);
  ASSERT_EQ(app->docs.size(), 2u);
  EXPECT_EQ(app->active, 1u);
  const doc::Doc& d = app->active_doc();
  EXPECT_EQ(d.name, "photo.jpg");
  ASSERT_TRUE(d.source);
  EXPECT_EQ(d.source->name, "photo.jpg");
  EXPECT_EQ(d.source->w, 8u);
  EXPECT_TRUE(d.fit_request);
  EXPECT_TRUE(d.pattern_dirty);
  EXPECT_EQ(app->settings.recent, std::vector<std::string>{path});
  EXPECT_TRUE(app->settings_dirty);

  app->active_doc().source.reset();
  app->open_image_path(path, true);
  EXPECT_EQ(app->docs.size(), 2u);  // the empty document took it
  EXPECT_TRUE(app->active_doc().source);
}

// A job's document takes the job's pictures only: one loaded there would be replaced by
// the job's next picture and lost when its tab closes.
TEST_F(Opening, APictureLoadedWhileAJobRunsInTheActiveTabOpensInANewTab) {
  const std::string path = write("photo.jpg", jpeg_file(std::nullopt));
  struct Case {
    const char* name;
    AppAction action;
    const char* opened;
  };
  const Case cases[] = {{"the demonstration", AppAction::Demo{}, "demo.png"},
                        {"a picture file", AppAction::OpenPath{path}, "photo.jpg"}};
  for (const bool job_has_picture : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (job_has_picture ? ", the job's picture shown" : ", before it"));
      start();
      doc::Doc& job = app->active_doc();
      if (!job_has_picture) job.source.reset();
      const std::optional<doc::Source> before = job.source;
      app->job_total = 3;
      app->job_doc_id = job.id;
      app->actions.push_back(c.action);
      WindowCommands commands;
      app->run_actions(commands);
      ASSERT_EQ(app->docs.size(), 2u);
      EXPECT_EQ(app->active, 1u);
      ASSERT_TRUE(app->active_doc().source);
      EXPECT_EQ(app->active_doc().source->name, c.opened);
      EXPECT_EQ(app->docs[0].source.has_value(), job_has_picture);
      if (job_has_picture) {
        EXPECT_EQ(app->docs[0].source->id, before->id);
      }
      app->job_total = 0;
    }
  }
}

TEST_F(Opening, OpenLeavesOutTheFoldersChosenWithThePictures) {
  // The dialog can answer with a folder, or with a name no file has; the first picture
  // opens, the other pictures join the batch, and the names left out are said.
  const std::string a = write("a.jpg", jpeg_file(std::nullopt));
  const std::string b = write("b.jpg", jpeg_file(std::nullopt));
  const fs::path shots = dir.path() / "shots";
  fs::create_directories(shots);
  const fs::path typo = dir.path() / "a.jp";
  const fs::path null = dir.path() / "null.png";
  fs::create_symlink("/dev/null", null);
  const fs::path loop = dir.path() / "loop.png";
  fs::create_symlink("loop.png", loop);
  const fs::path socket_path = dir.path() / "s.png";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string folder_out = "1 folder(s) left out of the list: a folder is not an image (shots)";
  struct Case {
    const char* name;
    std::vector<fs::path> chosen;
    const char* opened;  // none: no picture opened
    std::vector<fs::path> batch;
    std::string toast;
  };
  const Case cases[] = {
      {"a folder first", {shots, a, b}, "a.jpg", {b}, folder_out},
      {"a folder among the pictures", {a, shots, b}, "a.jpg", {b}, folder_out},
      {"a folder alone", {shots}, nullptr, {}, folder_out},
      {"a name no file has first", {typo, a, b}, "a.jpg", {b}, "1 name(s) left out of the list: no such file (a.jp)"},
      {"a device, a loop of links and a socket",
       {null, a, loop, socket_path, b},
       "a.jpg",
       {b},
       "3 name(s) left out of the list: not a file (null.png: device, loop.png: loop of links, s.png: socket)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    platform.open_answers.push_back(c.chosen);
    app->actions.push_back(AppAction::Open{});
    WindowCommands commands;
    app->run_actions(commands);
    EXPECT_EQ(app->docs.size(), c.opened ? 2u : 1u);
    EXPECT_EQ(app->active_doc().name, c.opened ? c.opened : "demo.png");
    EXPECT_EQ(app->batch_files, c.batch);
    ASSERT_TRUE(app->toast);
    EXPECT_TRUE(app->toast->error);
    EXPECT_EQ(app->toast->text, c.toast);
  }
  ::close(sock);
}

TEST_F(Opening, UnreadableImagesAreRefusedAndLeaveEverythingAsItWas) {
  start();
  // a PNG header stating 20000 x 20000 pixels, above the decoder's cap
  Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                0,    0,   0x4e, 0x20, 0, 0, 0x4e, 0x20, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  // Only a file whose content is no picture read here is told the formats that are.
  struct Case {
    const char* name;
    std::string path;
    bool formats;
  };
  const Case cases[] = {{"missing", (dir.path() / "none.png").string(), false},
                        {"not an image", write_text("notes.png", "hello"), true},
                        {"above the pixel cap", write("huge.png", huge), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->toast.reset();
    EXPECT_FALSE(app->open_image_path(c.path, true));
    ASSERT_TRUE(app->toast);
    EXPECT_TRUE(app->toast->error);
    EXPECT_EQ(app->toast->text.starts_with("Cannot read this image file (accepted: PNG, JPG, WebP, GIF, BMP, TIFF). ("),
              c.formats)
        << app->toast->text;
    if (!c.formats) {
      EXPECT_EQ(app->toast->text, c.path + " : No such file or directory");
    }
    EXPECT_EQ(app->docs.size(), 1u);
    EXPECT_EQ(app->active_doc().name, "demo.png");
    EXPECT_TRUE(app->settings.recent.empty());
  }
}

// A file's name holding the bytes that mark a reason in an error text is shown as its
// bytes written out, never as the reason's words.
TEST_F(Opening, ANameHoldingTheBytesOfAReasonsMarkIsShownAsItsBytes) {
  start();
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"holiday\x1dwhyNoMemory\x1e.png", "holiday\\x1dwhyNoMemory\\x1e.png"},
      {"a\x1dwhyTooLarge\x1f" "9\x1f" "1\x1e.png", "a\\x1dwhyTooLarge\\x1f9\\x1f1\\x1e.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    app->toast.reset();
    app->open_image_path(write_text(c.name, "hello"), true);
    ASSERT_TRUE(app->toast);
    EXPECT_NE(app->toast->text.find(c.shown), std::string::npos) << app->toast->text;
    EXPECT_EQ(app->toast->text.find("not enough memory"), std::string::npos) << app->toast->text;
    EXPECT_EQ(app->toast->text.find("too large"), std::string::npos) << app->toast->text;
  }
}

// A picture's render that finds no memory on the GPU thread (an allocation of 1 MB or
// more refused there, once) or no room on the GPU (its textures' storage refused, once)
// is said only when no later render makes it again. Lost for good, it is said once, with
// an error toast naming the picture; the document waits for no render that cannot come,
// and the program goes on: the picture opened again renders. Made again by the render
// that follows (the pattern's tile arriving after the lost one), it is not said at all.
TEST_F(Opening, ARenderLostOnTheGpuIsSaidOnceByNameOnlyWhenNothingMakesItAgain) {
  start(std::nullopt, true);
  const auto at_rest = [&] {
    if (!doc::settled(app->active_doc()) || app->render_in_flight) return false;
    app->gpu->finish();
    return true;
  };
  ASSERT_TRUE(tick_until(at_rest)) << "the demonstration never settled";
  const engine::Launcher launch = app->engine.launch;
  struct Refusal {
    const char* name;
    // a size of its own for each case: no texture another case let go of serves it
    std::uint32_t w;
    std::uint32_t h;
    std::function<void(std::uint32_t, std::uint32_t)> refuse;
    std::function<bool()> refused;  // whether the refusal was made
    std::function<void()> stop;
  };
  auto storage_left = std::make_shared<std::atomic<int>>(0);
  const Refusal refusals[] = {
      {"an allocation refused on the GPU thread", 1600, 1200,
       [](std::uint32_t, std::uint32_t) { test::refuse_new(std::size_t{1} << 20, "quorvane-gpu"); },
       [] { return test::new_seam.made.load() == 1; }, [] { test::stop_refusing_new(); }},
      {"storage the GPU has no room for", 1700, 1300,
       [&](std::uint32_t w, std::uint32_t h) {
         storage_left->store(1);
         app->gpu->set_hooks({.refuse_storage = [storage_left, w, h](std::uint32_t tw, std::uint32_t th) {
           return tw * th >= w * h && storage_left->fetch_sub(1) > 0;
         }});
       },
       [&] { return storage_left->load() <= 0; }, [&] { app->gpu->set_hooks({}); }},
  };
  // The error toasts given since the last look, each taken away once seen.
  std::vector<std::string> said;
  const auto listen = [&] {
    if (app->toast && app->toast->error) said.push_back(app->toast->text);
    app->toast.reset();
  };
  const auto listening_until = [&](const std::function<bool()>& done) {
    return tick_until([&] {
      listen();
      return done();
    });
  };
  std::uint32_t grown = 0;
  for (const bool again : {false, true}) {
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(std::string(r.name) + (again ? ", made again" : ", lost for good"));
      const std::uint32_t w = r.w + (grown += 8);
      const std::uint32_t h = r.h;
      const auto png = quorvane_core::codec::png_encode(w, h, 0, 8, Bytes(std::size_t{w} * h, 90), std::nullopt);
      ASSERT_TRUE(png.ok());
      const std::string path = write("big.png", *png);
      // The jobs wait for the test: the tile comes when it lets it.
      std::vector<std::function<void()>> held;
      app->engine.launch = [&held](const std::string&, std::function<void()> job) {
        held.push_back(std::move(job));
        return true;
      };
      said.clear();
      app->toast.reset();
      // Into the same tab, which keeps its pattern's tile: what is refused is the render's.
      r.refuse(w, h);
      app->open_image_path(path, false);
      // Made again: a new tile is asked for, and the render goes on with the old one meanwhile.
      if (again) app->active_doc().render_now(app->now());
      const doc::Doc& d = app->active_doc();
      const bool lost = listening_until([&] { return d.render_lost && !app->render_in_flight; });
      const bool refused = r.refused();
      r.stop();
      ASSERT_TRUE(lost) << "no render was lost";
      EXPECT_TRUE(refused) << "nothing was refused";
      if (again) {
        EXPECT_TRUE(said.empty()) << said.front();
        EXPECT_TRUE(d.job) << "no tile is on its way";
        // The tile arrives, and the next render makes what the lost one did not.
        app->engine.launch = launch;
        std::vector<std::function<void()>> jobs = std::exchange(held, {});
        std::thread worker([&jobs] {
          for (auto& job : jobs) job();
        });
        const bool rested = listening_until(at_rest);
        worker.join();
        ASSERT_TRUE(rested) << "the picture never settled";
        for (int i = 0; i < 5; ++i) {
          tick(std::chrono::milliseconds(50));
          listen();
        }
        EXPECT_TRUE(said.empty()) << said.front();
        EXPECT_FALSE(d.render_lost);
        EXPECT_FALSE(d.work[d.bitmap_in_4 ? 4 : 5]->lost());
      } else {
        // Nothing is waited for any more, and the loss is said once.
        for (int i = 0; i < 5; ++i) {
          tick(std::chrono::milliseconds(50));
          listen();
        }
        EXPECT_EQ(said, std::vector<std::string>{"big.png : not enough memory"});
        EXPECT_FALSE(app->render_in_flight);
        EXPECT_FALSE(d.needs_render);
        EXPECT_NE(app->busy_text.value_or(""), "Rendering…");

        said.clear();
        app->engine.launch = launch;
        app->open_image_path(path, false);
        ASSERT_TRUE(listening_until(at_rest));
        for (int i = 0; i < 3; ++i) {
          tick(std::chrono::milliseconds(50));
          listen();
        }
        EXPECT_TRUE(said.empty()) << said.front();
        EXPECT_FALSE(d.work[d.bitmap_in_4 ? 4 : 5]->lost());
      }
      app->engine.launch = launch;
      for (auto& job : held) job();
    }
  }
}

TEST_F(Opening, ANameChosenAloneThatIsNoFileSaysWhyAtOnce) {
  // Open… of one name is in no list: its opening says what is wrong, with the reason,
  // and never waits for a pipe's writer. A project or a collection the same.
  const test::NamedPipe pipe(dir.path() / "x.png");
  ASSERT_TRUE(pipe.made());
  const fs::path json_pipe = dir.path() / "p.json";
  const test::NamedPipe project_pipe(json_pipe);
  ASSERT_TRUE(project_pipe.made());
  const fs::path zero = dir.path() / "zero.png";
  fs::create_symlink("/dev/zero", zero);
  // What stands at the name is at fault, not a format: none is listed.
  struct Case {
    const char* name;
    fs::path chosen;
    std::string said;
  };
  const Case cases[] = {
      {"a missing name", dir.path() / "none.png", (dir.path() / "none.png").string() + " : No such file or directory"},
      {"a pipe", pipe.path(), pipe.path().string() + " : not a file (named pipe)"},
      {"a link to a device", zero, zero.string() + " : not a file (device)"},
      // written out, so that the message stays one line
      {"a name holding a line break", dir.path() / "miss\ning.png",
       (dir.path() / "miss\\ning.png").string() + " : No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    platform.open_answers.push_back({c.chosen});
    app->actions.push_back(AppAction::Open{});
    WindowCommands commands;
    {
      // A reader that took the device for a file would fill the memory: it fails in time.
      const test::AddressSpaceCap cap(std::uint64_t{2} << 30);
      app->run_actions(commands);
    }
    ASSERT_TRUE(app->toast);
    EXPECT_TRUE(app->toast->error);
    EXPECT_EQ(app->toast->text, c.said);
    EXPECT_EQ(app->docs.size(), 1u);
    EXPECT_TRUE(app->batch_files.empty());
  }
  start();
  app->load_settings_file(json_pipe);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "Invalid project file. (" + json_pipe.string() + " : not a file (named pipe))");
  EXPECT_FALSE(pipe.released());
  EXPECT_FALSE(project_pipe.released());
}

TEST_F(Opening, APictureAnotherProgramHoldsALeaseOnIsRefusedAfterASecondSayingWhy) {
  // The holder never lets go of its lease; an open of the file would wait 45 s for the
  // kernel to break it. The window waits about a second, then says why, and only why:
  // the file's format is not at fault. The holder lets go by itself after 10 s: a window
  // that waited for the kernel then opens the picture, and fails this test.
  const fs::path leased = write("leased.png", png_file(72.0f));
  test::LeaseHolder holder(leased, std::chrono::seconds(10));
  if (!holder.leased()) GTEST_SKIP() << "this file system takes no lease";
  start();
  app->open_image_path(leased.string(), true);
  ASSERT_TRUE(app->toast);
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text, leased.string() + " : in use by another program");
  EXPECT_EQ(app->docs.size(), 1u);
  EXPECT_EQ(app->active_doc().name, "demo.png");
  // In French as well.
  app->i18n.lang = Lang::Fr;
  app->open_image_path(leased.string(), true);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, leased.string() + " : utilisé par un autre programme");
}

// A picture whose file finds no memory to be read into, or whose pixels find none, is
// said as memory running out, by the file's name: its format is not at fault, and no
// list of formats is given. The picture opens once memory is there again.
TEST_F(Opening, APictureThatFindsNoMemoryIsSaidAsMemoryWithoutTheFormats) {
  // Grey noise: a file of some 64 KiB that no compression shrinks, then its 256 KiB of
  // pixels; nothing else as large is asked for on the way.
  const auto png = quorvane_core::codec::png_encode(256, 256, 0, 8, quorvane_test::noise(256 * 256, 7), std::nullopt);
  ASSERT_TRUE(png.ok());
  const std::string path = write("p01.png", *png);
  ASSERT_GT(fs::file_size(path), std::uintmax_t{32} << 10);
  char thread[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), thread, sizeof thread), 0);
  struct Case {
    const char* name;
    int skip;  // requests of 32 KiB or more let through first
  };
  const Case cases[] = {{"the file's bytes", 0}, {"its pixels", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    bool opened = true;
    {
      const test::RefusedNew refused(std::size_t{32} << 10, thread, 1, c.skip);
      opened = app->open_image_path(path, true);
      EXPECT_EQ(refused.refused(), 1) << "no allocation was refused";
    }
    EXPECT_FALSE(opened);
    ASSERT_TRUE(app->toast);
    EXPECT_TRUE(app->toast->error);
    EXPECT_EQ(app->toast->text, path + " : not enough memory");
    EXPECT_EQ(app->docs.size(), 1u);
    EXPECT_EQ(app->active_doc().name, "demo.png");
    EXPECT_TRUE(app->open_image_path(path, true)) << app->toast->text;
  }
}

// A file too large for any picture is refused at once, one whose first bytes start no
// format read here after them; neither takes the memory of its size. The reasons are
// in the interface's language; only the one of no format lists the formats.
TEST_F(Opening, FilesTooLargeOrOfNoFormatAreRefusedBeforeTheyAreRead) {
  const fs::path big = dir.path() / "big.png";
  std::ofstream(big).close();
  fs::resize_file(big, std::uintmax_t{50} << 30);
  const fs::path noise = dir.path() / "noise.png";
  std::ofstream(noise) << "random bytes";
  fs::resize_file(noise, std::uintmax_t{2} << 30);
  const std::string cannot = "Cannot read this image file (accepted: PNG, JPG, WebP, GIF, BMP, TIFF). (";
  start();
  const test::AddressSpaceCap cap(std::uint64_t{1} << 30);
  app->open_image_path(big.string(), true);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, big.string() + " : too large to read (51200 MB, at most 2112 MB)");
  app->open_image_path(noise.string(), true);
  EXPECT_EQ(app->toast->text, cannot + noise.string() + " : unknown image format)");
  app->i18n.lang = Lang::Fr;
  app->open_image_path(noise.string(), true);
  EXPECT_EQ(app->toast->text,
            "Impossible de lire ce fichier image (formats acceptés : PNG, JPG, WebP, GIF, BMP, TIFF). (" +
                noise.string() + " : format d’image inconnu)");
  EXPECT_EQ(app->docs.size(), 1u);
  EXPECT_TRUE(app->settings.recent.empty());
}

TEST_F(Opening, TheRecentListKeepsTenAndMovesAReopenedFileToTheFront) {
  start();
  const Bytes jpeg = jpeg_file(std::nullopt);
  std::vector<std::string> paths;
  for (int i = 0; i < 11; ++i) paths.push_back(write("p" + std::to_string(i) + ".jpg", jpeg));
  for (const std::string& p : paths) app->open_image_path(p, false);
  ASSERT_EQ(app->settings.recent.size(), 10u);
  EXPECT_EQ(app->settings.recent.front(), paths[10]);
  EXPECT_EQ(app->settings.recent.back(), paths[1]);  // the oldest, p0, dropped
  app->open_image_path(paths[4], false);
  ASSERT_EQ(app->settings.recent.size(), 10u);
  EXPECT_EQ(app->settings.recent[0], paths[4]);
  EXPECT_EQ(app->settings.recent[1], paths[10]);
  EXPECT_EQ(std::count(app->settings.recent.begin(), app->settings.recent.end(), paths[4]), 1);

  for (int i = 0; i < 14; ++i) app->push_recent_preset("k" + std::to_string(i));
  app->push_recent_preset("k5");
  ASSERT_EQ(app->settings.recent_presets.size(), 12u);
  EXPECT_EQ(app->settings.recent_presets[0], "k5");
  EXPECT_EQ(app->settings.recent_presets[1], "k13");
  EXPECT_EQ(app->settings.recent_presets.back(), "k2");  // k0 and k1 dropped
}

TEST_F(Opening, PicturesBeyondTheGpuLimitAreShrunkWithANotice) {
  start();
  const std::uint32_t limit = app->gpu->max_texture_side();
  struct Case {
    std::uint32_t w, h, want_w, want_h;
  };
  const Case cases[] = {{1, 2 * limit + 1, 1, limit}, {2 * limit, 3, limit, 1}, {limit, 2, limit, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    app->toast.reset();
    const FittedImage f = fit_image_to_gpu_limit(*app, c.w, c.h, Bytes(std::size_t{c.w} * c.h * 4, 77));
    EXPECT_EQ(f.w, c.want_w);
    EXPECT_EQ(f.h, c.want_h);
    EXPECT_EQ(f.pixels, Bytes(std::size_t{c.want_w} * c.want_h * 4, 77));
    if (c.w == c.want_w && c.h == c.want_h) {
      EXPECT_FALSE(app->toast);
    } else {
      ASSERT_TRUE(app->toast);
      EXPECT_FALSE(app->toast->error);
      EXPECT_EQ(app->toast->text, "Image downscaled to " + std::to_string(limit) + " px (GPU limit).");
    }
  }
}

TEST_F(Opening, PasteTakesOnlyAnImageIntoANewTab) {
  start();
  platform.clipboard_text_ = "just text";
  app->paste_image();
  EXPECT_EQ(app->docs.size(), 1u);
  EXPECT_FALSE(app->toast);

  platform.clipboard_image_ = image::Rgba{3, 2, Bytes(3 * 2 * 4, 200)};
  app->actions.push_back(AppAction::Paste{});
  WindowCommands commands;
  app->run_actions(commands);
  ASSERT_EQ(app->docs.size(), 2u);
  EXPECT_EQ(app->active, 1u);
  EXPECT_EQ(app->active_doc().name, "collage.png");
  EXPECT_EQ(app->active_doc().source->w, 3u);
}

// A paste whose clipboard owner is slow to answer never holds a frame: frames go on,
// asking for one at the deadline, and the picture comes in a new tab when the owner
// answers in time. An owner silent for the whole patience is said not to answer; one
// that sends its picture in pieces is waited for while the pieces come, and said not to
// have finished once they stop. A late answer to a paste given up opens nothing.
TEST_F(Opening, APasteWaitsForTheClipboardsOwnerWithoutHoldingAFrame) {
  using namespace std::chrono_literals;
  start();
  platform.clipboard_image_ = image::Rgba{3, 2, Bytes(3 * 2 * 4, 200)};
  const std::string silent = "The program holding the clipboard did not answer: nothing was pasted.";
  const std::string incomplete = "The program holding the clipboard did not finish sending it: nothing was pasted.";
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> pieces;  // when the owner sent a piece, after the ask
    std::optional<std::chrono::milliseconds> whole;  // when the picture came; none: never
    std::optional<std::string> toast;                 // none: the picture opened
  };
  const Case cases[] = {
      {"answered late", {}, clipboard_patience - 100ms, std::nullopt},
      {"never answered", {}, std::nullopt, silent},
      {"answered once given up", {}, clipboard_patience + 100ms, silent},
      {"sent in pieces longer than the patience", {1s, 2500ms, 4s, 6s}, 8s, std::nullopt},
      {"pieces that stopped coming", {1s, 2s}, 9s, incomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t tabs = app->docs.size();
    app->toast.reset();
    platform.clipboard_silent = true;
    platform.clipboard_sent.reset();
    const Instant asked = platform.now();
    app->paste_image();
    std::optional<Toast> said;  // the toast when the paste ended
    bool ended = false;
    for (auto after = 0ms; after <= 10s; after += 100ms) {
      platform.steady = asked + after;
      for (const auto piece : c.pieces)
        if (piece <= after) platform.clipboard_sent = asked + piece;
      if (c.whole && *c.whole <= after) platform.clipboard_silent = false;
      WindowCommands commands;
      app->tick(commands);
      if (!app->image_paste) {
        if (!std::exchange(ended, true)) said = app->toast;
        continue;
      }
      ASSERT_TRUE(commands.repaint_at.has_value()) << "no frame asked for while the paste waits";
      EXPECT_LE(*commands.repaint_at, platform.now() + clipboard_patience);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(app->docs.size(), tabs + (c.toast ? 0 : 1));
    if (!c.toast) {
      EXPECT_EQ(app->active_doc().name, "collage.png");
      EXPECT_FALSE(said);
    } else {
      ASSERT_TRUE(said);
      EXPECT_TRUE(said->error);
      EXPECT_EQ(said->text, *c.toast);
    }
  }
  platform.clipboard_silent = false;
}

TEST_F(Opening, ProjectsLoadFromKnownWritersAndADamagedTileLeavesTheParameters) {
  start();
  doc::Doc& d = app->active_doc();
  d.custom_tile = doc::UserTile{{0.5f}, "kept", 1, 1};
  d.slots[2].key = "plate tile";
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    std::optional<std::vector<float>> tile;  // none: the previous tile stays
  };
  const Case cases[] = {
      {"ours", R"({"app": "quorvane", "pat": {"mode": "ln"}})", true, std::nullopt},
      {"with a mark", "\xEF\xBB\xBF{\"pat\": {\"mode\": \"ln\"}}", true, std::nullopt},
      {"without app", R"({"pat": {"mode": "ln"}})", true, std::nullopt},
      {"another program", R"({"app": "other", "pat": {"mode": "ln"}})", false, std::nullopt},
      {"not json", "{pat", false, std::nullopt},
      {"a tile", R"({"pat": {"mode": "ln"}, "customTile": {"w": 2, "h": 1, "data": "AP8=", "name": "t"}})", true,
       std::vector<float>{0.0f, 1.0f}},
      {"a short tile", R"({"pat": {"mode": "ln"}, "customTile": {"w": 2, "h": 2, "data": "AP8=", "name": "t"}})",
       true, std::nullopt},
      {"bad base64", R"({"pat": {"mode": "ln"}, "customTile": {"w": 1, "h": 1, "data": "A===", "name": "t"}})", true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.state.pat.mode = "am";
    d.custom_tile = doc::UserTile{{0.5f}, "kept", 1, 1};
    d.slots[2].key = "plate tile";
    app->toast.reset();
    app->load_settings_file(write_text("p.json", c.text));
    ASSERT_TRUE(app->toast);
    if (c.loads) {
      EXPECT_EQ(app->toast->text, "Project loaded");
      EXPECT_FALSE(app->toast->error);
      EXPECT_EQ(d.state.pat.mode, "ln");
      EXPECT_TRUE(d.slots[2].key.empty());
      EXPECT_TRUE(d.pattern_dirty);
    } else {
      EXPECT_EQ(app->toast->text, "Invalid project file.");
      EXPECT_TRUE(app->toast->error);
      EXPECT_EQ(d.state.pat.mode, "am");
      EXPECT_EQ(d.slots[2].key, "plate tile");
    }
    ASSERT_TRUE(d.custom_tile);
    EXPECT_EQ(d.custom_tile->cells, c.tile.value_or(std::vector<float>{0.5f}));
  }
}

// A project whose lists would take more memory than a project within its bound may is
// refused before that memory is taken, saying so.
TEST_F(Opening, AProjectWhoseListsAskTooMuchMemoryIsRefusedSayingSo) {
  start();
  doc::Doc& d = app->active_doc();
  const std::uint64_t fits = quorvane_core::json::allowance_for(store::kMaxProjectBytes) /
                             quorvane_core::json::element_cost<std::optional<quorvane_core::params::PatParams>>();
  const auto project = [](std::uint64_t plates) {
    std::string text = R"({"pat": {"mode": "ln"}, "img": {"platePat": [null)";
    for (std::uint64_t k = 1; k < plates; ++k) text += ",null";
    return text + "]}}";
  };
  d.state.pat.mode = "am";
  const std::filesystem::path over = write_text("over.json", project(fits + 1));
  app->load_settings_file(over);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "Invalid project file. (" + over.string() + " : lists too long (over 128 MB once read))");
  EXPECT_EQ(d.state.pat.mode, "am");
}

}  // namespace
}  // namespace quorvane::shell
