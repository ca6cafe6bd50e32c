#include "app/gpu/driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace quorvane::gpu {
namespace {

using namespace std::chrono_literals;

// Waits up to 10 s for `done`; whether it came.
bool eventually(const std::atomic<bool>& done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(Driver, OneThreadAtATimeHoldsIt) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const DriverHold hold;
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::yield();
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(holds_driver());
}

TEST(Driver, HoldsNestOnOneThread) {
  {
    const DriverHold outer;
    {
      const DriverHold inner;  // would wait forever if it took a turn of its own
      EXPECT_TRUE(holds_driver());
    }
    EXPECT_TRUE(holds_driver()) << "the inner hold let go of the outer one";
  }
  EXPECT_FALSE(holds_driver());
}

// A thread that asks while another holds gets its turn when the holder yields between
// steps, before the holder goes on; a holder nobody waits for keeps it.
TEST(Driver, YieldingHandsItToAWaitingThread) {
  const DriverHold hold;
  yield_driver();
  EXPECT_TRUE(holds_driver());

  std::atomic<bool> asked{false};
  std::atomic<bool> ran{false};
  std::thread other([&] {
    asked = true;
    const DriverHold theirs;
    ran = true;
  });
  ASSERT_TRUE(eventually(asked));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!ran && std::chrono::steady_clock::now() < until) {
    yield_driver();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(ran) << "yielding never let the waiting thread in";
  EXPECT_TRUE(holds_driver());
  other.join();
}

// Work without GL inside a held command lets others use the driver, and the command
// holds it again afterwards, as deeply as before.
TEST(Driver, ReleasingLetsOthersInAndTakesItBack) {
  const DriverHold outer;
  const DriverHold inner;
  std::atomic<bool> ran{false};
  std::future<void> other;
  {
    const DriverRelease no_gl;
    EXPECT_FALSE(holds_driver());
    other = std::async(std::launch::async, [&] {
      const DriverHold theirs;
      ran = true;
    });
    EXPECT_TRUE(eventually(ran)) << "the driver was not let go";
  }
  EXPECT_TRUE(holds_driver());
  other.get();
  // a release on a thread that holds nothing changes nothing
  std::thread([] {
    const DriverRelease nothing;
    EXPECT_FALSE(holds_driver());
  }).join();
}

}  // namespace
}  // namespace quorvane::gpu
