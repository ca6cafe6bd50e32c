#pragma once
// MP4 clips through the external encoder "ffmpeg": run with an argument list (never a
// shell line) and waited for on the calling thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/files.h"
#include "core/result.h"

namespace quorvane::shell::encoder {

// Runs `ffmpeg` with `args` to completion, with nothing on its standard input; true
// when it exited with status 0. Fails with the system's error text when it cannot be
// started.
quorvane_core::Result<bool> run(const std::filesystem::path& ffmpeg, std::span<const std::string> args);

// The error of `encode_film` stopped by its flag.
inline constexpr std::string_view film_stopped = "arrêté";

// The path by which ffmpeg, run by `encode_film`, reaches the folder `folder`: the
// folder held, given to it as its descriptor 3, so that it reads and writes there
// whatever the folder's path names meanwhile. Where the system shows no /proc, the
// folder's path.
std::filesystem::path film_folder(const files::Folder& folder);

// Runs `ffmpeg` with `args`, whose last argument names the film it makes in `folder`
// (under `film_folder`, as any other file of the folder it reads), but has it write a
// hidden temporary file beside the film (with the film's extension) instead, and gives
// that file once ffmpeg made the film in it: flushed to disk (`files::TempFile::flush`),
// still locked, for the caller to give it the film's name (`files::put_in_place`, or the
// job's `files::OutputRun::put_in_place`), or to drop it, which removes it. That file
// exists when ffmpeg starts: `args` must let it replace its output ("-y").
// ffmpeg made the film only when it exited with status 0 and printed nothing on its
// error stream: it runs with "-v error", so any text there is an error (a full disk
// makes it print "Error writing trailer" and still exit 0). Otherwise the temporary file
// is removed, and the error is ffmpeg's first error line (naming the film wherever
// ffmpeg named the temporary file, and the folder by its path), how it ended, or the
// system's text when it could not start, the temporary file could not be made, or ffmpeg
// wrote nothing or took the file away. Every error is thus ffmpeg's or the system's, none
// the naming's. Leftovers of films killed in the same folder are removed first
// (`files::temp_file_in`). `stop`, set from another thread, kills ffmpeg: the error is
// then `film_stopped`. `keep`, when given, is asked once ffmpeg has ended (unless
// stopped), whatever its end: when it says no, the film is dropped, since what ffmpeg
// read is not what it was to read; the error is ffmpeg's when it failed too, else
// `film_not_kept`. ffmpeg dies with the calling thread (see process.h), which waits for
// it.
quorvane_core::Result<files::TempFile> encode_film(const std::filesystem::path& ffmpeg, const files::Folder& folder,
                                                   std::vector<std::string> args,
                                                   const std::atomic<bool>* stop = nullptr,
                                                   const std::function<bool()>& keep = {});

// The error of `encode_film` when its `keep` said no.
inline constexpr std::string_view film_not_kept = "film abandonné";

// Arguments that turn the still picture `image` into `clip`: `seconds` long at `fps`
// frames per second, scaled to `width` x `height`, in 4:2:0 so every player reads it,
// replacing `clip` when it exists.
std::vector<std::string> still_clip_args(const std::filesystem::path& image, int seconds, int fps, std::uint32_t width,
                                         std::uint32_t height, const std::filesystem::path& clip);

}  // namespace quorvane::shell::encoder
