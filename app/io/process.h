#pragma once
// Child processes: a program started with an argument list (never through a
// shell), its standard streams as pipes or connected to nothing, and its end.
// Pipes are opened close-on-exec, so no child inherits another's ends. A child
// is killed when the thread that started it ends, and so when the program ends,
// however it ends: start children on a thread that outlives them.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"

namespace quorvane::process {

// An owned file descriptor; closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Which standard streams of a child are pipes to this process; the others are
// connected to /dev/null, except a standard error sent to `err_to`.
struct Streams {
  bool in = false;
  bool out = false;
  bool err = false;
  int err_to = -1;  // without `err`: a descriptor (not taken over) that receives the child's errors
  // A descriptor (not taken over) the child gets as its descriptor 3, the one it has
  // besides its standard streams: a folder or a file held open, which it reaches as
  // `fd3_name` whatever that path names meanwhile. -1: none.
  int fd3 = -1;
};

// The name by which a child reaches its descriptor 3 (`Streams::fd3`):
// "/proc/self/fd/3"; nothing where the system shows no /proc.
std::optional<std::string> fd3_name();

// A running (or finished) child. Dropping it kills the child if it has not
// been reaped and waits for it, so it never outlives its owner nor stays a zombie.
class Child {
 public:
  // Starts `program` (a path, not looked up) with `args` after its own name.
  // Fails with the system's error text when it cannot be started. The child
  // gets the default action of every signal, an empty signal mask, and SIGKILL
  // when the calling thread ends.
  static quorvane_core::Result<Child> spawn(const std::filesystem::path& program,
                                            std::span<const std::string> args, Streams streams);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  // The parent's ends of the piped streams; invalid for streams not piped.
  Fd& in() { return in_; }
  Fd& out() { return out_; }
  Fd& err() { return err_; }

  // Sends SIGKILL unless the child has been reaped; an error is ignored.
  void kill();
  // Waits for the child unless already reaped, retrying when a signal
  // interrupts; returns its wait status (as waitpid gives it).
  int wait();
  // The wait status when the child has ended (reaping it), nothing while it runs.
  std::optional<int> try_wait();
  // Kill, close standard input, wait. Safe in any state; a stopped child is
  // killed and waited for only once.
  void stop();

  bool reaped() const { return reaped_; }
  // The wait status once reaped.
  std::optional<int> status() const { return reaped_ ? std::optional<int>(status_) : std::nullopt; }

 private:
  Child() = default;
  pid_t pid_ = -1;
  Fd in_, out_, err_;
  bool reaped_ = true;
  int status_ = 0;
};

// What a program printed and how it ended.
struct Output {
  int status = 0;  // wait status
  std::string out;
  std::string err;
};

// Runs `program` with `args` to completion, with an empty standard input and
// both outputs captured. Fails with the system's error text when it cannot start.
// When `stop` becomes true (set from another thread) the child is killed within a
// tenth of a second and its status tells so; what it printed until then is kept. `fd3`
// is given to the child as `Streams::fd3` is.
quorvane_core::Result<Output> run(const std::filesystem::path& program, std::span<const std::string> args,
                                  const std::atomic<bool>* stop = nullptr, int fd3 = -1);

// True for the wait status of a child that exited with status 0.
bool exited_cleanly(int status);
// How a child that did not exit cleanly ended, after the program's name ("killed by
// signal 9", "failed (code 3)"), as a reason put into words where it is shown.
std::string end_text(int status);

// Reads exactly `size` bytes, retrying interrupted and short reads. False at
// the end of the stream before `size` bytes, or on any other read error.
bool read_exact(int fd, std::uint8_t* data, std::size_t size);

// Makes a write to a pipe whose reader has gone fail with EPIPE instead of
// ending the program. Called once at start-up.
void ignore_sigpipe();

}  // namespace quorvane::process
