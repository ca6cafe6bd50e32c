#include "app/io/file_writer.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/tests/blocking.h"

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
  std::atomic<bool> done{false};
  bool gave_up = false;
  std::thread::id thread;
  std::function<void()> write() {
    return [this] {
      thread = std::this_thread::get_id();
      entered.set_value();
      gave_up = released.wait_for(60s) != std::future_status::ready;
      done = true;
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
  Stall last;
  writer.queue("settings.json", last.write());
  EXPECT_EQ(last.started.wait_for(0s), std::future_status::timeout);
  stall.release.set_value();
  // The last write runs and nothing is left queued: `finish` must wait for that write,
  // which the test lets end only once it saw `finish` wait.
  last.started.wait();
  std::atomic<bool> found_done{false};
  test::BlockingCall finishing([&] {
    writer.finish();
    found_done = last.done.load();
  });
  EXPECT_TRUE(finishing.waits()) << "finish returned while the last write ran";
  EXPECT_FALSE(last.done);
  last.release.set_value();
  finishing.join();
  EXPECT_TRUE(found_done.load()) << "finish returned before the last write had ended";
  EXPECT_FALSE(stall.gave_up);
  EXPECT_FALSE(last.gave_up);
  EXPECT_NE(last.thread, std::this_thread::get_id());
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

// A write that runs out of memory, where it does not guard itself, is given up alone:
// the writer goes on with the next, and the program with it.
TEST(FileWriter, AWriteThatRunsOutOfMemoryIsGivenUpAlone) {
  Ran ran;
  FileWriter writer;
  writer.queue("a.json", [] { throw std::bad_alloc(); });
  writer.queue("b.json", [] { (void)std::vector<int>().reserve(std::vector<int>().max_size() + 1); });
  writer.queue("c.json", ran.write("c"));
  writer.finish();
  EXPECT_EQ(ran.names, std::vector<std::string>{"c"});
}

// While one lives no thread can start, as on a system out of threads or memory: every
// new thread's stack is larger than the address space.
class NoThreads {
 public:
  NoThreads() {
    ::pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    ok_ = ::pthread_attr_setstacksize(&huge, std::size_t{1} << 60) == 0 && ::pthread_setattr_default_np(&huge) == 0;
    ::pthread_attr_destroy(&huge);
  }
  ~NoThreads() {
    ::pthread_setattr_default_np(&saved_);
    ::pthread_attr_destroy(&saved_);
  }
  NoThreads(const NoThreads&) = delete;
  NoThreads& operator=(const NoThreads&) = delete;

  // Whether a thread started now fails.
  bool hold() const {
    if (!ok_) return false;
    try {
      std::thread([] {}).join();
      return false;
    } catch (const std::system_error&) {
      return true;
    }
  }

 private:
  pthread_attr_t saved_;
  bool ok_ = false;
};

TEST(FileWriter, WithoutAThreadEveryWriteRunsAtOnceOnTheCallersThread) {
  const NoThreads no_threads;
  ASSERT_TRUE(no_threads.hold());
  Ran ran;
  FileWriter writer;
  writer.queue("a.json", ran.write("a first"));
  ASSERT_EQ(ran.names, std::vector<std::string>{"a first"});
  // nothing waits, so nothing is replaced: each write of a file runs
  writer.queue("b.json", ran.write("b"));
  writer.queue("a.json", ran.write("a second"));
  ASSERT_EQ(ran.names, (std::vector<std::string>{"a first", "b", "a second"}));
  writer.finish();
  for (const std::thread::id thread : ran.threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace quorvane::files
