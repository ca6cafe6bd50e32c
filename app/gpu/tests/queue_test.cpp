/*
 * Tests how CommandQueue orders what it hands out: interface commands go ahead of worker commands
 * unless they use a texture that an earlier queued worker command uses, worker commands keep their
 * push order, and a wait for everything waits only for earlier worker commands. `run_order` pushes
 * one scenario against four shared TextureUses records, then drains the queue with `try_pop`, so
 * the letters show the order in which the commands ran. The other tests cover a worker command
 * that has already run, stopping the queue, waking a thread blocked in `wait_pop`, and telling
 * threads apart once `set_threads` has named them.
 */
#include "app/gpu/queue.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::gpu {
namespace {

// One command of a scenario: who queues it, the textures it uses (indices into four
// textures; -1 for a missing one) and the letter it writes when it runs.
struct Push {
  Origin origin;
  std::vector<int> textures;
  char label;
  // Set for a command that waits for everything queued before it; the last two table cases use it.
  bool after_everything = false;
};

constexpr Origin I = Origin::Interface;
constexpr Origin W = Origin::Worker;

// Queues every push, then runs what the queue hands out until it is empty: the
// letters in the order the commands ran.
std::string run_order(const std::vector<Push>& pushes) {
  CommandQueue q;
  // Made anew for each scenario, so no texture use carries over from one case to the next.
  std::array<TextureUses, 4> textures;
  std::string order;
  for (const Push& p : pushes) {
    std::vector<TextureUses*> uses;
    // A texture index of -1 becomes a null pointer, for the case where missing textures hold
    // nothing back.
    for (int t : p.textures) uses.push_back(t < 0 ? nullptr : &textures[static_cast<std::size_t>(t)]);
    // The queue is never stopped here, so every push should succeed; the label is captured by
    // value, so each job appends its own letter.
    EXPECT_TRUE(q.push(p.origin, uses, [&order, c = p.label] { order += c; }, p.after_everything));
  }
  while (auto job = q.try_pop()) (*job)();
  return order;
}

TEST(CommandQueue, InterfaceCommandsGoFirstUnlessTheyWaitOnAWorkersUseOfTheirTexture) {
  struct Case {
    const char* name;
    std::vector<Push> pushes;
    std::string order;
  };
  // For example, in the second case i uses textures 3 and 1; x, a worker command on texture 1,
  // came first, so i waits for x and for w ahead of it, while y, pushed later, runs after i:
  // "wxiy".
  const Case cases[] = {
      {"ahead of worker commands on other textures", {{W, {0}, 'w'}, {W, {1}, 'x'}, {I, {2}, 'i'}}, "iwx"},
      {"after the worker command on its texture and those before it",
       {{W, {0}, 'w'}, {W, {1}, 'x'}, {W, {2}, 'y'}, {I, {3, 1}, 'i'}},
       "wxiy"},
      {"a chain through textures only the interface uses runs ahead whole",
       {{W, {0}, 'w'}, {I, {1, 2}, 'i'}, {I, {2, 3}, 'j'}},
       "ijw"},
      {"a link of a chain that needs a worker's texture waits there",
       {{W, {0}, 'w'}, {I, {1}, 'i'}, {I, {1, 0}, 'j'}, {W, {2}, 'x'}},
       "iwjx"},
      {"a later worker use does not hold back an earlier interface command",
       {{W, {1}, 'v'}, {I, {0}, 'i'}, {W, {0}, 'w'}},
       "ivw"},
      {"worker commands keep their order, whatever their textures",
       {{W, {0}, 'w'}, {W, {1}, 'x'}, {W, {0}, 'y'}},
       "wxy"},
      {"interface commands keep their order behind one that waits",
       {{W, {0}, 'w'}, {W, {1}, 'x'}, {I, {1}, 'i'}, {I, {2}, 'j'}},
       "wxij"},
      {"missing textures hold nothing back", {{W, {0}, 'w'}, {I, {-1, 1, -1}, 'i'}}, "iw"},
      {"waiting for everything waits for earlier worker commands only",
       {{W, {0}, 'w'}, {I, {}, 'f', true}, {W, {1}, 'x'}},
       "wfx"},
      {"a worker's wait for everything keeps its place among workers",
       {{W, {0}, 'w'}, {W, {}, 'f', true}, {I, {2}, 'i'}},
       "iwf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_order(c.pushes), c.order);
  }
}

TEST(CommandQueue, AWorkerCommandThatHasRunHoldsNothingBack) {
  CommandQueue q;
  TextureUses t;
  TextureUses other;
  TextureUses* const uses_t[] = {&t};
  TextureUses* const uses_other[] = {&other};
  std::string order;
  ASSERT_TRUE(q.push(W, uses_t, [&] { order += 'w'; }));
  (*q.try_pop())();
  ASSERT_TRUE(q.push(W, uses_other, [&] { order += 'x'; }));
  ASSERT_TRUE(q.push(I, uses_t, [&] { order += 'i'; }));
  while (auto job = q.try_pop()) (*job)();
  EXPECT_EQ(order, "wix");
}

TEST(CommandQueue, StoppingRefusesNewCommandsAndHandsOutTheQueuedOnes) {
  CommandQueue q;
  std::string order;
  // Neither command uses a texture, so after the stop the interface command is still handed out
  // first: "iw".
  ASSERT_TRUE(q.push(W, {}, [&] { order += 'w'; }));
  ASSERT_TRUE(q.push(I, {}, [&] { order += 'i'; }));
  q.stop();
  // A push after `stop` returns false and is not queued, so 'x' never appears in the order.
  EXPECT_FALSE(q.push(I, {}, [&] { order += 'x'; }));
  while (auto job = q.wait_pop()) (*job)();
  EXPECT_EQ(order, "iw");
  // Once the queue is stopped and drained, `wait_pop` returns empty instead of blocking.
  EXPECT_FALSE(q.wait_pop().has_value());
}

TEST(CommandQueue, AWaitingThreadWakesForACommandAndForTheStop) {
  CommandQueue q;
  std::promise<bool> ran;
  std::thread runner([&] {
    auto job = q.wait_pop();
    // The promise tells the main thread that the first wait ended with a job before `stop` is
    // called, so the stop cannot be what woke it.
    ran.set_value(job.has_value());
    if (job) (*job)();
    // the stop below ends the second wait with nothing
    EXPECT_FALSE(q.wait_pop().has_value());
  });
  bool done = false;
  ASSERT_TRUE(q.push(W, {}, [&] { done = true; }));
  EXPECT_TRUE(ran.get_future().get());
  q.stop();
  runner.join();
  EXPECT_TRUE(done);
}

TEST(CommandQueue, TellsTheInterfaceThreadFromWorkersAndTheGpuThread) {
  CommandQueue q;
  std::promise<void> named;
  // The GPU thread waits on the future until `set_threads` has named it, so its checks run after
  // the names are set.
  std::thread gpu_thread([&q, f = named.get_future()] {
    f.wait();
    EXPECT_TRUE(q.on_gpu_thread());
    // Like the unnamed worker below, the GPU thread is expected to report Worker: only the named
    // interface thread reports Interface.
    EXPECT_EQ(q.caller_origin(), Origin::Worker);
  });
  q.set_threads(std::this_thread::get_id(), gpu_thread.get_id());
  named.set_value();
  EXPECT_EQ(q.caller_origin(), Origin::Interface);
  EXPECT_FALSE(q.on_gpu_thread());
  std::thread worker([&] {
    EXPECT_EQ(q.caller_origin(), Origin::Worker);
    EXPECT_FALSE(q.on_gpu_thread());
  });
  worker.join();
  gpu_thread.join();
}

}  // namespace
}  // namespace quorvane::gpu
