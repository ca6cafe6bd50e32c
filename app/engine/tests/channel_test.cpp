/*
 * Tests for the channel: many threads sending at once deliver each value exactly once and in each
 * sender's own order, `try_recv` returns at once when empty and `recv_for` gives up after its
 * timeout, and once the receiver is destroyed its queued values are released and further sends
 * fail.
 */
#include "app/engine/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace quorvane::engine {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversEveryValueOfManySendersOnce) {
  auto [sender, receiver] = make_channel<int>();
  constexpr int senders = 4;
  constexpr int each = 500;
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s) {
    // Each thread holds its own copy of the sender, all feeding one receiver.
    threads.emplace_back([tx = sender, s] {
      for (int i = 0; i < each; ++i) EXPECT_TRUE(tx.send(s * each + i));
    });
  }
  std::set<int> seen;
  std::vector<int> last(senders, -1);
  // Each value is s * each + i, so v / each names its sender and v % each its index: 1203 is
  // sender 2's value 203.
  while (seen.size() < senders * each) {
    // The timeout turns a lost value into a failure instead of a hang.
    const auto v = receiver.recv_for(5s);
    ASSERT_TRUE(v.has_value()) << "a value went missing";
    EXPECT_TRUE(seen.insert(*v).second) << *v << " arrived twice";
    // each sender's values arrive in the order it sent them
    EXPECT_GT(*v % each, last[*v / each]);
    last[*v / each] = *v % each;
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(receiver.try_recv().has_value());
}

TEST(Channel, TryRecvNeverWaitsAndRecvForTimesOut) {
  // A move-only type checks that values are passed through without copying.
  auto [sender, receiver] = make_channel<std::unique_ptr<int>>();
  EXPECT_FALSE(receiver.try_recv().has_value());
  EXPECT_FALSE(receiver.recv_for(1ms).has_value());
  ASSERT_TRUE(sender.send(std::make_unique<int>(7)));
  const auto v = receiver.try_recv();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(**v, 7);
}

TEST(Channel, SendsAfterTheReceiverIsGoneAreDropped) {
  auto value = std::make_shared<int>(1);
  std::optional<Sender<std::shared_ptr<int>>> sender;
  {
    auto [tx, rx] = make_channel<std::shared_ptr<int>>();
    sender = tx;
    ASSERT_TRUE(sender->send(value));  // queued, then dropped with the receiver
  }
  // A count of 1 means destroying the receiver also destroyed the queued copy.
  EXPECT_EQ(value.use_count(), 1) << "the receiver's queue was not released";
  EXPECT_FALSE(sender->send(value));
  EXPECT_EQ(value.use_count(), 1);
}

}  // namespace
}  // namespace quorvane::engine
