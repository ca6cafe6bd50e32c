#include "app/shell/encoder.h"

#include <sys/wait.h>

#include "app/io/process.h"

namespace quorvane::shell::encoder {
namespace {

// ffmpeg reads a relative name that starts with "-" as an option and one with a colon
// as a protocol; an absolute path is only ever a file.
std::string file_arg(const std::filesystem::path& p) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(p, ec);
  if (!ec) return abs.string();
  return p.is_absolute() ? p.string() : "./" + p.string();
}

}  // namespace

quorvane_core::Result<bool> run(const std::filesystem::path& ffmpeg, std::span<const std::string> args) {
  const auto ran = process::run(ffmpeg, args);
  if (!ran) return quorvane_core::Error{ran.error()};
  return WIFEXITED(ran->status) && WEXITSTATUS(ran->status) == 0;
}

std::vector<std::string> still_clip_args(const std::filesystem::path& image, int seconds, int fps, std::uint32_t width,
                                         std::uint32_t height, const std::filesystem::path& clip) {
  return {"-y",
          "-v",
          "error",
          "-loop",
          "1",
          "-i",
          file_arg(image),
          "-t",
          std::to_string(seconds),
          "-r",
          std::to_string(fps),
          "-pix_fmt",
          "yuv420p",
          "-vf",
          "scale=" + std::to_string(width) + ":" + std::to_string(height),
          file_arg(clip)};
}

}  // namespace quorvane::shell::encoder
