/*
 * Tests for finding ffmpeg and ffprobe, probing a clip for its size, rate, duration and rotation,
 * streaming raw RGBA frames from a decoder, and turning the tools' error output into one-line
 * reasons. Most tests use fake tool scripts from VideoTest::fake. Each script records its
 * arguments in "<name>.args" and prints whatever the case needs, so a test can check both the
 * command line that was built and how output, errors and exit status are read back. Each test runs
 * in a fresh temporary folder, which SetUp makes current and TearDown leaves again. The last test
 * runs the installed tools on a generated clip, once as made and once marked as rotated.
 */
#include "app/io/video.h"
#include "app/io/reasons.h"
#include "app/tests/named_pipe.h"
#include "app/tests/temp_dir.h"
#include "core/unicode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::video {
namespace {

namespace fs = std::filesystem;

class VideoTest : public ::testing::Test {
 protected:
  // The clips the tests name, relative to the current folder or not: only a file is
  // handed to the tools.
  void SetUp() override {
    fs::current_path(dir_);
    // "-clip:one.mp4" starts with a dash and holds a colon, so a tool given this name directly
    // could take it for an option or a protocol.
    for (const char* clip : {"v.mp4", "v", "-clip:one.mp4"}) std::ofstream(dir_ / clip) << "";
  }
  // Without this, the next fixture's cwd_ would capture this test's temporary folder instead of
  // the real starting folder.
  void TearDown() override { fs::current_path(cwd_); }

  // A fake tool: records its arguments one per line in "<name>.args", then runs `body`.
  fs::path fake(const std::string& name, const std::string& body) {
    const fs::path p = dir_ / name;
    // Each argument goes on its own line, so recorded() splits them back apart. The args path is
    // single-quoted so the shell does not split it.
    std::ofstream(p) << "#!/bin/sh\n"
                     << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir_ / (name + ".args")).string()
                     << "'\n"
                     << body << "\n";
    // owner_all sets the execute bit, which the tools need in order to be run; the owner bits are
    // enough because the test itself creates and runs the script.
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  // If the tool never ran, the args file is absent, the stream fails to open, and this returns an
  // empty vector.
  std::vector<std::string> recorded(const std::string& name) const {
    std::ifstream in(dir_ / (name + ".args"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Members are initialised in declaration order, so temp_ must stay above dir_, which reads its
  // path; cwd_ is captured here, before SetUp changes folder.
  const test::TempDir temp_{"video"};
  const fs::path dir_ = temp_.path();
  const fs::path cwd_ = fs::current_path();
};

// Passing owner_read instead of the default gives a file that exists but cannot be executed.
fs::path touch_executable(const fs::path& p, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
  fs::permissions(p, perms);
  return p;
}

TEST_F(VideoTest, FindToolSearchesTheProgramFolderThenAbsolutePathEntries) {
  const fs::path exe = dir_ / "exe", a = dir_ / "a", b = dir_ / "b";
  touch_executable(a / "tool");
  touch_executable(b / "tool");
  touch_executable(exe / "tool");
  // A search that used relative entries or the current folder would find this copy.
  touch_executable(dir_ / "tool");  // in the current folder
  touch_executable(a / "plain", fs::perms::owner_read);  // not executable
  touch_executable(b / "plain");
  // a/folder is a real directory, which must be skipped; b/folder is an executable file with the
  // same name, which must be found.
  fs::create_directories(a / "folder" / "x");
  fs::create_directories(b);
  touch_executable(b / "folder");
  const std::string a_s = a.string(), b_s = b.string();
  // A relative entry naming a real folder, to show it is skipped.
  fs::current_path(dir_);
  // The entries are "a", which is relative even though a/tool exists; then an empty entry; then
  // b's absolute path. Only the last one may count.
  const std::string rel_a_then_b = "a::" + b_s;

  struct Case {
    const char* name;
    std::string tool;
    fs::path exe_dir;
    std::optional<std::string> path_env;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"program folder first", "tool", exe, a_s + ":" + b_s, exe / "tool"},
      {"PATH in order", "tool", "", b_s + ":" + a_s, b / "tool"},
      {"relative and empty entries skipped", "tool", "", rel_a_then_b, b / "tool"},
      {"not executable skipped", "plain", "", a_s + ":" + b_s, b / "plain"},
      {"folders skipped", "folder", "", a_s + ":" + b_s, b / "folder"},
      {"relative program folder skipped", "tool", "exe", b_s, b / "tool"},
      {"unset PATH", "tool", "", std::nullopt, std::nullopt},
      {"empty PATH", "tool", "", "", std::nullopt},
      {"nowhere", "quorvane-no-such-tool", exe, a_s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A nullopt path_env is passed as nullptr, which the "unset PATH" case expects to find
    // nothing.
    EXPECT_EQ(find_tool_in(c.tool, c.exe_dir, c.path_env ? c.path_env->c_str() : nullptr), c.want);
  }
}

TEST_F(VideoTest, ProbeRunsFfprobeWithItsArgumentsOnTheClipItHolds) {
  // ffprobe reads the clip through the descriptor it was given, named so that neither a
  // name starting with "-" nor one holding ":" can pass for an option or a protocol.
  std::ofstream(dir_ / "-clip:one.mp4") << "the clip";
  // The fake copies the file named by its last argument into "read", which proves the path ffprobe
  // received reaches the clip's bytes.
  const fs::path tool = fake("ffprobe", "for a in \"$@\"; do last=$a; done; cat \"$last\" > '" +
                                            (dir_ / "read").string() + "'; echo width=640; echo height=360");
  fs::current_path(dir_);
  // The clip is given by a relative name; the expected arguments end in /proc/self/fd/3, the
  // descriptor probe holds, instead of that name.
  const auto info = probe(tool, "-clip:one.mp4", 16384);
  ASSERT_TRUE(info.ok()) << info.error();
  std::string read;
  std::getline(std::ifstream(dir_ / "read"), read);
  EXPECT_EQ(read, "the clip");
  const std::vector<std::string> want = {
      "-v",
      "error",
      "-select_streams",
      "v:0",
      "-show_entries",
      "stream=width,height,r_frame_rate:stream_side_data=rotation:stream_tags=rotate:format=duration",
      "-of",
      "default=noprint_wrappers=1",
      "/proc/self/fd/3"};
  EXPECT_EQ(recorded("ffprobe"), want);
}

TEST_F(VideoTest, ProbeReadsTheLinesFfprobePrints) {
  struct Case {
    const char* name;
    std::string out;
    VideoInfo want;
  };
  // VideoInfo is listed as width, height, duration, fps, rotation. 30000/1001 gives 29.97003. A
  // zero denominator, or a rate with no slash, keeps the numerator, so 25/0 gives 25. N/A, a
  // missing line, or unparsable parts leave 0. Rotations of -90 and 270 swap width and height; 180
  // keeps them.
  const Case cases[] = {
      {"ntsc rate", "width=1920\nheight=1080\nr_frame_rate=30000/1001\nduration=12.5\n", {1920, 1080, 12.5f, 29.97003f}},
      {"zero denominator", "width=4\nheight=2\nr_frame_rate=25/0\n", {4, 2, 0.0f, 25.0f}},
      {"unknown duration", "width=4\nheight=2\nduration=N/A\nr_frame_rate=24\n", {4, 2, 0.0f, 24.0f}},
      {"crlf, blanks and stray lines", "[STREAM]\r\n width = 8 \r\nheight=6\r\nnoise\r\nduration=2\r\n", {8, 6, 2.0f, 0.0f}},
      {"later line wins", "width=1\nheight=2\nwidth=3\n", {3, 2, 0.0f, 0.0f}},
      {"bad rate parts", "width=4\nheight=2\nr_frame_rate=x/y\n", {4, 2, 0.0f, 0.0f}},
      {"portrait phone clip", "width=1920\nheight=1080\nrotation=-90\n", {1080, 1920, 0.0f, 0.0f, -90.0f}},
      {"older rotate tag", "width=1920\nheight=1080\nTAG:rotate=270\n", {1080, 1920, 0.0f, 0.0f, 270.0f}},
      {"upside down keeps its sides", "width=1920\nheight=1080\nrotation=180\n", {1920, 1080, 0.0f, 0.0f, 180.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary mode keeps the CRLF case's bytes exactly as written.
    std::ofstream(dir_ / "out.txt", std::ios::binary) << c.out;
    // Each case rewrites the same fake script, so it prints only this case's output.
    const auto info = probe(fake("ffprobe", "cat '" + (dir_ / "out.txt").string() + "'"), dir_ / "v.mp4", 16384);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(*info, c.want);
  }
}

TEST_F(VideoTest, ProbeFailures) {
  // With no tool at all, probe fails before anything is run.
  EXPECT_EQ(probe(std::nullopt, "v.mp4", 16384).error(), "ffprobe introuvable");
  const auto no_height =
      probe(fake("ffprobe", "echo width=640; printf ' v.mp4: Invalid data \\377found \\n' >&2"), "v.mp4", 16384);
  ASSERT_FALSE(no_height.ok());
  EXPECT_EQ(no_height.error(), "vidéo illisible (v.mp4: Invalid data \xEF\xBF\xBD" "found)");
  // Every line of ffprobe's reason, the library's prefixes dropped, joined on one line;
  // the clip named as it was given, not as ffprobe reached it.
  const auto two_lines = probe(fake("ffprobe", "printf '[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0] moov atom not found\\n"
                                               "%s: Invalid data found when processing input\\n' \"$9\" >&2"),
                               dir_ / "v.mp4", 16384);
  ASSERT_FALSE(two_lines.ok());
  // "$9" is ffprobe's ninth argument, /proc/self/fd/3. The expected reason holds the clip's own
  // path instead, so probe must put the given name back in its place.
  EXPECT_EQ(two_lines.error(), "vidéo illisible (moov atom not found; " + (dir_ / "v.mp4").string() +
                                   ": Invalid data found when processing input)");
  // 16385 is one pixel wider than the 16384 limit.
  const auto too_wide = probe(fake("ffprobe", "echo width=16385; echo height=10"), "v.mp4", 16384);
  ASSERT_FALSE(too_wide.ok());
  EXPECT_EQ(too_wide.error(), "vidéo illisible (" + reasons::reason("whyVideoTooLarge", {"16385", "10", "16384"}) + ")");
  // The side limit applies to the frames as delivered, after turning upright.
  EXPECT_FALSE(probe(fake("ffprobe", "echo width=100; echo height=300; echo rotation=90"), "v", 200).ok());
  // Rotation 90 turns 100 x 300 into 300 x 100, which fails the limit of 200 in the line above.
  // Rotation 180 keeps 300 x 100, and a side equal to the limit of 300 is accepted.
  EXPECT_TRUE(probe(fake("ffprobe", "echo width=300; echo height=100; echo rotation=180"), "v", 300).ok());
}

TEST_F(VideoTest, OnlyAFileIsHandedToTheTools) {
  // Neither tool would end on a pipe nobody writes into, or on a device.
  const test::NamedPipe pipe(dir_ / "pipe.mp4");
  ASSERT_TRUE(pipe.made());
  // A symlink to a character device, which would never reach an end if read.
  fs::create_symlink("/dev/zero", dir_ / "zero.mp4");
  const fs::path ffprobe = fake("ffprobe", "echo width=4; echo height=2");
  const fs::path ffmpeg = fake("ffmpeg", "exit 0");
  // Pipe and device get their own reasons; the folder and the missing file get the system's error
  // text.
  const std::pair<fs::path, std::string> cases[] = {
      {pipe.path(), reasons::reason("whyPipe")},
      {dir_ / "zero.mp4", reasons::reason("whyDevice")},
      {dir_ / "folder.mp4", "Is a directory"},
      {dir_ / "none.mp4", "No such file or directory"},
  };
  fs::create_directories(dir_ / "folder.mp4");
  for (const auto& [clip, reason] : cases) {
    SCOPED_TRACE(clip.filename().string());
    // Every refusal reads "<clip as given> : <reason>".
    const std::string said = clip.string() + " : " + reason;
    const auto info = probe(ffprobe, clip, 16384);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), said);
    const auto stream = FrameStream::start(ffmpeg, clip, 2, 2, 10, 0, 0);
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error(), said);
  }
  // No args file means neither fake was ever started.
  EXPECT_FALSE(fs::exists(dir_ / "ffprobe.args"));
  EXPECT_FALSE(fs::exists(dir_ / "ffmpeg.args"));
  // Checking the clip must not have opened the pipe either.
  EXPECT_FALSE(pipe.released());
}

TEST_F(VideoTest, TheToolsReadTheFileThatWasCheckedWhateverTheNameHoldsWhenTheyStart) {
  // Between the look at the clip and the start of the tool, the clip is renamed away and
  // a pipe that nobody writes into put at its name: the tool still reads the clip. A
  // tool that opened the name would wait on the pipe until it gives up.
  const fs::path clip = dir_ / "swapped.mp4";
  const fs::path away = dir_ / "away.mp4";
  const fs::path read = dir_ / "read";
  // ffmpeg reads the argument after "-i", and ffprobe its last one; whichever file that names is
  // copied into "read".
  const std::string reads = "for a in \"$@\"; do [ \"$prev\" = -i ] && in=$a; prev=$a; last=$a; done; "
                            "cat \"${in:-$last}\" > '" + read.string() + "'; ";
  const fs::path ffprobe = fake("ffprobe", reads + "echo width=2; echo height=1");
  const fs::path ffmpeg = fake("ffmpeg", reads + "printf 'ABCDEFGH'");
  for (const bool decoder : {false, true}) {
    SCOPED_TRACE(decoder ? "ffmpeg" : "ffprobe");
    // A "read" left from the first pass would let the second pass succeed even if its tool never
    // wrote.
    fs::remove(read);
    fs::remove(away);
    std::ofstream(clip) << "the clip";
    std::optional<test::NamedPipe> pipe;
    // start and probe call this hook after checking the clip and before starting the tool; it
    // moves the clip away and leaves a pipe at its name.
    const auto swap = [&] {
      fs::rename(clip, away);
      pipe.emplace(clip);
    };
    // A tool stuck opening the pipe would blow the 8 s bound below.
    const auto started = std::chrono::steady_clock::now();
    if (decoder) {
      // The arguments are tool, clip, width, height, fps, range start and end, then the hook. A 2
      // x 1 RGBA frame is 8 bytes, so "ABCDEFGH" is exactly one frame.
      auto stream = FrameStream::start(ffmpeg, clip, 2, 1, 10, 0, 0, swap);
      ASSERT_TRUE(stream.ok()) << stream.error();
      EXPECT_EQ(stream->next_frame(), (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
      EXPECT_FALSE(stream->next_frame().has_value());
    } else {
      // The fourth argument is the stop flag, unused here; the fifth is the hook.
      const auto info = probe(ffprobe, clip, 16384, nullptr, swap);
      ASSERT_TRUE(info.ok()) << info.error();
      EXPECT_EQ(*info, (VideoInfo{2, 1, 0.0f, 0.0f}));
    }
    ASSERT_TRUE(pipe && pipe->made());
    EXPECT_FALSE(pipe->released()) << "the tool opened the pipe put at the clip's name";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    std::string got;
    std::getline(std::ifstream(read), got);
    EXPECT_EQ(got, "the clip");
    // The name must be a regular file again before the next pass. Otherwise ofstream would open
    // the pipe and block waiting for a reader.
    pipe.reset();
    fs::remove(clip);
  }
}

TEST_F(VideoTest, AProbeGivenUpKillsFfprobeAndWaitsForIt) {
  // An ffprobe that names its process, then answers only after 20 s, noting that it did.
  const fs::path pid_file = dir_ / "ffprobe.pid";
  const fs::path answered = dir_ / "answered";
  // The pid is written to a ".new" file and then renamed, so the poller never reads half a number.
  // The loop runs 1000 times 0.02 s, about 20 s.
  const fs::path tool = fake("ffprobe", "echo $$ > '" + pid_file.string() + ".new'; mv '" + pid_file.string() +
                                            ".new' '" + pid_file.string() +
                                            "'; i=0; while [ $i -lt 1000 ]; do i=$((i+1)); sleep 0.02; done; "
                                            "touch '" + answered.string() + "'; echo width=4; echo height=2");
  std::atomic<bool> stop{false};
  std::optional<quorvane_core::Result<VideoInfo>> answer;
  // probe runs on a worker thread so that this thread can raise stop while ffprobe is still busy.
  std::thread worker([&] { answer = probe(tool, dir_ / "v.mp4", 16384, &stop); });
  pid_t pid = -1;
  // Polls for up to 2000 times 10 ms for the pid; a pid of 0 or below means nothing has been read
  // yet.
  for (int i = 0; i < 2000 && pid <= 0; ++i) {
    std::ifstream(pid_file) >> pid;
    if (pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  worker.join();
  ASSERT_GT(pid, 0) << "the stand-in never started";
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(), "annulé");
  // kill with signal 0 fails with ESRCH only once no process holds the pid; an unreaped zombie
  // would still accept it.
  EXPECT_TRUE(::kill(pid, 0) < 0 && errno == ESRCH);  // reaped
  EXPECT_FALSE(fs::exists(answered));                 // killed before it could answer
}

TEST_F(VideoTest, DecoderArgumentsFollowTheRange) {
  struct Case {
    const char* name;
    float fps, start, end;
    std::vector<std::string> middle;  // between "-nostdin" and "-f"
  };
  const std::string input = "/proc/self/fd/3";  // the clip, held
  // For start 2.5 and end 4: -ss 2.5 goes before -i, and -t 1.5 (4 − 2.5) goes after it. An end
  // before the start drops -t, a start of 0 drops -ss, and a rate of 0 becomes fps=0.1. Numbers
  // print in shortest form, so 3 appears, not 3.0.
  const Case cases[] = {
      {"whole clip, rate 0", 0.0f, 0.0f, 0.0f, {"-i", input, "-vf", "fps=0.1"}},
      {"from 2.5 s to 4 s at 12", 12.0f, 2.5f, 4.0f, {"-ss", "2.5", "-i", input, "-t", "1.5", "-vf", "fps=12"}},
      {"end before start", 29.97f, 3.0f, 1.0f, {"-ss", "3", "-i", input, "-vf", "fps=29.97"}},
      {"end only", 24.0f, 0.0f, 0.1f, {"-i", input, "-t", "0.1", "-vf", "fps=24"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake per case, so the args file holds only this case's arguments.
    const fs::path tool = fake("ffmpeg", "exit 0");
    {
      auto stream = FrameStream::start(tool, dir_ / "v.mp4", 2, 2, c.fps, c.start, c.end);
      ASSERT_TRUE(stream.ok()) << stream.error();
      EXPECT_FALSE(stream->next_frame().has_value());  // waits for the fake to finish its record
    }
    std::vector<std::string> want = {"-v", "error", "-nostdin"};
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.insert(want.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    EXPECT_EQ(recorded("ffmpeg"), want);
  }
  EXPECT_EQ(FrameStream::start(std::nullopt, "v.mp4", 2, 2, 1, 0, 0).error(), "ffmpeg introuvable");
  // A tool path that does not exist reports the system's error text.
  EXPECT_EQ(FrameStream::start(dir_ / "none", "v.mp4", 2, 2, 1, 0, 0).error(), "No such file or directory");
}

TEST_F(VideoTest, FramesAreWholeOrNothing) {
  // Two frames of 2 x 1 pixels, then half of a third.
  const fs::path tool = fake("ffmpeg", "printf 'ABCDEFGHabcdefgh0123'");
  // A 2 x 1 RGBA frame is 8 bytes, so the 20 bytes give two frames; the last 4 bytes are dropped.
  auto stream = FrameStream::start(tool, "v.mp4", 2, 1, 10, 0, 0);
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(stream->next_frame(), (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
  EXPECT_EQ(stream->next_frame(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  EXPECT_FALSE(stream->next_frame().has_value());
  EXPECT_EQ(stream->frames(), 2u);

  // Width 0 makes a 0-byte frame: it comes back as one empty vector and is counted as a frame.
  auto empty = FrameStream::start(tool, "v.mp4", 0, 5, 10, 0, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->next_frame(), std::vector<std::uint8_t>{});
  EXPECT_EQ(empty->frames(), 1u);
}

TEST_F(VideoTest, AReaderOnAnotherThreadReadsWholeFramesAndEndsWithTheStream) {
  {
    auto stream = FrameStream::start(fake("ffmpeg", "printf 'ABCDEFGHabcdefgh0123'"), "v.mp4", 2, 1, 10, 0, 0);
    ASSERT_TRUE(stream.ok()) << stream.error();
    // The reader draws frames on another thread, separate from next_frame on this one.
    auto reader = stream->reader();
    ASSERT_TRUE(reader.ok()) << reader.error();
    std::vector<std::vector<std::uint8_t>> frames;
    std::thread([&] {
      while (auto f = reader->next()) frames.push_back(std::move(*f));
    }).join();
    EXPECT_EQ(frames, (std::vector<std::vector<std::uint8_t>>{{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
                                                              {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}}));
  }
  // A decoder that never writes: stopping the stream ends the read under way.
  auto stream = FrameStream::start(fake("ffmpeg", "exec sleep 30"), "v.mp4", 2, 2, 10, 0, 0);
  ASSERT_TRUE(stream.ok()) << stream.error();
  auto reader = stream->reader();
  ASSERT_TRUE(reader.ok()) << reader.error();
  // Starting from a non-empty optional proves that next() really returned nothing, rather than
  // that it was never assigned.
  std::optional<std::vector<std::uint8_t>> read = std::vector<std::uint8_t>{};
  std::thread waiting([&] { read = reader->next(); });
  // stop() on this thread must release the next() call blocked on the waiting thread.
  stream->stop();
  waiting.join();
  EXPECT_FALSE(read.has_value());
}

TEST_F(VideoTest, StopKillsTheDecoderOnceAndLeavesNoZombie) {
  auto stream = FrameStream::start(fake("ffmpeg", "exec sleep 30"), "v.mp4", 2, 2, 10, 0, 0);
  ASSERT_TRUE(stream.ok()) << stream.error();
  const pid_t pid = stream->child().pid();
  stream->stop();
  ASSERT_TRUE(stream->child().reaped());
  // Once the child is reaped, status() holds its wait status; here that means it was killed by
  // SIGKILL.
  const int status = *stream->child().status();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // ECHILD means the pid was already waited for, so no zombie is left.
  EXPECT_TRUE(::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD);
  // A second stop neither kills nor waits again, so the stored status stays the same.
  stream->stop();
  EXPECT_EQ(stream->child().status(), status);
  EXPECT_FALSE(stream->next_frame().has_value());

  pid_t dropped = -1;
  {
    auto other = FrameStream::start(fake("ffmpeg", "exec sleep 30"), "v.mp4", 2, 2, 10, 0, 0);
    ASSERT_TRUE(other.ok());
    dropped = other->child().pid();
  }
  EXPECT_TRUE(::waitpid(dropped, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

TEST(FirstErrorLine, OneLineWithoutTheLibrarysPrefixes) {
  struct Case {
    const char* name;
    std::string err;
    std::string want;
  };
  // A leading "[... @ ...]" part is dropped, repeatedly. A line holding only a prefix counts as
  // blank, and the first non-blank line wins. Brackets without " @ ", or without a closing
  // bracket, are kept as they are.
  const Case cases[] = {
      {"a demuxer's prefix", "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c3a0] moov atom not found\n/v.mp4: Invalid data\n",
       "moov atom not found"},
      {"blank lines first, nested prefixes", "\n  \r\n[in#0 @ 0x1] [h264 @ 0x2]  Error while decoding  \n",
       "Error while decoding"},
      {"a prefix alone on its line", "[mp4 @ 0x7f]\nError writing trailer: No space left on device\n",
       "Error writing trailer: No space left on device"},
      {"brackets that name no library part", "[warning] odd\n", "[warning] odd"},
      {"an unclosed bracket", "[mp4 @ 0x1 broken\n", "[mp4 @ 0x1 broken"},
      {"no line end", "v.mp4: No such file or directory", "v.mp4: No such file or directory"},
      {"invalid UTF-8", "bad \xff byte\n", "bad \xEF\xBF\xBD byte"},
      {"nothing", "", ""},
      {"only white space", " \n\t\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_error_line(c.err), c.want);
  }
  // A long line is cut on a character boundary.
  const std::string long_line = first_error_line(std::string(199, 'a') + "\xC3\xA9tail");
  EXPECT_EQ(long_line, std::string(199, 'a'));
}

TEST(ErrorLines, EveryLineJoinedWithoutTheLibrarysPrefixes) {
  struct Case {
    const char* name;
    std::string err;
    std::string want;
  };
  const Case cases[] = {
      {"two lines", "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c3a0] moov atom not found\n/v.mp4: Invalid data\n",
       "moov atom not found; /v.mp4: Invalid data"},
      {"blank lines and carriage returns between", "\n a \r\n\r\n[in#0 @ 0x1] b\r\n", "a; b"},
      {"one line", "v.mp4: No such file or directory", "v.mp4: No such file or directory"},
      {"invalid UTF-8", "bad \xff byte\nnext", "bad \xEF\xBF\xBD byte; next"},
      {"nothing", " \n\t\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_lines(c.err), c.want);
  }
  // Many lines stop at the bound, on a character boundary.
  std::string many;
  // Each line is 20 a's plus a two-byte character, 22 bytes. Joined with "; ", 100 lines come to
  // far more than the bound.
  for (int i = 0; i < 100; ++i) many += std::string(20, 'a') + "\xC3\xA9\n";
  const std::string joined = error_lines(many);
  EXPECT_LE(joined.size(), max_error_bytes);
  // The 30-byte window allows the cut to back off to a character boundary.
  EXPECT_GT(joined.size(), max_error_bytes - 30);
  EXPECT_EQ(joined.find('\n'), std::string::npos);
  // Lossy conversion returning the text unchanged shows the cut split no character.
  EXPECT_EQ(quorvane_core::unicode::to_utf8_lossy(joined), joined);
}

TEST_F(VideoTest, TheEndOfAStreamTellsAFailureFromTheEndOfTheClip) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t frames;
    StreamEnd want;
  };
  // StreamEnd is listed as clean, said, how. reason() gives said when it is set, otherwise how. A
  // status of 0 counts as clean even after error lines.
  const Case cases[] = {
      {"the end of the clip", "printf 'ABCDEFGHabcdefgh'", 2, {true, "", ""}},
      {"a cut clip: errors, then status 0", "printf 'ABCDEFGH'; echo '[mov,mp4 @ 0x5] stream 0: partial file' >&2", 1,
       {true, "stream 0: partial file", ""}},
      {"a failure at once", "echo 'v.mp4: Invalid data found when processing input' >&2; exit 1", 0,
       {false, "v.mp4: Invalid data found when processing input", "ffmpeg " + reasons::reason("whyExitCode", {"1"})}},
      {"killed mid-stream", "printf 'ABCDEFGH'; kill -9 $$", 1, {false, "", "ffmpeg " + reasons::reason("whyKilled", {"9"})}},
      {"a failure without a word", "exit 3", 0, {false, "", "ffmpeg " + reasons::reason("whyExitCode", {"3"})}},
      // Far more than a pipe holds, written before the frames: the decoder never waits
      // for its errors to be read.
      {"many errors first", "head -c 300000 /dev/zero | tr '\\0' x >&2; printf 'ABCDEFGH'", 1,
       {true, std::string(200, 'x'), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = FrameStream::start(fake("ffmpeg", c.body), "v.mp4", 2, 1, 10, 0, 0);
    ASSERT_TRUE(stream.ok()) << stream.error();
    std::size_t frames = 0;
    while (stream->next_frame()) ++frames;
    EXPECT_EQ(frames, c.frames);
    std::optional<StreamEnd> end;
    // end() stays empty until the decoder is reaped, so this polls for up to 500 times 10 ms.
    for (int i = 0; i < 500 && !end; ++i) {
      end = stream->end();
      if (!end) ::usleep(10000);
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, c.want);
    EXPECT_EQ(end->reason(), c.want.said.empty() ? c.want.how : c.want.said);
  }
  // A decoder still running has not ended; stopped, it tells of the kill.
  auto running = FrameStream::start(fake("ffmpeg", "exec sleep 30"), "v.mp4", 2, 1, 10, 0, 0);
  ASSERT_TRUE(running.ok()) << running.error();
  EXPECT_FALSE(running->end());
  running->stop();
  const std::optional<StreamEnd> stopped = running->end();
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->clean);
  EXPECT_EQ(stopped->reason(), "ffmpeg " + reasons::reason("whyKilled", {"9"}));
}

// ---- the real tools ----

std::vector<std::uint8_t> rotate(const std::vector<std::uint8_t>& f, std::uint32_t w, std::uint32_t h,
                                 bool clockwise) {
  std::vector<std::uint8_t> out(f.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // (x, y) of a w x h frame lands in an h x w frame.
      const std::uint32_t nx = clockwise ? h - 1 - y : y;
      const std::uint32_t ny = clockwise ? x : w - 1 - x;
      // Four bytes per RGBA pixel. The size_t index keeps y*w*4 from being computed in 32 bits.
      std::copy_n(f.begin() + (std::size_t{y} * w + x) * 4, 4, out.begin() + (std::size_t{ny} * h + nx) * 4);
    }
  }
  return out;
}

double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // 255 is the largest possible mean byte difference, so mismatched or empty frames fail the
  // EXPECT_LT below.
  if (a.size() != b.size() || a.empty()) return 255.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

TEST_F(VideoTest, RealToolsRoundTripATestClip) {
  const auto ffmpeg = find_tool("ffmpeg");
  ASSERT_TRUE(ffmpeg.has_value()) << "ffmpeg is installed by scripts/setup";
  ASSERT_TRUE(find_tool("ffprobe").has_value());
  const fs::path clip = dir_ / "clip.mp4", turned = dir_ / "turned.mp4";
  // This builds a 1 s test pattern at 64 x 48 and 10 fps with the installed ffmpeg.
  const auto made = process::run(*ffmpeg, std::vector<std::string>{
                                              "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                              "-t", "1", "-pix_fmt", "yuv420p", clip.string()});
  ASSERT_TRUE(made.ok() && made->status == 0) << (made.ok() ? made->err : made.error());
  const auto info = probe(clip, 16384);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->width, 64u);
  EXPECT_EQ(info->height, 48u);
  EXPECT_FLOAT_EQ(info->fps, 10.0f);
  EXPECT_NEAR(info->duration, 1.0f, 0.05f);

  // 1 s sampled at 5 fps gives the 5 frames expected.
  auto stream = FrameStream::start(clip, info->width, info->height, 5.0f, 0.0f, 0.0f);
  ASSERT_TRUE(stream.ok()) << stream.error();
  std::vector<std::vector<std::uint8_t>> frames;
  while (auto f = stream->next_frame()) frames.push_back(std::move(*f));
  EXPECT_EQ(frames.size(), 5u);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(frames[0].size(), 64u * 48 * 4);
  // The first frame is not a single repeated byte, so it carries a real picture.
  EXPECT_NE(std::count(frames[0].begin(), frames[0].end(), frames[0][0]), static_cast<long>(frames[0].size()));

  // The same clip marked as recorded sideways arrives upright with its sides swapped.
  const auto marked = process::run(*ffmpeg, std::vector<std::string>{"-v", "error", "-i", clip.string(), "-c",
                                                                     "copy", "-metadata:s:v:0", "rotate=90",
                                                                     turned.string()});
  // The rotate=90 tag was copied onto the stream without re-encoding, so probe must report 48 x
  // 64.
  ASSERT_TRUE(marked.ok() && marked->status == 0) << (marked.ok() ? marked->err : marked.error());
  const auto turned_info = probe(turned, 16384);
  ASSERT_TRUE(turned_info.ok()) << turned_info.error();
  EXPECT_EQ(turned_info->width, 48u);
  EXPECT_EQ(turned_info->height, 64u);
  auto upright = FrameStream::start(turned, turned_info->width, turned_info->height, 5.0f, 0.0f, 0.0f);
  ASSERT_TRUE(upright.ok()) << upright.error();
  const auto first = upright->next_frame();
  ASSERT_TRUE(first.has_value());
  // Colour conversion after the turn may differ slightly; a sheared or
  // unturned frame differs wholesale.
  const double error = std::min(mean_difference(*first, rotate(frames[0], 64, 48, true)),
                                mean_difference(*first, rotate(frames[0], 64, 48, false)));
  EXPECT_LT(error, 4.0);
  // The frames have the same byte count, so this compares the pixels and shows the frame really
  // was turned.
  EXPECT_GT(mean_difference(*first, frames[0]), 20.0);
}

}  // namespace
}  // namespace quorvane::video
