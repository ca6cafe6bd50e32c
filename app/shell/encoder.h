#pragma once
// MP4 clips through the external encoder "ffmpeg": run with an argument list (never a
// shell line) and waited for. Interface thread; the caller waits.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvane::shell::encoder {

// Runs `ffmpeg` with `args` to completion, with nothing on its standard input; true
// when it exited with status 0. Fails with the system's error text when it cannot be
// started.
quorvane_core::Result<bool> run(const std::filesystem::path& ffmpeg, std::span<const std::string> args);

// Arguments that turn the still picture `image` into `clip`: `seconds` long at `fps`
// frames per second, scaled to `width` x `height`, in 4:2:0 so every player reads it,
// replacing `clip` when it exists.
std::vector<std::string> still_clip_args(const std::filesystem::path& image, int seconds, int fps, std::uint32_t width,
                                         std::uint32_t height, const std::filesystem::path& clip);

}  // namespace quorvane::shell::encoder
