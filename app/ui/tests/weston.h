#pragma once
// A Wayland display served beside the tests' X server, as a Wayland session has one:
// weston's headless back-end, in a runtime folder of its own, started from an argument
// list and stopped with the object. Programs that see WAYLAND_DISPLAY then find a
// compositor that answers, not a socket nobody serves (where GTK would fall back to X
// and prove nothing).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/temp_dir.h"

extern char** environ;

namespace quorvane::ui {

class Weston {
 public:
  // Starts it and waits (at most 20 s) until its socket takes connections.
  Weston() {
    if (runtime_.path().empty()) return;
    std::vector<std::string> args = {"weston", "--backend=headless-backend.so", "--socket=" + socket_,
                                     "--idle-time=0", "--no-config"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its own environment: the runtime folder it serves in, and no display to nest in.
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_.path().string()};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view v(*e);
      if (!v.starts_with("XDG_RUNTIME_DIR=") && !v.starts_with("WAYLAND_DISPLAY=") && !v.starts_with("DISPLAY="))
        env.emplace_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, "weston", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready_ && std::chrono::steady_clock::now() < deadline) {
      ready_ = answers();
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Weston() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  bool ok() const { return ready_; }
  // For XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
  std::string runtime_dir() const { return runtime_.path().string(); }
  const std::string& socket() const { return socket_; }

 private:
  // Whether the socket takes a connection.
  bool answers() const {
    const std::string path = runtime_dir() + "/" + socket_;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  test::TempDir runtime_{"wayland"};  // mkdtemp makes it 0700, as a runtime folder must be
  std::string socket_ = "wayland-quorvane";
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace quorvane::ui
