#include "app/io/process.h"
#include "app/tests/running.h"
#include "app/tests/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::process {
namespace {

namespace fs = std::filesystem;
using test::ends_soon;
using test::running;

class ProcessTest : public ::testing::Test {
 protected:
  // A small script standing in for a program; the program under test runs it directly.
  fs::path script(const std::string& name, const std::string& body, fs::perms perms = fs::perms::owner_all) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, perms);
    return p;
  }

  const test::TempDir temp_{"process"};
  const fs::path dir_ = temp_.path();
};

// True when `pid` is neither running nor waiting to be reaped by this process.
bool gone(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST_F(ProcessTest, RunCapturesBothStreamsAndTheExitStatus) {
  const auto out = run(script("tool", "echo out; echo err >&2; exit 3"), {});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->out, "out\n");
  EXPECT_EQ(out->err, "err\n");
  ASSERT_TRUE(WIFEXITED(out->status));
  EXPECT_EQ(WEXITSTATUS(out->status), 3);
}

TEST_F(ProcessTest, ArgumentsArriveVerbatimWithoutAShell) {
  const std::vector<std::string> args = {"a b", "$HOME", ";echo hi", "*", "-v", "", "it's"};
  const auto out = run(script("tool", "for a in \"$@\"; do printf '[%s]' \"$a\"; done"), args);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->out, "[a b][$HOME][;echo hi][*][-v][][it's]");
}

TEST_F(ProcessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far beyond a pipe's buffer on each stream, written stderr first.
  const auto out = run(script("tool", "head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero"), {});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->out.size(), 300000u);
  EXPECT_EQ(out->err.size(), 300000u);
}

TEST_F(ProcessTest, StandardInputIsEmpty) {
  const auto out = run(script("tool", "wc -c"), {});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->out.substr(out->out.find_first_not_of(' ')), "0\n");
}

TEST_F(ProcessTest, StartFailuresGiveTheSystemText) {
  const auto missing = run(dir_ / "none", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  const auto not_executable = run(script("plain", "exit 0", fs::perms::owner_read | fs::perms::owner_write), {});
  ASSERT_FALSE(not_executable.ok());
  EXPECT_EQ(not_executable.error(), "Permission denied");
}

TEST_F(ProcessTest, StopKillsOnceAndLeavesNoZombie) {
  auto child = Child::spawn(script("sleeper", "exec sleep 30"), {}, Streams{true, true, false});
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t pid = child->pid();
  EXPECT_FALSE(child->reaped());
  child->stop();
  ASSERT_TRUE(child->reaped());
  const int status = *child->status();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(child->in().valid());
  EXPECT_TRUE(gone(pid));
  child->stop();  // a second stop neither signals a reused id nor waits again
  EXPECT_EQ(child->status(), status);
}

TEST_F(ProcessTest, DroppingAChildEndsIt) {
  pid_t pid = -1;
  {
    auto child = Child::spawn(script("sleeper", "exec sleep 30"), {}, Streams{});
    ASSERT_TRUE(child.ok()) << child.error();
    pid = child->pid();
    Child moved = std::move(*child);  // the moved-from handle must not reap or kill anything
  }
  EXPECT_TRUE(gone(pid));
}

TEST_F(ProcessTest, ChildrenGetSigpipeBackWhileTheProgramIgnoresIt) {
  ignore_sigpipe();
  // The program: writing to a pipe whose reader is gone fails instead of ending it.
  auto quick = Child::spawn(script("quick", "exit 0"), {}, Streams{true, false, false});
  ASSERT_TRUE(quick.ok()) << quick.error();
  quick->wait();
  const char byte = 'x';
  errno = 0;
  EXPECT_EQ(::write(quick->in().get(), &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  // A child: the default action ends it when its reader goes away.
  auto writer = Child::spawn(script("writer", "exec yes"), {}, Streams{false, true, false});
  ASSERT_TRUE(writer.ok()) << writer.error();
  char buf[16];
  ASSERT_TRUE(read_exact(writer->out().get(), reinterpret_cast<std::uint8_t*>(buf), sizeof buf));
  writer->out().reset();
  const int status = writer->wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
}

TEST_F(ProcessTest, ChildrenEndWithTheProgramThatStartedThem) {
  // A stand-in for the program: a forked copy of this test that starts a child, says
  // its id, and is then killed as a user or the system would kill the program.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const fs::path sleeper = script("sleeper", "exec sleep 30");
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    auto child = Child::spawn(sleeper, {}, Streams{});
    const pid_t pid = child.ok() ? child->pid() : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t sleeping = -1;
  ASSERT_EQ(::read(report[0], &sleeping, sizeof sleeping), static_cast<ssize_t>(sizeof sleeping));
  ::close(report[0]);
  ASSERT_GT(sleeping, 0);
  EXPECT_TRUE(running(sleeping));
  ::kill(program, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(ends_soon(sleeping)) << "the child outlived its program";
}

TEST_F(ProcessTest, AChildEndsWithTheThreadThatStartedIt) {
  // Why a job starts its children on the thread that waits for them.
  std::optional<Child> held;
  std::thread([&] {
    auto child = Child::spawn(script("sleeper", "exec sleep 30"), {}, Streams{});
    if (child.ok()) held.emplace(std::move(*child));
  }).join();
  ASSERT_TRUE(held);
  const int status = held->wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(ProcessTest, StandardErrorCanGoToADescriptorOfTheCaller) {
  // A file in memory: what a child writes there never fills a pipe nobody reads.
  Fd memory(::memfd_create("errors", MFD_CLOEXEC));
  ASSERT_TRUE(memory.valid());
  auto child = Child::spawn(script("tool", "echo out; echo broken >&2; exit 2"), {},
                            Streams{false, true, false, memory.get()});
  ASSERT_TRUE(child.ok()) << child.error();
  std::uint8_t out[4];
  ASSERT_TRUE(read_exact(child->out().get(), out, 4));
  EXPECT_EQ(std::string(out, out + 4), "out\n");
  const int status = child->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  char err[64] = {};
  EXPECT_EQ(::pread(memory.get(), err, sizeof err, 0), 7);
  EXPECT_STREQ(err, "broken\n");
}

TEST_F(ProcessTest, AChildGetsNoDescriptorOfTheProgramButItsStandardStreams) {
  // One opened without close-on-exec, as a library or another thread may open it.
  const Fd file(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(file.valid());
  const Fd leaky(::fcntl(file.get(), F_DUPFD, 100));
  ASSERT_GE(leaky.get(), 100);
  const auto listed = run("/bin/ls", std::vector<std::string>{"/proc/self/fd"});
  ASSERT_TRUE(listed) << listed.error();
  // ls's own: its streams and the folder it reads.
  EXPECT_EQ(listed->out, "0\n1\n2\n3\n");
}

TEST_F(ProcessTest, TryWaitReapsOnlyAnEndedChild) {
  auto child = Child::spawn(script("waiter", "read line; exit 4"), {}, Streams{true, false, false});
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_FALSE(child->try_wait());
  EXPECT_FALSE(child->reaped());
  child->in().reset();  // the end of its input ends it
  std::optional<int> status;
  for (int i = 0; i < 500 && !status; ++i) {
    status = child->try_wait();
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 4);
  EXPECT_TRUE(child->reaped());
  EXPECT_EQ(child->try_wait(), status);
}

TEST_F(ProcessTest, RunStopsWhenAskedFromAnotherThread) {
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  const auto out = run(script("tool", "echo started; exec sleep 30"), {}, &stop);
  const auto took = std::chrono::steady_clock::now() - t0;
  asker.join();
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(WIFSIGNALED(out->status) && WTERMSIG(out->status) == SIGKILL) << out->status;
  EXPECT_EQ(out->out, "started\n");
  EXPECT_LT(took, std::chrono::seconds(10));
  // Not asked, it runs to the end as without a flag.
  stop = false;
  const auto whole = run(script("quick", "echo done"), {}, &stop);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->out, "done\n");
}

TEST_F(ProcessTest, ReadExactNeedsEveryByte) {
  auto child = Child::spawn(script("five", "printf 12345"), {}, Streams{false, true, false});
  ASSERT_TRUE(child.ok()) << child.error();
  std::uint8_t buf[4];
  ASSERT_TRUE(read_exact(child->out().get(), buf, 4));
  EXPECT_EQ(std::string(buf, buf + 4), "1234");
  EXPECT_FALSE(read_exact(child->out().get(), buf, 4));  // one byte, then the end
  EXPECT_TRUE(read_exact(child->out().get(), buf, 0));
}

}  // namespace
}  // namespace quorvane::process
