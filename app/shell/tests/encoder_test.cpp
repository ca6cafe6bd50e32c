// Films through stand-ins for ffmpeg: scripts that write their output, fail, fail
// while exiting 0, or wait until they are stopped or their program is killed.
#include "app/shell/encoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/io/files.h"
#include "app/io/reasons.h"
#include "app/io/video.h"
#include "app/tests/lock_free.h"
#include "app/tests/running.h"
#include "app/tests/temp_dir.h"

namespace quorvane::shell::encoder {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ends_soon;
using test::lock_free;
using test::running;

class EncoderTest : public ::testing::Test {
 protected:
  // A stand-in for ffmpeg: `body` runs with $out set to its last argument, and its
  // process id is written to "ffmpeg.pid" first.
  fs::path fake(const std::string& body) {
    const fs::path p = tools_.path() / "ffmpeg";
    std::ofstream(p) << "#!/bin/sh\n"
                     << "for out in \"$@\"; do :; done\n"
                     << "echo $$ > '" << (tools_.path() / "ffmpeg.pid").string() << ".new'\n"
                     << "mv '" << (tools_.path() / "ffmpeg.pid").string() << ".new' '"
                     << (tools_.path() / "ffmpeg.pid").string() << "'\n"
                     << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  // The film's arguments as the animation job gives them, its output last, in the folder
  // as ffmpeg reaches it.
  std::vector<std::string> args(const std::string& name = "demo_anim.mp4") const {
    return {"-y", "-v", "error", (film_folder(folder_) / name).string()};
  }
  fs::path film() const { return out_.path() / "demo_anim.mp4"; }

  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(out_.path())) out.insert(e.path().filename().string());
    return out;
  }
  static std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The film made when `error` is empty; else `made` fails with it and the film of an
  // earlier export stays whole. No temporary file is left either way.
  void expect_film(const quorvane_core::Result<void>& made, const std::string& error) const {
    if (error.empty()) {
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(content(film()), "film");
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), error);
      EXPECT_EQ(content(film()), "earlier film");
    }
    EXPECT_EQ(names(), std::set<std::string>{"demo_anim.mp4"});
  }

  // `encode_film`, and the film it gave put in place under the name `args` ends with.
  static quorvane_core::Result<void> film_made(const fs::path& tool, const files::Folder& folder,
                                               std::vector<std::string> args, const std::atomic<bool>* stop = nullptr,
                                               const std::function<bool()>& keep = {}) {
    const fs::path film = folder.path() / fs::path(args.back()).filename();
    auto made = encode_film(tool, folder, std::move(args), stop, keep);
    if (!made) return quorvane_core::Error{made.error()};
    return files::put_in_place(std::move(*made), film);
  }

  // The stand-in's process id once it has started; -1 after ten seconds.
  pid_t started_fake() const {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(tools_.path() / "ffmpeg.pid");
      pid_t pid = -1;
      if (in >> pid) return pid;
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  const test::TempDir tools_{"encoder-tools"};
  const test::TempDir out_{"encoder-out"};
  const files::Folder folder_{out_.path()};
};

TEST_F(EncoderTest, TheFilmTakesItsNameOnlyWhenFfmpegEndedWithoutAWord) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: the film is made
  };
  const Case cases[] = {
      {"a good film", "printf 'film' > \"$out\"", ""},
      {"the disk filled while writing the trailer: status 0",
       "printf 'fi' > \"$out\"; echo '[out#0/mp4 @ 0x5581] Error writing trailer of x: No space left on device' >&2",
       "Error writing trailer of x: No space left on device"},
      {"ffmpeg names the temporary file: the error names the film",
       "printf 'fi' > \"$out\"; echo \"[out#0/mp4 @ 0x5581] Error writing trailer of $out: No space left\" >&2",
       "Error writing trailer of " + film().string() + ": No space left"},
      {"ffmpeg names the temporary file without its folder",
       "echo \"[mp4 @ 0x1] Could not write header for $(basename \"$out\") (disk full)\" >&2; exit 1",
       "Could not write header for demo_anim.mp4 (disk full)"},
      {"a failure", "printf 'fi' > \"$out\"; echo 'Conversion failed!' >&2; exit 1", "Conversion failed!"},
      {"a failure without a word", "printf 'fi' > \"$out\"; exit 1", "ffmpeg " + reasons::reason("whyExitCode", {"1"})},
      {"killed", "printf 'fi' > \"$out\"; kill -9 $$", "ffmpeg " + reasons::reason("whyKilled", {"9"})},
      {"no film written", "exit 0", film().string() + " : No data available"},
      {"the file given taken away", "rm \"$out\"", film().string() + " : No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(film()) << "earlier film";
    expect_film(film_made(fake(c.body), folder_, args()), c.error);
  }
  EXPECT_EQ(film_made(tools_.path() / "none", folder_, args()).error(), "No such file or directory");
  EXPECT_EQ(names(), std::set<std::string>{"demo_anim.mp4"});
}

TEST_F(EncoderTest, TheFilmTakesItsNameOnlyWhenTheCallerStillWantsItOnceFfmpegEnded) {
  // The caller is asked once ffmpeg has ended, whatever its end; ffmpeg's own error is
  // given even when the caller said no, so that both reasons can be told.
  struct Case {
    const char* name;
    std::string body;
    bool keep;
    std::string error;  // empty: the film is made
  };
  const Case cases[] = {
      {"kept", "printf 'film' > \"$out\"", true, ""},
      {"not kept", "printf 'film' > \"$out\"", false, std::string(film_not_kept)},
      {"ffmpeg failed, not kept", "printf 'fi' > \"$out\"; echo 'Conversion failed!' >&2; exit 1", false,
       "Conversion failed!"},
      {"ffmpeg failed, kept", "printf 'fi' > \"$out\"; echo 'Conversion failed!' >&2; exit 1", true,
       "Conversion failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(film()) << "earlier film";
    // What ffmpeg had written when the caller was asked.
    std::string seen = "(not asked)";
    const auto made = film_made(fake(c.body), folder_, args(), nullptr, [&] {
      for (const std::string& name : names()) {
        if (name.starts_with(".")) seen = content(out_.path() / name);
      }
      return c.keep;
    });
    EXPECT_EQ(seen, c.body.starts_with("printf 'film'") ? "film" : "fi");
    expect_film(made, c.error);
  }
  // Not asked when ffmpeg was stopped or could not start.
  bool asked = false;
  std::atomic<bool> stop{true};
  (void)film_made(fake("printf 'film' > \"$out\""), folder_, args(), &stop, [&] { return asked = true; });
  (void)film_made(tools_.path() / "none", folder_, args(), nullptr, [&] { return asked = true; });
  EXPECT_FALSE(asked);
}

TEST_F(EncoderTest, FfmpegWritesAHiddenFileBesideTheFilmWithItsExtension) {
  const fs::path tool = fake("printf '%s' \"$out\" > \"$out\"");
  ASSERT_TRUE(film_made(tool, folder_, args()));
  const fs::path written(content(film()));
  EXPECT_EQ(written.parent_path(), film_folder(folder_));
  EXPECT_TRUE(written.filename().string().starts_with(".demo_anim.mp4.tmp-")) << written;
  EXPECT_EQ(written.extension(), ".mp4");
}

TEST_F(EncoderTest, FfmpegReadsAndWritesInTheFolderGivenWhateverItsPathComesToName) {
  // The folder is renamed while ffmpeg runs, and another folder, or a link to one, is put
  // at its name: ffmpeg still reads the frames it was given and makes the film there.
  struct Case {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& elsewhere)> replace;
  };
  const Case cases[] = {
      {"another folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"a link to another folder", [](const fs::path& at, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, at);
       }},
  };
  const fs::path go = tools_.path() / "go";
  const fs::path tool = fake("while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done; cat \"$5\" > \"$out\"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path held = out_.path() / "held";
    const fs::path moved = out_.path() / "moved";
    const fs::path elsewhere = out_.path() / "elsewhere";
    for (const fs::path& p : {held, moved, elsewhere}) fs::remove_all(p);
    fs::remove(go);
    fs::remove(tools_.path() / "ffmpeg.pid");
    fs::create_directories(held);
    fs::create_directories(elsewhere);
    std::ofstream(held / "frame.png") << "the job's frame";
    std::ofstream(elsewhere / "frame.png") << "another frame";
    const files::Folder folder(held);
    const fs::path reach = film_folder(folder);
    quorvane_core::Result<void> made = quorvane_core::fail("not run");
    std::thread encoding([&] {
      made = film_made(tool, folder, {"-y", "-v", "error", "-i", (reach / "frame.png").string(),
                                        (reach / "demo_anim.mp4").string()});
    });
    ASSERT_GT(started_fake(), 0);
    fs::rename(held, moved);
    c.replace(held, elsewhere);
    std::ofstream(go) << "";
    encoding.join();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(content(moved / "demo_anim.mp4"), "the job's frame");
    std::set<std::string> there;
    for (const auto& e : fs::directory_iterator(elsewhere)) there.insert(e.path().filename().string());
    EXPECT_EQ(there, std::set<std::string>{"frame.png"});
    if (fs::is_directory(fs::symlink_status(held))) {
      EXPECT_TRUE(fs::is_empty(held));
    }
  }
}

TEST_F(EncoderTest, TheHiddenFileIsLockedWhileFfmpegWritesIt) {
  // The lock tells a film of another program, whose process may not be seen from here,
  // that this one is being written. ffmpeg holds no lock of its own.
  const fs::path tool = fake("if flock -n \"$out\" true; then echo 'not locked' >&2; exit 1; fi\n"
                             "printf 'film' > \"$out\"");
  const auto made = film_made(tool, folder_, args());
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(content(film()), "film");

  // ffmpeg told "-y" writes into the file it is given, not a new one at its name.
  const auto ffmpeg = video::find_tool("ffmpeg");
  ASSERT_TRUE(ffmpeg) << "ffmpeg is installed by scripts/setup";
  const auto tmp = files::temp_file_beside(film(), ".mp4");
  ASSERT_TRUE(tmp) << tmp.error();
  const std::vector<std::string> clip = {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=4",
                                         "-frames:v", "4", "-pix_fmt", "yuv420p", tmp->path().string()};
  const auto ran = run(*ffmpeg, clip);
  ASSERT_TRUE(ran && *ran);
  EXPECT_GT(fs::file_size(tmp->path()), 0u);
  EXPECT_EQ(lock_free(tmp->path()), false);
}

TEST_F(EncoderTest, AStoppedFilmLeavesNothingAndNoEncoder) {
  std::atomic<bool> stop{false};
  const fs::path tool = fake("printf 'fi' > \"$out\"; exec sleep 30");
  std::thread asker([&] {
    if (started_fake() > 0) stop = true;
  });
  const auto made = film_made(tool, folder_, args(), &stop);
  asker.join();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), film_stopped);
  EXPECT_TRUE(names().empty());
  EXPECT_FALSE(running(started_fake()));
}

TEST_F(EncoderTest, AProgramKilledDuringTheFilmLeavesNoFilmAndNoEncoder) {
  // A stand-in for the program: a forked copy of this test assembling the film, killed
  // while ffmpeg writes it.
  const fs::path tool = fake("printf 'partial' > \"$out\"; exec sleep 30");
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    (void)film_made(tool, folder_, args());
    ::_exit(0);
  }
  const pid_t encoder = started_fake();
  ASSERT_GT(encoder, 0);
  ::kill(program, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(ends_soon(encoder)) << "ffmpeg outlived the program";
  EXPECT_FALSE(fs::exists(film()));
  // What it left is a hidden temporary file, which the next film in the folder removes,
  // whatever that film is called.
  const std::set<std::string> left = names();
  EXPECT_LE(left.size(), 1u);
  for (const std::string& name : left) EXPECT_TRUE(name.starts_with(".demo_anim.mp4.tmp-")) << name;
  ASSERT_TRUE(film_made(fake("printf 'film' > \"$out\""), folder_, args("other_anim.mp4")));
  EXPECT_EQ(names(), std::set<std::string>{"other_anim.mp4"});
}

}  // namespace
}  // namespace quorvane::shell::encoder
