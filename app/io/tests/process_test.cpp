#include "app/io/process.h"
#include "app/tests/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvane::process {
namespace {

namespace fs = std::filesystem;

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
