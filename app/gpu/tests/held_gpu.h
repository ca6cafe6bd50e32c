#pragma once
// Holds the GPU thread on a command of its own, to show that a caller does not wait for
// the GPU thread. It is let go after 10 s at the latest, so that a caller that does wait
// fails its test instead of hanging it.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/gpu/gpu.h"

namespace quorvane::gpu {

class HeldGpuThread {
 public:
  explicit HeldGpuThread(Gpu& gpu) {
    std::shared_future<void> held = let_go_.get_future().share();
    queued_ = gpu.run_host({}, {}, std::make_shared<HostTexels>(), [held](HostTexels&) { held.wait(); });
    guard_ = std::thread([this, released = released_.get_future()] {
      if (released.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) timed_out_ = true;
      let_go_.set_value();
    });
  }
  ~HeldGpuThread() { release(); }
  HeldGpuThread(const HeldGpuThread&) = delete;
  HeldGpuThread& operator=(const HeldGpuThread&) = delete;

  // Whether the holding command was queued.
  bool queued() const { return queued_; }
  // Lets the GPU thread go on. False when the guard had to let it go first, that is
  // when someone waited for the GPU thread while it was held.
  bool release() {
    if (guard_.joinable()) {
      released_.set_value();
      guard_.join();
    }
    return !timed_out_;
  }

 private:
  std::promise<void> let_go_;
  std::promise<void> released_;
  std::atomic<bool> timed_out_{false};
  bool queued_ = false;
  std::thread guard_;
};

}  // namespace quorvane::gpu
