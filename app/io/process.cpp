#include "app/io/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvane::process {
namespace {

using quorvane_core::fail;
using quorvane_core::Result;

struct Pipe {
  Fd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&a_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&a_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&a_); }
  ~SpawnAttr() { posix_spawnattr_destroy(&a_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &a_; }

 private:
  posix_spawnattr_t a_;
};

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
  FileActions actions;
  auto connect = [&](const std::optional<Pipe>& pipe, int target, bool child_reads) {
    if (pipe) {
      posix_spawn_file_actions_adddup2(actions.get(), child_reads ? pipe->read.get() : pipe->write.get(), target);
    } else {
      posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
    }
  };
  connect(in, 0, true);
  connect(out, 1, false);
  connect(err, 2, false);

  // This program ignores SIGPIPE; its children get the usual action back, and
  // no signal mask of the calling thread.
  SpawnAttr attr;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string path = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (const int rc = posix_spawn(&pid, path.c_str(), actions.get(), attr.get(), argv.data(), environ); rc != 0) {
    return fail(std::strerror(rc));
  }
  Child child;
  child.pid_ = pid;
  child.reaped_ = false;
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

void Child::stop() {
  kill();
  in_.reset();
  wait();
}

Result<Output> run(const std::filesystem::path& program, std::span<const std::string> args) {
  auto child = Child::spawn(program, args, Streams{false, true, true});
  if (!child) return quorvane_core::Error{child.error()};
  Output result;
  // Both pipes are drained together so that a child filling one never blocks.
  pollfd fds[2] = {{child->out().get(), POLLIN, 0}, {child->err().get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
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
