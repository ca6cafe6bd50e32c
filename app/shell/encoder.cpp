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

// `text` as ffmpeg said it, with every mention of the hidden temporary file `tmp` of the
// folder it reached as `reach` given as the film `film` of `folder`, and the folder by its
// path: the user asked for the film in that folder and never sees the others.
std::string as_film(std::string text, const std::string& reach, const std::string& tmp,
                    const std::filesystem::path& folder, const std::string& film) {
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace_all((std::filesystem::path(reach) / tmp).string(), (folder / film).string());
  replace_all(tmp, film);
  if (reach != folder.string()) replace_all(reach, folder.string());
  return text;
}

}  // namespace

quorvane_core::Result<bool> run(const std::filesystem::path& ffmpeg, std::span<const std::string> args) {
  const auto ran = process::run(ffmpeg, args);
  if (!ran) return quorvane_core::Error{ran.error()};
  return process::exited_cleanly(ran->status);
}

std::filesystem::path film_folder(const files::Folder& folder) {
  const std::optional<std::string> held = process::fd3_name();
  return held ? std::filesystem::path(*held) : folder.path();
}

quorvane_core::Result<files::TempFile> encode_film(const std::filesystem::path& ffmpeg, const files::Folder& folder,
                                                   std::vector<std::string> args, const std::atomic<bool>* stop,
                                                   const std::function<bool()>& keep) {
  if (args.empty()) return quorvane_core::fail("ffmpeg : aucun film");
  const std::filesystem::path given(args.back());
  const std::string film = given.filename().string();
  // ffmpeg truncates the file in place: the lock held on it stays on what it writes.
  auto tmp = files::temp_file_in(folder, film, given.extension().native());
  if (!tmp) return quorvane_core::Error{tmp.error()};
  const std::string reach = film_folder(folder).string();
  args.back() = (std::filesystem::path(reach) / tmp->name()).string();
  // Every way out but the last drops the temporary file with `tmp`.
  const auto ran = process::run(ffmpeg, args, stop, folder.fd());
  if (!ran) return quorvane_core::Error{ran.error()};
  if (stop != nullptr && stop->load()) return quorvane_core::fail(std::string(film_stopped));
  // Asked whatever ffmpeg's end, so that a caller may give both reasons.
  const bool kept = !keep || keep();
  const std::string said = video::first_error_line(as_film(ran->err, reach, tmp->name(), folder.path(), film));
  if (!process::exited_cleanly(ran->status) || !said.empty()) {
    return quorvane_core::fail(said.empty() ? "ffmpeg " + process::end_text(ran->status) : said);
  }
  if (!kept) return quorvane_core::fail(std::string(film_not_kept));
  if (auto flushed = tmp->flush(folder.path() / film); !flushed) return quorvane_core::Error{flushed.error()};
  return std::move(*tmp);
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
