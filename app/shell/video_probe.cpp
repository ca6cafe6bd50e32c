/*
 * Runs video::probe on a worker through engine::off_thread and hands its answer back through a
 * future. The stop flag is shared by the probe object and the worker lambda. Setting it in
 * give_up, which runs on destruction and on move assignment, reaches a probe that is still
 * running.
 */
#include "app/shell/video_probe.h"

#include <string>
#include <utility>

#include "app/io/files.h"

namespace quorvane::shell {

PendingProbe::PendingProbe(const engine::Launcher& launch, const std::optional<std::filesystem::path>& ffprobe,
                           std::filesystem::path video, std::uint32_t max_side, std::function<void()> seam)
    : video_(std::move(video)), stop_(std::make_shared<std::atomic<bool>>(false)) {
  // ffprobe is started by the worker and dies with it: the worker waits for its answer.
  answer_ = engine::off_thread<quorvane_core::Result<video::VideoInfo>>(
      launch, "quorvane-probe",
      [ffprobe, video = video_, max_side, stop = stop_, seam = std::move(seam)] {
        // An allocation failure inside the probe becomes a failed result built by files::no_memory
        // for the video path.
        return files::or_no_memory(
            [&] {
              if (seam) seam();
              return video::probe(ffprobe, video, max_side, stop.get());
            },
            [&] { return quorvane_core::Result<video::VideoInfo>(files::no_memory(video)); });
      });
}

PendingProbe& PendingProbe::operator=(PendingProbe&& other) noexcept {
  if (this != &other) {
    // The probe this object held is stopped first. Only after that are the other probe's flag and
    // future taken over, which leaves `other.stop_` null.
    give_up();
    video_ = std::move(other.video_);
    stop_ = std::move(other.stop_);
    answer_ = std::move(other.answer_);
  }
  return *this;
}

bool PendingProbe::ready() const {
  // After a move or a take the future is no longer valid, and this returns false; a wait of zero
  // seconds never blocks.
  return answer_.valid() && answer_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

quorvane_core::Result<video::VideoInfo> PendingProbe::take() { return answer_.get(); }

void PendingProbe::give_up() {
  // A moved-from probe has no flag, so destroying it stops nothing.
  if (stop_) stop_->store(true);
}

}  // namespace quorvane::shell
