/*
 * Tests how the gate limits concurrent jobs. Each enter() hands out a Pass, and the place it takes
 * is freed only when that Pass is destroyed or reset. A full gate makes enter() block until a
 * place frees. With a cancel flag, enter() instead returns an empty optional once the flag is set.
 */
#include "app/engine/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace quorvane::engine {
namespace {

using namespace std::chrono_literals;

TEST(Gate, AThirdJobWaitsForAPlace) {
  Gate gate(2);
  std::optional<Gate::Pass> a = gate.enter();
  std::optional<Gate::Pass> b = gate.enter();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(gate.free_places(), 0u);

  std::promise<void> entered;
  std::thread third([&] {
    const auto pass = gate.enter();
    EXPECT_TRUE(pass.has_value());
    entered.set_value();
  });
  auto done = entered.get_future();
  // The third thread should still be blocked after 50 ms; freeing a's place must then let it in.
  EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout) << "entered a full gate";
  a.reset();
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  third.join();
  b.reset();
  EXPECT_EQ(gate.free_places(), 2u);
}

TEST(Gate, ACancelledJobStopsWaiting) {
  Gate gate(1);
  const auto held = gate.enter();
  std::atomic<bool> cancel{false};
  auto waiting = std::async(std::launch::async, [&] { return gate.enter(&cancel).has_value(); });
  EXPECT_EQ(waiting.wait_for(30ms), std::future_status::timeout);
  // Setting the flag must wake the blocked enter(), which then reports failure rather than a pass.
  cancel = true;
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());

  // a job cancelled before it asks does not take a free place either
  Gate open(1);
  // The cancel flag is still set from above, so even a free place is refused.
  EXPECT_FALSE(open.enter(&cancel).has_value());
  EXPECT_EQ(open.free_places(), 1u);
}

}  // namespace
}  // namespace quorvane::engine
