#include "app/ui/wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace quorvane::ui {
namespace {

TEST(WakeLine, PostsUntilRevokedAndNeverAfter) {
  std::atomic<int> posts{0};
  std::function<void()> outliving;
  {
    WakeLine line([&posts] { ++posts; });
    const std::function<void()> wake = line.handle();
    outliving = line.handle();
    wake();
    outliving();
    EXPECT_EQ(posts.load(), 2);
    line.revoke();
    wake();
    line.handle()();  // a handle taken after the revocation
    EXPECT_EQ(posts.load(), 2);
    line.revoke();  // twice is harmless
  }
  outliving();  // the line is gone; its handle stays safe to call
  EXPECT_EQ(posts.load(), 2);
}

TEST(WakeLine, TheLineGoingAwayRevokesIt) {
  std::atomic<int> posts{0};
  std::function<void()> wake;
  {
    const WakeLine line([&posts] { ++posts; });
    wake = line.handle();
  }
  wake();
  EXPECT_EQ(posts.load(), 0);
}

TEST(WakeLine, RevokingWaitsForAWakeUnderWay) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> post_done{false};
  WakeLine line([&] {
    entered.set_value();
    released.wait();
    post_done = true;
  });
  std::thread worker(line.handle());
  entered.get_future().wait();
  std::atomic<bool> revoked{false};
  std::thread closing([&] {
    line.revoke();
    revoked = true;
  });
  // However long the post takes, the revocation does not return before it ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(revoked.load());
  release.set_value();
  closing.join();
  worker.join();
  EXPECT_TRUE(post_done.load());
  EXPECT_TRUE(revoked.load());
}

// What the window does at exit, with a heap object standing for the window library:
// wakes from several threads race the revocation, after which the object is freed. A
// wake reaching it afterwards is counted, and AddressSanitizer reports its write as a
// use after free.
TEST(WakeLine, WakesRacingTheShutdownNeverReachTheLibraryAfterIt) {
  auto library = std::make_unique<std::atomic<int>>(0);
  std::atomic<int>* const state = library.get();
  std::atomic<bool> terminated{false};
  std::atomic<int> late{0};
  WakeLine line([state, &terminated, &late] {
    if (terminated.load()) ++late;
    ++*state;
  });
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([wake = line.handle(), &stop] {
      while (!stop.load()) wake();
    });
  }
  while (state->load() < 1000) std::this_thread::yield();  // the wakes are under way
  line.revoke();
  terminated = true;
  library.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace quorvane::ui
