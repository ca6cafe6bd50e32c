// The program as a user starts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/io/process.h"
#include "app/tests/temp_dir.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// How long each start is given to end: five times the display's patience, so that a
// busy machine passes and a program that waits for ever fails.
constexpr std::chrono::seconds patience{20};

// What a child wrote on its error stream, and its wait status.
struct Ended {
  std::string err;
  int status = 0;
};

// Reads the child's error stream to its end and reaps the child, both by `deadline`. A
// child not done by then is killed; the error says what it had not done and what it
// had written.
quorvane_core::Result<Ended> finish(process::Child& child, std::chrono::steady_clock::time_point deadline) {
  const auto left_ms = [deadline] {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<milliseconds::rep>(left.count(), 0));
  };
  const auto killed = [&child](const std::string& what, const std::string& err) {
    child.kill();
    child.wait();
    return quorvane_core::fail(what + " (it was killed; it had written \"" + err + "\")");
  };
  Ended ended;
  pollfd p{child.err().get(), POLLIN, 0};
  char buf[4096];
  while (p.fd >= 0) {
    const int ready = ::poll(&p, 1, left_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return killed("did not close its error stream", ended.err);
    const ssize_t n = ready > 0 ? ::read(p.fd, buf, sizeof buf) : -1;
    if (n > 0) {
      ended.err.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      p.fd = -1;
    }
  }
  std::optional<int> status;
  while (!(status = child.try_wait())) {
    if (left_ms() == 0) return killed("closed its error stream but did not exit", ended.err);
    std::this_thread::sleep_for(10ms);
  }
  ended.status = *status;
  return ended;
}

// A display number held for the test's run, so that runs at once, and X servers that
// start meanwhile, take others: its lock file, as an X server takes it, and the name of
// its socket in the abstract namespace, where X clients look first. A silent display
// listens there and never reads, as a stopped server or a forwarded display whose far
// end died; a refusing one only holds the name, and connections to it are refused.
class HeldDisplay {
 public:
  enum class Kind { Refusing, Silent };
  static constexpr int first = 31900;
  static constexpr int last = 31999;

  // Holds the first number from `first` to `last` that no socket on disk, no lock file
  // and no listener claims.
  explicit HeldDisplay(Kind kind) {
    for (int n = first; n <= last && number_ < 0; ++n) hold(n, kind);
  }
  ~HeldDisplay() {
    if (fd_ >= 0) ::close(fd_);
    if (number_ >= 0) ::unlink(lock_file(number_).c_str());
  }
  HeldDisplay(const HeldDisplay&) = delete;
  HeldDisplay& operator=(const HeldDisplay&) = delete;

  bool ok() const { return number_ >= 0; }
  // ":N", for DISPLAY.
  std::string name() const { return ":" + std::to_string(number_); }

 private:
  static std::string socket_path(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }
  static std::string lock_file(int n) { return "/tmp/.X" + std::to_string(n) + "-lock"; }

  void hold(int n, Kind kind) {
    const std::string path = socket_path(n);
    if (::access(path.c_str(), F_OK) == 0) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A leading NUL names the socket in the abstract namespace: nothing on disk.
    std::memcpy(addr.sun_path + 1, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), size) == 0 &&
                       (kind == Kind::Refusing || ::listen(fd, 16) == 0);
    const int lock = bound ? ::open(lock_file(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444) : -1;
    if (lock < 0) {
      ::close(fd);
      return;
    }
    // the holder's pid, as X servers write it, for whoever finds the lock left behind
    const std::string pid = std::to_string(::getpid());
    const std::string text = std::string(10 - std::min<std::size_t>(pid.size(), 10), ' ') + pid + "\n";
    const bool written = ::write(lock, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(lock);
    if (!written) {
      ::unlink(lock_file(n).c_str());
      ::close(fd);
      return;
    }
    fd_ = fd;
    number_ = n;
  }

  int number_ = -1;
  int fd_ = -1;
};

// Started where no X display answers, the program says so first, then why, and ends
// with status 1 before it looks for a GPU; a display that takes the connection and
// never answers is given up after a few seconds.
TEST(WindowPath, WithoutADisplaySaysSoFirstAndEndsWithStatus1) {
  const test::TempDir temp("main");
  const std::filesystem::path& home = temp.path();
  // The child inherits this environment: English, a Wayland session's variable (which
  // gives no X display), and a user folder that is not the real one.
  ::setenv("WAYLAND_DISPLAY", "wayland-quorvane-test", 1);
  ::unsetenv("LC_ALL");
  ::setenv("LANG", "en_GB.UTF-8", 1);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  const HeldDisplay refusing(HeldDisplay::Kind::Refusing);
  const HeldDisplay silent(HeldDisplay::Kind::Silent);
  ASSERT_TRUE(refusing.ok() && silent.ok())
      << "no two free display numbers from :" << HeldDisplay::first << " to :" << HeldDisplay::last;
  struct Case {
    std::optional<std::string> display;  // none: unset
    std::string why;
    const char* after;  // what the program met, for a failure to tell
  };
  const Case cases[] = {
      {std::nullopt, "DISPLAY is not set", "without DISPLAY"},
      {"", "DISPLAY is not set", "with an empty DISPLAY"},
      {refusing.name(), "cannot open the X display " + refusing.name(), "after the display refused it"},
      {silent.name(), "the X display " + silent.name() + " does not answer", "after the display stayed silent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display ? c.display->c_str() : "unset");
    if (c.display) {
      ::setenv("DISPLAY", c.display->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
    const std::vector<std::string> args = {"--size=1600x1000"};
    auto child = process::Child::spawn(QUORVANE_EXE, args, process::Streams{false, false, true});
    ASSERT_TRUE(child.ok()) << child.error();
    const auto ended = finish(*child, std::chrono::steady_clock::now() + patience);
    ASSERT_TRUE(ended.ok()) << "the program did not end within " << patience.count() << " s " << c.after << ": it "
                            << ended.error();
    ASSERT_TRUE(WIFEXITED(ended->status));
    EXPECT_EQ(WEXITSTATUS(ended->status), 1);
    EXPECT_EQ(ended->err,
              "No X display could be opened. Quorvane needs an X11 display (XWayland in a Wayland session).\n\n" +
                  c.why + "\n");
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace quorvane
