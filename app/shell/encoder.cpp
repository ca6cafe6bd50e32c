#include "app/shell/encoder.h"

#include "app/io/files.h"
#include "app/io/process.h"
#include "app/io/video.h"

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
  return process::exited_cleanly(ran->status);
}

quorvane_core::Result<void> encode_film(const std::filesystem::path& ffmpeg, std::vector<std::string> args,
                                        const std::atomic<bool>* stop) {
  if (args.empty()) return quorvane_core::fail("ffmpeg : aucun film");
  const std::filesystem::path film(args.back());
  const std::filesystem::path tmp = files::temp_path_beside(film, film.extension().native());
  args.back() = tmp.native();
  const auto ran = process::run(ffmpeg, args, stop);
  std::error_code ec;
  const auto drop = [&] { std::filesystem::remove(tmp, ec); };
  if (!ran) {
    drop();
    return quorvane_core::Error{ran.error()};
  }
  if (stop != nullptr && stop->load()) {
    drop();
    return quorvane_core::fail(std::string(film_stopped));
  }
  const std::string said = video::first_error_line(ran->err);
  if (!process::exited_cleanly(ran->status) || !said.empty()) {
    drop();
    return quorvane_core::fail(said.empty() ? "ffmpeg " + process::end_text(ran->status) : said);
  }
  return files::put_in_place(tmp, film);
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
