#include "app/ui/wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/tests/blocking.h"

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
  // However long the post takes, the revocation does not return before it ends: it
  // finds the post done, which the test lets end only once it saw the revocation wait.
  std::atomic<bool> found_done{false};
  test::BlockingCall revoking([&] {
    line.revoke();
    found_done = post_done.load();
  });
  EXPECT_TRUE(revoking.waits()) << "the revocation returned while a wake was under way";
  EXPECT_FALSE(post_done.load());
  release.set_value();
  revoking.join();
  worker.join();
  EXPECT_TRUE(found_done.load()) << "the revocation returned before the wake under way had ended";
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
  std::atomic<int> calls{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([wake = line.handle(), &stop, &calls] {
      while (!stop.load()) {
        wake();
        ++calls;
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto until = [deadline](const auto& done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
  };
  EXPECT_TRUE(until([state] { return state->load() >= 1000; })) << "the wakes never got under way";
  line.revoke();
  terminated = true;
  library.reset();
  const int calls_at_end = calls.load();
  EXPECT_TRUE(until([&] { return calls.load() >= calls_at_end + 1000; })) << "no wakes after the end";
  stop = true;
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace quorvane::ui
