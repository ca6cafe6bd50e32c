#pragma once
// Another program holding a lease on a file and never letting go, as a file server or a
// sync client that hangs does: a child process takes a write lease (a read lease is
// broken only by opens for writing; a write lease by every open) and keeps the
// lease-break signal blocked, so the kernel makes every open of the file wait up to its
// whole lease-break time (45 s by default). The holder says when the kernel asked it to
// let go (`break_begun`), and lets go when told (`let_go`), when the test ends, or after
// `patience`: a faulty reader that waits for the kernel then fails its test in time
// instead of holding it 45 s. Taking a lease needs the file to be the process's own, or
// CAP_LEASE.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

namespace quorvane::test {

class LeaseHolder {
 public:
  explicit LeaseHolder(const std::filesystem::path& file, std::chrono::seconds patience = std::chrono::seconds(15)) {
    int said[2];
    int word[2];
    if (::pipe2(said, O_CLOEXEC) != 0) return;
    if (::pipe2(word, O_CLOEXEC) != 0) {
      ::close(said[0]);
      ::close(said[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(said[0]);
      ::close(word[1]);
      ::alarm(static_cast<unsigned>(patience.count() * 3));  // should all else fail
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);  // the lease-break signal: never acted upon
      sigprocmask(SIG_BLOCK, &io, nullptr);
      const int fd = ::open(file.c_str(), O_RDWR);
      const bool leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
      (void)!::write(said[1], leased ? "y" : "n", 1);
      if (!leased) ::_exit(2);
      const timespec wait{static_cast<time_t>(patience.count()), 0};
      if (::sigtimedwait(&io, nullptr, &wait) == SIGIO) (void)!::write(said[1], "b", 1);
      pollfd told{word[0], POLLIN, 0};
      (void)::poll(&told, 1, static_cast<int>(patience.count() * 1000));
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::_exit(0);
    }
    ::close(said[1]);
    ::close(word[0]);
    said_ = said[0];
    word_ = word[1];
    if (pid_ < 0) return;
    char answer = 0;
    leased_ = read_byte(said_, patience, answer) && answer == 'y';
  }
  ~LeaseHolder() {
    let_go();
    if (said_ >= 0) ::close(said_);
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // Whether the lease was taken: false where the file system takes none.
  bool leased() const { return leased_; }
  // Whether, within `deadline`, the kernel asked the holder to let go: an open of the
  // file is under way.
  bool break_begun(std::chrono::seconds deadline) {
    char answer = 0;
    return leased_ && read_byte(said_, deadline, answer) && answer == 'b';
  }
  // The holder lets go of its lease and ends.
  void let_go() {
    if (word_ >= 0) ::close(word_);
    word_ = -1;
  }

 private:
  static bool read_byte(int fd, std::chrono::seconds deadline, char& out) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(deadline.count() * 1000)) != 1) return false;
    return ::read(fd, &out, 1) == 1;
  }

  pid_t pid_ = -1;
  int said_ = -1;
  int word_ = -1;
  bool leased_ = false;
};

}  // namespace quorvane::test
