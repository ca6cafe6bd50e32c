#pragma once
// A probe of a video file running on a worker. ffprobe takes seconds to answer on a
// busy machine, and the interface never waits for it: it looks at the probe once per
// frame and takes the answer once it is there. Dropping the probe gives it up and has
// its ffprobe killed within a tenth of a second.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/jobs.h"
#include "app/io/video.h"
#include "core/result.h"

namespace quorvane::shell {

class PendingProbe {
 public:
  // Starts probing `video` with `ffprobe` (none: the probe fails with "ffprobe
  // introuvable") for frames of at most `max_side` per side, on a thread of `launch`.
  // An allocation that fails there fails the probe as `files::no_memory` says.
  // `seam`, for tests, is called there first: what it throws is met as the probe would
  // meet it.
  PendingProbe(const engine::Launcher& launch, const std::optional<std::filesystem::path>& ffprobe,
               std::filesystem::path video, std::uint32_t max_side, std::function<void()> seam = {});
  PendingProbe(PendingProbe&& other) noexcept = default;
  PendingProbe& operator=(PendingProbe&& other) noexcept;
  PendingProbe(const PendingProbe&) = delete;
  PendingProbe& operator=(const PendingProbe&) = delete;
  ~PendingProbe() { give_up(); }

  // The file probed.
  const std::filesystem::path& video() const { return video_; }
  // Whether the answer is there; never waits.
  bool ready() const;
  // The answer, once `ready`: what video::probe gives. Called once.
  quorvane_core::Result<video::VideoInfo> take();

 private:
  void give_up();
  std::filesystem::path video_;
  std::shared_ptr<std::atomic<bool>> stop_;  // null once moved from
  std::future<quorvane_core::Result<video::VideoInfo>> answer_;
};

}  // namespace quorvane::shell
