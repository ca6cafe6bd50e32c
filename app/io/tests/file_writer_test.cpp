#include "app/io/file_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::files {
namespace {

using namespace std::chrono_literals;

// The writes that ran, in order, from any thread.
struct Ran {
  std::mutex m;
  std::vector<std::string> names;
  std::vector<std::thread::id> threads;
  std::size_t count() {
    const std::lock_guard lock(m);
    return names.size();
  }
  std::function<void()> write(std::string name) {
    return [this, name] {
      const std::lock_guard lock(m);
      names.push_back(name);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

// A write that holds the writer until released: the disk at its slowest. It gives up
// after a minute, so that a caller that waited for it (the fault) fails the test
// instead of hanging it.
struct Stall {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  std::future<void> started = entered.get_future();
  bool gave_up = false;
  std::function<void()> write() {
    return [this] {
      entered.set_value();
      gave_up = released.wait_for(60s) != std::future_status::ready;
    };
  }
};

// A writer held inside a write of its own from the start.
class HeldWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    writer.queue("slow.json", stall.write());
    stall.started.wait();
  }
  Ran ran;
  Stall stall;
  FileWriter writer;
};

TEST_F(HeldWriter, QueuingNeverWaitsForAWriteAndFinishWaitsForEveryOne) {
  writer.queue("settings.json", ran.write("settings.json"));
  EXPECT_EQ(ran.count(), 0u);
  stall.release.set_value();
  writer.finish();
  EXPECT_FALSE(stall.gave_up);
  EXPECT_EQ(ran.names, std::vector<std::string>{"settings.json"});
  ASSERT_EQ(ran.threads.size(), 1u);
  EXPECT_NE(ran.threads.front(), std::this_thread::get_id());
}

TEST_F(HeldWriter, ANewerWriteOfAFileTakesThePlaceOfOneStillWaiting) {
  writer.queue("b.json", ran.write("b first"));
  writer.queue("c.json", ran.write("c"));
  writer.queue("b.json", ran.write("b second"));
  stall.release.set_value();
  writer.finish();
  // in the place of the write it replaced; the older content is never written
  EXPECT_EQ(ran.names, (std::vector<std::string>{"b second", "c"}));
  // a file whose write already ran is written again
  writer.queue("c.json", ran.write("c again"));
  writer.finish();
  EXPECT_EQ(ran.names.back(), "c again");
}

TEST(FileWriter, DroppingTheWriterRunsTheWritesStillQueued) {
  Ran ran;
  {
    FileWriter writer;
    for (const char* name : {"a.json", "b.json", "c.json"}) writer.queue(name, ran.write(name));
  }
  EXPECT_EQ(ran.names, (std::vector<std::string>{"a.json", "b.json", "c.json"}));
}

}  // namespace
}  // namespace quorvane::files
