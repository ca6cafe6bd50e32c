#include "app/io/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "app/io/reasons.h"

extern char** environ;

namespace quorvane::process {
namespace {

using quorvane_core::fail;
using quorvane_core::Result;

struct Pipe {
  Fd read, write;
};

// `fd` moved to a number from `least` on (above the standard streams), so that setting
// up a child's descriptors never overwrites one with another.
Result<Fd> above_standard(Fd fd, int least = 3) {
  if (!fd.valid()) return fail(std::strerror(errno));
  if (fd.get() >= least) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, least);
  if (moved < 0) return fail(std::strerror(errno));
  return Fd(moved);
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  Fd read(fds[0]), write(fds[1]);
  auto r = above_standard(std::move(read));
  if (!r) return quorvane_core::Error{r.error()};
  auto w = above_standard(std::move(write));
  if (!w) return quorvane_core::Error{w.error()};
  return Pipe{std::move(*r), std::move(*w)};
}

// What the child does between its start and the exec, made ready beforehand.
struct ChildPlan {
  const char* path = nullptr;
  char** argv = nullptr;
  pid_t parent = -1;
  int std_fds[3] = {-1, -1, -1};  // what becomes its standard input, output and error
  int fd3 = -1;                   // what becomes its descriptor 3, if anything
  // The write end of a close-on-exec pipe, above the standard streams: the exec closes
  // it, a failed start writes its errno there first.
  int report = -1;
};

// Ends a child that cannot run the program, telling the parent why.
[[noreturn]] void fail_start(const ChildPlan& plan) {
  const int code = errno;
  (void)!::write(plan.report, &code, sizeof code);
  ::_exit(127);
}

// The child's side: system calls only, as it shares the memory of the program, whose
// calling thread waits until the exec. The child is killed when the thread that
// started it ends (the program's end included), so that no encoder or decoder goes on
// alone; it gets the default action of every signal and no signal mask.
[[noreturn]] void exec_child(ChildPlan& plan) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The program may have been killed before the line above: nobody would kill this child.
  if (::getppid() != plan.parent) ::_exit(127);
  for (int target = 0; target < 3; ++target) {
    const int fd = plan.std_fds[target];
    if (fd == target) {
      ::fcntl(fd, F_SETFD, 0);
    } else if (::dup2(fd, target) < 0) {
      fail_start(plan);
    }
  }
  if (plan.fd3 == 3) {
    ::fcntl(3, F_SETFD, 0);
  } else if (plan.fd3 >= 0 && ::dup2(plan.fd3, 3) < 0) {
    fail_start(plan);
  }
  // Nothing else of the program's reaches the child, not even a descriptor that a library
  // or another thread opened without close-on-exec: a file's lock would live on in it, a
  // pipe would never see its end. Kernels before 5.9 lack the call; close-on-exec remains.
  // The report pipe stays until the exec (it lies above descriptor 3 when that is given).
  const auto report = static_cast<unsigned>(plan.report);
  const unsigned first = plan.fd3 >= 0 ? 4 : 3;
  if (report > first) (void)::close_range(first, report - 1, 0);
  (void)::close_range(report + 1, ~0U, 0);
  // No handler of the program may run here before the exec resets them.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    // This program ignores SIGPIPE; its children get the usual action back.
    if (sig == SIGPIPE || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.path, plan.argv, environ);
  fail_start(plan);
}

// Starts the child as posix_spawn does, without copying the program's memory (a
// fork's cost grows with it): the calling thread waits until the child has run the
// program or failed to. Kept apart so that nothing of the caller lives across vfork.
// ThreadSanitizer makes vfork a fork, which neither waits nor shares memory: the
// report pipe carries the outcome either way.
[[gnu::noinline]] pid_t start_child(ChildPlan* plan) {
  const pid_t pid = ::vfork();
  if (pid == 0) exec_child(*plan);
  return pid;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() { return std::exchange(fd_, -1); }

void Fd::reset() {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Child> Child::spawn(const std::filesystem::path& program, std::span<const std::string> args,
                           Streams streams) {
  std::optional<Pipe> in, out, err;
  for (auto [wanted, pipe] : {std::pair{streams.in, &in}, std::pair{streams.out, &out},
                              std::pair{streams.err, &err}}) {
    if (!wanted) continue;
    auto p = make_pipe();
    if (!p) return quorvane_core::Error{p.error()};
    *pipe = std::move(*p);
  }
  auto null = above_standard(Fd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!null) return quorvane_core::Error{null.error()};
  auto report = make_pipe();
  if (!report) return quorvane_core::Error{report.error()};
  // Descriptor 3 is set after the standard streams: neither it nor the report may lie
  // where another is put.
  std::optional<Fd> fd3;
  if (streams.fd3 >= 0) {
    auto copy = above_standard(Fd(::fcntl(streams.fd3, F_DUPFD_CLOEXEC, 3)), 3);
    if (!copy) return quorvane_core::Error{copy.error()};
    fd3 = std::move(*copy);
    auto moved = above_standard(std::move(report->write), 4);
    if (!moved) return quorvane_core::Error{moved.error()};
    report->write = std::move(*moved);
  }

  // Everything the child needs is made before it starts: until the exec it may only
  // make system calls, as another thread may hold the allocator's lock.
  ChildPlan plan;
  const std::string path = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  plan.path = path.c_str();
  plan.argv = argv.data();
  plan.parent = ::getpid();
  plan.std_fds[0] = in ? in->read.get() : null->get();
  plan.std_fds[1] = out ? out->write.get() : null->get();
  plan.std_fds[2] = err ? err->write.get() : streams.err_to >= 0 ? streams.err_to : null->get();
  plan.report = report->write.get();
  if (fd3) plan.fd3 = fd3->get();

  // Every signal stays blocked in the child until its handlers are reset, and in this
  // thread until the child has gone its own way.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = start_child(&plan);
  const int start_err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return fail(std::strerror(start_err));

  Child child;
  child.pid_ = pid;
  child.reaped_ = false;
  // The pipe ends at the exec, or carries the errno of a failed start.
  report->write.reset();
  int code = 0;
  ssize_t n;
  do {
    n = ::read(report->read.get(), &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof code) {
    child.wait();
    return fail(std::strerror(code));
  }
  if (in) child.in_ = std::move(in->write);
  if (out) child.out_ = std::move(out->read);
  if (err) child.err_ = std::move(err->read);
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      reaped_(std::exchange(other.reaped_, true)),
      status_(other.status_) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    reaped_ = std::exchange(other.reaped_, true);
    status_ = other.status_;
  }
  return *this;
}

void Child::kill() {
  if (!reaped_ && pid_ > 0) (void)::kill(pid_, SIGKILL);
}

int Child::wait() {
  if (!reaped_ && pid_ > 0) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    status_ = r == pid_ ? status : -1;
  }
  return status_;
}

std::optional<int> Child::try_wait() {
  if (reaped_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;
  reaped_ = true;
  status_ = r == pid_ ? status : -1;
  return status_;
}

void Child::stop() {
  kill();
  in_.reset();
  wait();
}

Result<Output> run(const std::filesystem::path& program, std::span<const std::string> args,
                   const std::atomic<bool>* stop, int fd3) {
  auto child = Child::spawn(program, args, Streams{false, true, true, -1, fd3});
  if (!child) return quorvane_core::Error{child.error()};
  Output result;
  // Both pipes are drained together so that a child filling one never blocks.
  pollfd fds[2] = {{child->out().get(), POLLIN, 0}, {child->err().get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (stop != nullptr && stop->load()) {
      // Its pipes may stay open in a grandchild: the killed child is not read further.
      child->kill();
      break;
    }
    if (::poll(fds, 2, stop != nullptr ? 100 : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips negative descriptors
      }
    }
  }
  result.status = child->wait();
  return result;
}

std::optional<std::string> fd3_name() {
  if (::access("/proc/self/fd", X_OK) != 0) return std::nullopt;
  return std::string("/proc/self/fd/3");
}

bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string end_text(int status) {
  if (WIFSIGNALED(status)) return reasons::reason("whyKilled", {std::to_string(WTERMSIG(status))});
  return reasons::reason("whyExitCode", {std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status)});
}

bool read_exact(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = std::min<std::size_t>(size - done, INT_MAX);
    const ssize_t n = ::read(fd, data + done, chunk);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace quorvane::process
