// The program as a user starts it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/io/process.h"
#include "app/tests/temp_dir.h"

namespace quorvane {
namespace {

// Everything the child writes on the descriptor, until it closes it.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// A local X display that takes connections and never answers, as a stopped server or
// a forwarded display whose far end died: a listener on the display's socket in the
// abstract namespace, where X clients look first, that never reads.
class SilentDisplay {
 public:
  explicit SilentDisplay(int number) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    // A leading NUL names the socket in the abstract namespace: nothing on disk.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ok_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), size) == 0 && ::listen(fd_, 16) == 0;
  }
  ~SilentDisplay() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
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
  struct Case {
    const char* display;  // none: unset
    const char* why;
  };
  // No server listens on a display numbered this high; on the next one a listener
  // takes the connection and never answers, as a stopped server does.
  const SilentDisplay silent(31998);
  ASSERT_TRUE(silent.ok()) << "no listener for display :31998";
  const Case cases[] = {{nullptr, "DISPLAY is not set"},
                        {"", "DISPLAY is not set"},
                        {":31999", "cannot open the X display :31999"},
                        {":31998", "the X display :31998 does not answer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display == nullptr ? "unset" : c.display);
    if (c.display == nullptr) {
      ::unsetenv("DISPLAY");
    } else {
      ::setenv("DISPLAY", c.display, 1);
    }
    const std::vector<std::string> args = {"--size=1600x1000"};
    auto child = process::Child::spawn(QUORVANE_EXE, args, process::Streams{false, false, true});
    ASSERT_TRUE(child.ok()) << child.error();
    const std::string err = read_all(child->err().get());
    const int status = child->wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "No X display could be opened. Quorvane needs an X11 display (XWayland in a Wayland session).\n\n" +
                       std::string(c.why) + "\n");
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace quorvane
