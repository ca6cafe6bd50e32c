#include "app/gpu/driver.h"

#include <epoxy/gl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace quorvane::gpu {
namespace {

// A ticket lock: holds are granted first come, first served, so a thread that gives
// the driver up between steps and asks again at once goes behind the waiting ones.
class Driver {
 public:
  void lock() {
    std::unique_lock l(m_);
    const std::uint64_t ticket = next_++;
    turn_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      const std::lock_guard l(m_);
      ++serving_;
    }
    turn_.notify_all();
  }
  // Whether a thread besides the holder waits.
  bool contended() const {
    const std::lock_guard l(m_);
    return next_ - serving_ > 1;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

// One per process, as the driver is; never destroyed, so that threads still running
// at exit (the GPU thread outlives `main` when workers hold it) can use it.
Driver& driver() {
  static Driver* const d = new Driver;
  return *d;
}

// How many holds the calling thread has open.
thread_local int held_depth = 0;

}  // namespace

DriverHold::DriverHold() {
  if (held_depth++ == 0) driver().lock();
}

DriverHold::~DriverHold() {
  if (--held_depth == 0) driver().unlock();
}

DriverRelease::DriverRelease() : depth_(std::exchange(held_depth, 0)) {
  if (depth_ > 0) driver().unlock();
}

DriverRelease::~DriverRelease() {
  if (depth_ == 0) return;
  driver().lock();
  held_depth = depth_;
}

double yield_driver() {
  if (held_depth == 0 || !driver().contended()) return 0.0;
  const auto left = std::chrono::steady_clock::now();
  driver().unlock();
  driver().lock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count();
}

double finish_yielding_driver() {
  const GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (fence == nullptr) {
    glFinish();
    return 0.0;
  }
  glFlush();
  // short waits, so that a thread asking for the driver meanwhile gets it soon
  constexpr GLuint64 poll_ns = 1'000'000;
  double away = 0.0;
  while (glClientWaitSync(fence, 0, poll_ns) == GL_TIMEOUT_EXPIRED) away += yield_driver();
  glDeleteSync(fence);
  return away;
}

bool holds_driver() { return held_depth > 0; }

bool driver_awaited() { return driver().contended(); }

}  // namespace quorvane::gpu
