#include "app/io/video.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>

#include "app/io/files.h"
#include "app/io/reasons.h"
#include "core/output.h"
#include "core/unicode.h"

namespace quorvane::video {
namespace {

namespace fs = std::filesystem;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Result;

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<float> parse_f32(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  float v = 0.0f;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// ffmpeg turns frames stored a quarter turn off upright, swapping their sides.
bool quarter_turn(float rotation) {
  if (!std::isfinite(rotation)) return false;
  return std::fabs(std::fmod(std::fabs(rotation), 180.0f) - 90.0f) < 1.0f;
}

// A number as ffmpeg reads it: the shortest text giving back the same float, no exponent.
std::string number(float v) {
  std::string out;
  quorvane_core::output::append_shortest(out, v);
  return out;
}

// The clip as ffprobe or ffmpeg reads it: held (`files::hold_file`) and given to the
// tool as its descriptor 3, which it reads by that descriptor's name, so that it reads
// the very file looked at: a pipe or a device put at the name meanwhile never reaches
// it. Only where the system shows no /proc does it get the clip's path, made absolute:
// a name starting with "-" cannot pass for an option, nor one holding ":" for a protocol.
struct HeldClip {
  process::Fd held;
  std::string input;  // the tool's input argument
};

Result<HeldClip> hold_clip(const fs::path& video) {
  auto held = files::hold_file(video);
  if (!held) return Error{held.error()};
  if (std::optional<std::string> name = process::fd3_name()) return HeldClip{std::move(*held), std::move(*name)};
  std::error_code ec;
  const fs::path abs = fs::absolute(video, ec);
  if (ec) return fail(ec.message());
  return HeldClip{std::move(*held), abs.string()};
}

// `text` a tool said about its input `input`, the clip `video` named by its path wherever
// the tool named it by the descriptor's name: the user chose the clip by that path.
std::string as_clip(std::string text, const std::string& input, const fs::path& video) {
  const std::string path = video.string();
  if (input == path) return text;
  for (std::size_t at = text.find(input); at != std::string::npos; at = text.find(input, at + path.size())) {
    text.replace(at, input.size(), path);
  }
  return text;
}

// Calls `each` with every line of `text` that says something, without the prefixes
// naming the library's parts ("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c3a0] ", "[in#0/mov @
// 0x1] ", which tell the user nothing), white space trimmed, until it returns false.
template <class Each>
void each_error_line(std::string_view text, const Each& each) {
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t nl = rest.find_first_of("\r\n");
    std::string_view line = quorvane_core::unicode::trim(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    while (line.starts_with('[')) {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos || line.substr(0, close).find(" @ ") == std::string_view::npos) break;
      line = quorvane_core::unicode::trim(line.substr(close + 1));
    }
    if (!line.empty() && !each(line)) return;
  }
}

}  // namespace

std::string first_error_line(std::string_view err) {
  const std::string text = quorvane_core::unicode::to_utf8_lossy(err);
  std::string out;
  each_error_line(text, [&out](std::string_view line) {
    out = quorvane_core::unicode::cut_utf8(line, 200);
    return false;
  });
  return out;
}

std::string error_lines(std::string_view err) {
  const std::string text = quorvane_core::unicode::to_utf8_lossy(err);
  std::string out;
  each_error_line(text, [&out](std::string_view line) {
    if (!out.empty()) out += "; ";
    out += line;
    return out.size() < max_error_bytes;
  });
  return std::string(quorvane_core::unicode::cut_utf8(out, max_error_bytes));
}

std::optional<fs::path> find_tool_in(std::string_view name, const fs::path& exe_dir, const char* path_env) {
  std::vector<fs::path> folders;
  if (exe_dir.is_absolute()) folders.push_back(exe_dir);
  if (path_env) {
    std::string_view rest(path_env);
    for (;;) {
      const std::size_t colon = rest.find(':');
      const fs::path entry(rest.substr(0, colon));
      if (entry.is_absolute()) folders.push_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  folders.emplace_back("/usr/local/bin");
  for (const fs::path& folder : folders) {
    fs::path candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_tool(std::string_view name) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return find_tool_in(name, ec ? fs::path() : exe.parent_path(), std::getenv("PATH"));
}

bool ffmpeg_available() { return find_tool("ffmpeg").has_value(); }

Result<VideoInfo> probe(const fs::path& video, std::uint32_t max_side) {
  return probe(find_tool("ffprobe"), video, max_side);
}

Result<VideoInfo> probe(const std::optional<fs::path>& ffprobe, const fs::path& video, std::uint32_t max_side,
                        const std::atomic<bool>* stop, const std::function<void()>& before_start) {
  if (!ffprobe) return fail("ffprobe introuvable");
  const auto clip = hold_clip(video);
  if (!clip) return Error{clip.error()};
  if (before_start) before_start();
  const std::string args[] = {"-v",
                              "error",
                              "-select_streams",
                              "v:0",
                              "-show_entries",
                              "stream=width,height,r_frame_rate:stream_side_data=rotation:stream_tags=rotate:"
                              "format=duration",
                              "-of",
                              "default=noprint_wrappers=1",
                              clip->input};
  const auto ran = process::run(*ffprobe, args, stop, clip->held.get());
  if (!ran) return Error{ran.error()};
  if (stop != nullptr && stop->load()) return fail("annulé");

  VideoInfo info;
  const std::string text = quorvane_core::unicode::to_utf8_lossy(ran->out);
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = quorvane_core::unicode::trim(line.substr(0, eq));
    const std::string_view value = quorvane_core::unicode::trim(line.substr(eq + 1));
    if (key == "width") {
      info.width = parse_u32(value).value_or(0);
    } else if (key == "height") {
      info.height = parse_u32(value).value_or(0);
    } else if (key == "duration") {
      info.duration = parse_f32(value).value_or(0.0f);
    } else if (key == "r_frame_rate") {
      const std::size_t slash = value.find('/');
      if (slash == std::string_view::npos) {
        info.fps = parse_f32(value).value_or(0.0f);
      } else {
        const float num = parse_f32(value.substr(0, slash)).value_or(0.0f);
        const float den = parse_f32(value.substr(slash + 1)).value_or(1.0f);
        info.fps = den > 0.0f ? num / den : num;
      }
    } else if (key == "rotation" || key == "TAG:rotate") {
      info.rotation = parse_f32(value).value_or(0.0f);
    }
  }
  if (info.width == 0 || info.height == 0) {
    return fail("vidéo illisible (" + as_clip(error_lines(ran->err), clip->input, video) + ")");
  }
  if (quarter_turn(info.rotation)) std::swap(info.width, info.height);
  if (info.width > max_side || info.height > max_side) {
    return fail("vidéo illisible (" +
                reasons::reason("whyVideoTooLarge", {std::to_string(info.width), std::to_string(info.height),
                                                     std::to_string(max_side)}) +
                ")");
  }
  return info;
}

Result<FrameStream> FrameStream::start(const fs::path& video, std::uint32_t width, std::uint32_t height, float fps,
                                       float start, float end) {
  return FrameStream::start(find_tool("ffmpeg"), video, width, height, fps, start, end);
}

Result<FrameStream> FrameStream::start(const std::optional<fs::path>& ffmpeg, const fs::path& video,
                                       std::uint32_t width, std::uint32_t height, float fps, float start, float end,
                                       const std::function<void()>& before_start) {
  if (!ffmpeg) return fail("ffmpeg introuvable");
  const auto clip = hold_clip(video);
  if (!clip) return Error{clip.error()};
  if (before_start) before_start();
  std::vector<std::string> args = {"-v", "error", "-nostdin"};
  if (start > 0.0f) args.insert(args.end(), {"-ss", number(start)});
  args.insert(args.end(), {"-i", clip->input});
  if (end > start) args.insert(args.end(), {"-t", number(end - start)});
  args.insert(args.end(), {"-vf", "fps=" + number(std::fmax(fps, 0.1f)), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  // Its errors go to a file in memory: a pipe nobody reads while frames are read could
  // fill and stop the decoder.
  process::Fd errors(::memfd_create("ffmpeg-errors", MFD_CLOEXEC));
  if (!errors.valid()) return fail(std::strerror(errno));
  auto child =
      process::Child::spawn(*ffmpeg, args, process::Streams{false, true, false, errors.get(), clip->held.get()});
  if (!child) return Error{child.error()};
  if (!child->out().valid()) return fail("sortie ffmpeg");
  FrameStream stream(std::move(*child), std::move(errors), width, height);
  stream.input_ = clip->input;
  stream.clip_ = video;
  return stream;
}

process::Child FrameStream::abandon() {
  child_.kill();
  return std::move(child_);
}

std::string FrameStream::said() const {
  std::string text;
  char buf[4096];
  for (off_t at = 0; errors_.valid() && text.size() < 65536;) {
    const ssize_t n = ::pread(errors_.get(), buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return first_error_line(as_clip(std::move(text), input_, clip_));
}

std::optional<StreamEnd> FrameStream::end() {
  const std::optional<int> status = child_.try_wait();
  if (!status) return std::nullopt;
  StreamEnd out;
  out.clean = process::exited_cleanly(*status);
  out.said = said();
  if (!out.clean) out.how = "ffmpeg " + process::end_text(*status);
  return out;
}

namespace {

// The next width x height RGBA frame from the decoder's output `fd`; nothing at its end
// or on a read error.
std::optional<std::vector<std::uint8_t>> read_frame(int fd, std::uint32_t width, std::uint32_t height) {
  // 64-bit arithmetic: the byte count of a large frame must not wrap.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > SIZE_MAX / 4) return std::nullopt;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(pixels * 4));
  if (!process::read_exact(fd, frame.data(), frame.size())) return std::nullopt;
  return frame;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> FrameStream::next_frame() {
  std::optional<std::vector<std::uint8_t>> frame = read_frame(child_.out().get(), width_, height_);
  if (frame) ++frames_;
  return frame;
}

Result<FrameReader> FrameStream::reader() {
  process::Fd out(::fcntl(child_.out().get(), F_DUPFD_CLOEXEC, 0));
  if (!out.valid()) return fail(std::strerror(errno));
  return FrameReader(std::move(out), width_, height_);
}

std::optional<std::vector<std::uint8_t>> FrameReader::next() { return read_frame(out_.get(), width_, height_); }

}  // namespace quorvane::video
