#pragma once
// A call run on a thread of its own, for a test to hold something the call should wait
// for (a lock, a write under way) until the call is seen asleep inside it, then release
// it. Seen asleep says only that the thread slept once inside the call, for whatever
// reason (a brief lock, a short sleep): a test confirms the wait by what the call found
// done when it returned, which the test held back until after it saw the sleep.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "app/tests/running.h"

namespace quorvane::test {

// Whether the thread `tid` of this process sleeps in the kernel (waits for a lock, a
// condition or a future).
inline bool sleeping(pid_t tid) { return stat_state("/proc/self/task/" + std::to_string(tid) + "/stat") == 'S'; }

class BlockingCall {
 public:
  // Starts `call` on a thread of its own.
  explicit BlockingCall(std::function<void()> call)
      : thread_([this, call = std::move(call)] {
          tid_ = ::gettid();
          entered_ = true;
          call();
          returned_ = true;
        }) {}
  // Waits for the call to return.
  ~BlockingCall() { join(); }
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

  // Waits until the call has returned or is seen asleep inside, at most `patience`;
  // true when it had not returned then.
  bool waits(std::chrono::seconds patience = std::chrono::seconds(60)) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (returned_) return false;
      // asked again after the sleep is seen: a thread also sleeps as it ends
      if (entered_ && sleeping(tid_)) return !returned_;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !returned_;
  }
  // Waits for the call to return.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> entered_{false};
  std::atomic<bool> returned_{false};
  std::thread thread_;  // last: started once the rest is there
};

}  // namespace quorvane::test
