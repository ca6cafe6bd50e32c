#pragma once
// A named pipe that nobody writes into, for a test to check that a reader never waits
// for a writer. Should a reader be stuck opening or reading it, the pipe gives up
// after `patience`: it opens and closes its writing end, which lets the reader go on
// to an empty read, and says so (`released`). A faulty reader then fails its test late
// instead of holding it for good.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace quorvane::test {

class NamedPipe {
 public:
  explicit NamedPipe(std::filesystem::path path, std::chrono::seconds patience = std::chrono::seconds(10))
      : path_(std::move(path)), made_(::mkfifo(path_.c_str(), 0600) == 0), watch_([this, patience] {
          const auto deadline = std::chrono::steady_clock::now() + patience;
          while (!stop_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          // A writer opens at once only when a reader holds the pipe open.
          while (!stop_) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
              released_ = true;
              ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~NamedPipe() {
    stop_ = true;
    watch_.join();
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool made() const { return made_; }
  // Whether a reader was found waiting for a writer, and let go.
  bool released() const { return released_; }

 private:
  std::filesystem::path path_;
  bool made_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> released_{false};
  std::thread watch_;
};

}  // namespace quorvane::test
