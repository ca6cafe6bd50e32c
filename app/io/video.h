#pragma once
// Video input through the external programs ffprobe and ffmpeg: finding them,
// probing a file, and a decoder that hands out raw RGBA frames one at a time.
// A decoder runs on the interface thread, but for a FrameReader's reads; a probe, which
// waits for ffprobe, runs on a worker.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/io/process.h"
#include "core/result.h"

namespace quorvane::video {

// What a probe learnt of a file's first video stream. `width` and `height`
// are those of the frames as the decoder delivers them: ffmpeg turns a clip
// stored sideways (a display rotation of 90 or 270 degrees, as phones record
// portrait clips) upright, so its sides are swapped from the coded size.
struct VideoInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float duration = 0.0f;  // seconds; 0 when unknown
  float fps = 0.0f;       // frames per second; 0 when unknown
  float rotation = 0.0f;  // display rotation in degrees as the file states it
  bool operator==(const VideoInfo&) const = default;
};

// The executable regular file `name` in the folder of the running program,
// else in the absolute entries of "PATH" in order, else in "/usr/local/bin".
// Relative and empty "PATH" entries are skipped: the current folder is never searched.
std::optional<std::filesystem::path> find_tool(std::string_view name);
// The same search with the program's folder and the value of "PATH" (nullptr: unset) given.
std::optional<std::filesystem::path> find_tool_in(std::string_view name, const std::filesystem::path& exe_dir,
                                                  const char* path_env);

// Whether find_tool finds "ffmpeg".
bool ffmpeg_available();

// The size, duration and rate of the first video stream of `video`, through
// ffprobe (nothing: "ffprobe introuvable"). Fails with "vidéo illisible ({})"
// and ffprobe's message when no size is found, or with the size when a side
// exceeds `max_side` (the largest texture side). Waits for ffprobe, which may take
// seconds on a busy machine: once `stop` becomes true (set from another thread),
// ffprobe is killed within a tenth of a second and the probe fails with "annulé".
// ffprobe reads the clip through a descriptor of it that the probe opened and checked
// (`files::hold_file`): only a regular file ever reaches it, whatever the name holds by
// the time it starts. ffprobe's message is all its lines (`error_lines`), the clip
// named by `video`. `before_start`, for tests, is called once the clip is held, before
// ffprobe starts.
quorvane_core::Result<VideoInfo> probe(const std::filesystem::path& video, std::uint32_t max_side);
quorvane_core::Result<VideoInfo> probe(const std::optional<std::filesystem::path>& ffprobe,
                                       const std::filesystem::path& video, std::uint32_t max_side,
                                       const std::atomic<bool>* stop = nullptr,
                                       const std::function<void()>& before_start = {});

// The first line of what ffmpeg printed on its error stream, as one line for a
// message: without the prefixes naming the library's parts ("[mov,mp4,m4a @
// 0x55d0c3a0] "), white space trimmed, invalid UTF-8 replaced, at most 200 bytes;
// empty when it printed nothing but white space.
std::string first_error_line(std::string_view err);

// The most bytes `error_lines` gives.
inline constexpr std::size_t max_error_bytes = 600;

// Every line of what ffprobe or ffmpeg printed on its error stream, each as
// `first_error_line` gives it, joined by "; " into one line for a message, at most
// `max_error_bytes`.
std::string error_lines(std::string_view err);

// How a decoder ended once its stream gave no more frames.
struct StreamEnd {
  bool clean = true;  // it exited with status 0
  std::string said;   // its first error line (first_error_line); empty when it printed none
  std::string how;    // when not clean, how it ended: "ffmpeg arrêté par le signal 9"
  // Why it ended, in one line: what it said, else how it ended.
  const std::string& reason() const { return said.empty() ? how : said; }
  bool operator==(const StreamEnd&) const = default;
};

// Reads the frames of a FrameStream through a descriptor of the decoder's output of its
// own, so that a worker can wait for the next frame while the stream stays with its
// owner: stopping or dropping the stream ends a read under way, which then gives nothing.
class FrameReader {
 public:
  // As FrameStream::next_frame, without counting the frame.
  std::optional<std::vector<std::uint8_t>> next();

 private:
  friend class FrameStream;
  FrameReader(process::Fd out, std::uint32_t width, std::uint32_t height)
      : out_(std::move(out)), width_(width), height_(height) {}
  process::Fd out_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// A running ffmpeg decoding a file into raw RGBA frames of a known size.
// Dropping it stops the decoder.
class FrameStream {
 public:
  // Starts ffmpeg on `video` from `start` to `end` seconds (to the end when
  // end <= start) at `fps` frames per second (at least 0.1), for frames of
  // width x height (the probed size). ffmpeg reads the clip as `probe`'s ffprobe does,
  // through a descriptor of it checked to be a regular file. Fails with "ffmpeg
  // introuvable", why the clip is not read, the system's error text, or "sortie ffmpeg".
  // `before_start`, for tests, is called once the clip is held, before ffmpeg starts.
  static quorvane_core::Result<FrameStream> start(const std::filesystem::path& video, std::uint32_t width,
                                                  std::uint32_t height, float fps, float start, float end);
  static quorvane_core::Result<FrameStream> start(const std::optional<std::filesystem::path>& ffmpeg,
                                                  const std::filesystem::path& video, std::uint32_t width,
                                                  std::uint32_t height, float fps, float start, float end,
                                                  const std::function<void()>& before_start = {});

  // The next frame, width x height x 4 bytes; nothing at the end of the video
  // or on any read error (a partial frame is dropped). Blocks until ffmpeg has
  // written the whole frame.
  std::optional<std::vector<std::uint8_t>> next_frame();
  // A reader of the next frames, for another thread; fails with the system's error text
  // when no descriptor is left.
  quorvane_core::Result<FrameReader> reader();

  // Kills the decoder and waits for it; safe in any state and more than once.
  void stop() { child_.stop(); }
  // Kills the decoder and hands it over to be waited for elsewhere: the system takes a
  // while to take a large process down on a busy machine. The stream gives no more.
  process::Child abandon();

  // How the decoder ended, once `next_frame` gave nothing: its exit status and what
  // it printed on its error stream (kept in memory, so it never blocks the decoder).
  // Nothing while it still runs: a decoder exits once it has written its last
  // frame, so the caller looks again later (or stops it). After `stop` it tells of
  // the kill.
  std::optional<StreamEnd> end();
  // The first error line the decoder has printed so far (first_error_line), running
  // or not, the clip named by the path it was started on.
  std::string said() const;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint64_t frames() const { return frames_; }
  const process::Child& child() const { return child_; }

 private:
  FrameStream(process::Child child, process::Fd errors, std::uint32_t width, std::uint32_t height)
      : child_(std::move(child)), errors_(std::move(errors)), width_(width), height_(height) {}
  process::Child child_;  // holds the read end of its standard output
  process::Fd errors_;    // a file in memory holding its error stream
  std::string input_;           // the clip as the decoder was told to read it
  std::filesystem::path clip_;  // and as it was named
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace quorvane::video
