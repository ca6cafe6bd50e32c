// The program as a user starts it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(WindowPath, WithoutADisplaySaysSoAndEndsWithStatus1) {
  const test::TempDir temp("main");
  const std::filesystem::path& home = temp.path();
  // The child inherits this environment: no display, English, and a user folder that
  // is not the real one.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("LC_ALL");
  ::setenv("LANG", "en_GB.UTF-8", 1);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  const std::vector<std::string> args = {"--size=1600x1000"};
  auto child = process::Child::spawn(QUORVANE_EXE, args, process::Streams{false, false, true});
  ASSERT_TRUE(child.ok()) << child.error();
  const std::string err = read_all(child->err().get());
  const int status = child->wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The toolkit may warn first about the missing locale.
  const std::string message = "No compatible GPU was found (OpenGL 4.5). Update the graphics driver.\n\n";
  const std::size_t at = err.find(message);
  ASSERT_NE(at, std::string::npos) << err;
  // The window's own error follows, on a line of its own.
  const std::string rest = err.substr(at + message.size());
  EXPECT_FALSE(rest.empty() || rest.front() == '\n') << err;
  EXPECT_TRUE(rest.ends_with("\n")) << err;
}

}  // namespace
}  // namespace quorvane
