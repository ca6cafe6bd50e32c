#pragma once
// A gate that lets at most a fixed number of jobs of one kind work at once; the
// others wait their turn, and a waiting job whose cancel flag is set gives up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace quorvane::engine {

class Gate {
 public:
  // A place inside the gate, given back when dropped.
  class Pass {
   public:
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    ~Pass() {
      if (gate_ != nullptr) gate_->leave();
    }

   private:
    friend class Gate;
    explicit Pass(Gate* gate) : gate_(gate) {}
    Gate* gate_;
  };

  explicit Gate(std::size_t places) : free_(places) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Waits for a free place; nothing when `cancel` is set before one frees up.
  // The gate must outlive the pass.
  std::optional<Pass> enter(const std::atomic<bool>* cancel = nullptr) {
    std::unique_lock lock(mutex_);
    // the cancel flag is a plain atomic that nobody signals, so it is polled
    while (free_ == 0) {
      if (cancel != nullptr && cancel->load()) return std::nullopt;
      freed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (cancel != nullptr && cancel->load()) return std::nullopt;
    --free_;
    return Pass(this);
  }

  // Places free now.
  std::size_t free_places() {
    const std::lock_guard lock(mutex_);
    return free_;
  }

 private:
  void leave() {
    {
      const std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_;
};

}  // namespace quorvane::engine
