#include "app/io/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/io/reasons.h"
#include "core/unicode.h"

namespace quorvane::files {
namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::Result;

namespace {

std::string failure(const fs::path& path, int err) { return path.string() + " : " + std::strerror(err); }

// The error of a write of `path` that the system refused with `err`.
WriteError write_error(const fs::path& path, int err) {
  WriteError error{err, failure(path, err)};
  error.reason = std::strerror(err);
  return error;
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now; false when the close reports an error (a deferred write error
  // on some file systems), with errno set.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Temporary names are "." + the target's name (at most `temp_name_bytes` of it, so the
// suffix cannot push a long name past the 255-byte limit) + ".tmp-{pid}-{serial}".
constexpr std::size_t temp_name_bytes = 200;
constexpr std::string_view temp_mark = ".tmp-";

std::string temp_prefix(std::string_view target) {
  return "." + std::string(target.substr(0, temp_name_bytes)) + std::string(temp_mark);
}

std::string temp_name(std::string_view prefix) {
  static std::atomic<std::uint64_t> serial{0};
  std::string name(prefix);
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(serial.fetch_add(1));
  return name;
}

// The process id in a temporary name made by `temp_name` with this prefix (and
// maybe an extension after it); nothing when `name` is not such a name.
std::optional<pid_t> temp_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const char* p = name.data() + prefix.size();
  const char* end = name.data() + name.size();
  pid_t pid = 0;
  std::uint64_t serial = 0;
  auto r = std::from_chars(p, end, pid);
  if (r.ec != std::errc() || r.ptr == p || pid <= 0 || r.ptr == end || *r.ptr != '-') return std::nullopt;
  const char* s = r.ptr + 1;
  r = std::from_chars(s, end, serial);
  // A file another program writes keeps the extension that tells it the format.
  if (r.ec != std::errc() || r.ptr == s || (r.ptr != end && *r.ptr != '.')) return std::nullopt;
  return pid;
}

// True when `a` and `b` are the same file.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder a write goes into: held open (every name is looked up in it), and its
// path, which names it in messages.
struct Dir {
  int fd;
  const fs::path& path;
};

// Calls `each` with the name of every entry of the folder held at `dir`; nothing when it
// cannot be read.
template <class Each>
void for_each_name(int dir, const Each& each) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* const list = ::fdopendir(fd);
  if (list == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(list)) {
    const std::string name(entry->d_name);
    if (name != "." && name != "..") each(name);
  }
  ::closedir(list);
}

// Makes the names given or taken in the folder held at `dir` durable.
void sync_folder(int dir) {
  if (const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

// Removes the temporary file `name` of the folder held at `dir`, which process `pid`
// made, once it is sure to be abandoned: that process is not seen alive, and no one
// holds the file's lock. Writers of this program lock their file from before its name
// exists until it is renamed or removed, so a writer this process cannot see (in another
// PID namespace, on another machine sharing the folder) keeps its file; one of an older
// version, which took no lock, has only its process to tell. A file whose lock cannot be
// tried stays.
void remove_if_abandoned(int dir, const std::string& name, std::optional<pid_t> pid) {
  if (!pid || *pid == ::getpid()) return;
  if (::kill(*pid, 0) == 0 || errno != ESRCH) return;
  // Opening a device or a link could do harm or reach elsewhere.
  struct stat seen;
  if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return;
  // Read-only first; an exclusive lock over NFS needs the file open for writing.
  for (const int access : {O_RDONLY, O_WRONLY}) {
    Fd fd(::openat(dir, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held;
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0) continue;
    if (!S_ISREG(held.st_mode)) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return;  // in use
      continue;
    }
    // Another clean-up may have removed the file meanwhile, and the name be a new file's.
    struct stat named;
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, held)) {
      ::unlinkat(dir, name.c_str(), 0);
    }
    return;  // the lock ends with the descriptor, after the unlink
  }
}

// Removes every abandoned file of the folder held at `dir` whose name `owner` reads a
// process id in.
template <class Owner>
void remove_stale(int dir, const Owner& owner) {
  for_each_name(dir, [&](const std::string& name) { remove_if_abandoned(dir, name, owner(name)); });
}

// Removes the abandoned temporary files of earlier writes of the same target: a
// write killed between naming its file and the rename leaves one behind.
void remove_stale_temps(int dir, std::string_view prefix) {
  remove_stale(dir, [prefix](std::string_view name) { return temp_owner(name, prefix); });
}

// The process id in `name` when it is a temporary file that `temp_file_in` makes
// with `extension` for a target named with that extension (or cut before it):
// "." + target + ".tmp-{pid}-{serial}" + extension.
std::optional<pid_t> kind_temp_owner(std::string_view name, std::string_view extension) {
  if (!name.starts_with('.') || !name.ends_with(extension)) return std::nullopt;
  const std::string_view temp = name.substr(0, name.size() - extension.size());
  const std::size_t at = temp.rfind(temp_mark);
  if (at == std::string_view::npos || at < 2) return std::nullopt;
  const std::string_view target = temp.substr(1, at - 1);
  if (!target.ends_with(extension) && target.size() != temp_name_bytes) return std::nullopt;
  if (temp.find('.', at + temp_mark.size()) != std::string_view::npos) return std::nullopt;
  return temp_owner(temp, temp.substr(0, at + temp_mark.size()));
}

// Gives a file its content: the permission bits of the file it replaces, then
// the bytes, flushed to disk. Returns 0 or the errno of the failure.
int fill(const Fd& fd, std::optional<mode_t> keep_mode, std::span<const std::uint8_t> bytes) {
  if (keep_mode) (void)::fchmod(fd.get(), *keep_mode);
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return errno;
  return 0;
}

// Renames the written temporary file `tmp` over `target`, both in `dir`, and makes the
// rename durable, so a power cut cannot bring the old file back. `path` names the target
// in the error.
std::optional<WriteError> rename_in_place(const fs::path& path, Dir dir, const std::string& tmp,
                                          const std::string& target, const detail::WriteHooks& hooks = {}) {
  int err = ::renameat(dir.fd, tmp.c_str(), dir.fd, target.c_str()) == 0 ? 0 : errno;
  if (hooks.answer) err = hooks.answer(detail::WriteHooks::Call::Rename, err);
  if (err != 0) {
    // A call under way when the connection was cut (ENOTCONN: it never went out) may
    // have been carried out: the temporary name is no longer to be trusted either.
    const bool in_doubt = err == ECONNABORTED || err == ECONNRESET;
    if (!in_doubt) ::unlinkat(dir.fd, tmp.c_str(), 0);
    WriteError error = write_error(path, err);
    error.in_doubt = in_doubt;
    return error;
  }
  sync_folder(dir.fd);
  return std::nullopt;
}

Result<void> as_result(std::optional<WriteError> error) {
  if (error) return fail(std::move(error->text));
  return {};
}

// Gives the unnamed file `fd` a temporary name in the folder held at `dir`, ending in
// `extension`, and returns that name; nothing when it cannot be linked (no /proc and no
// right to link by descriptor).
std::optional<std::string> link_unnamed(const Fd& fd, int dir, std::string_view prefix,
                                        std::string_view extension = {}) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp = temp_name(prefix) + std::string(extension);
    if (::linkat(AT_FDCWD, proc.c_str(), dir, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return tmp;
    if (errno == EEXIST) continue;
    if (::linkat(fd.get(), "", dir, tmp.c_str(), AT_EMPTY_PATH) == 0) return tmp;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Locks the new temporary file `fd` for its writer until the descriptor's last copy is
// closed. False when another holds the lock: a clean-up that came upon the file in the
// instant between its creation and this call. A file system without locks leaves the
// file unlocked, as the files of older versions are.
bool lock_own(const Fd& fd) { return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// A new temporary file, open for writing and locked, or the errno of its failure.
struct Made {
  Fd fd{-1};
  int err = 0;
};

// Creates the temporary file `name` in the folder held at `dir`, which must not exist
// yet, and locks it. EEXIST when the name is taken, and when a clean-up came upon the
// file before the lock: another name is to be tried.
Made create_locked(int dir, const std::string& name) {
  Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return {Fd(-1), errno};
  const bool locked = lock_own(fd);
  struct stat made, named;
  const bool ours = ::fstat(fd.get(), &made) == 0 &&
                    ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(made, named);
  if (locked && ours) return {std::move(fd), 0};
  // The clean-up holding it leaves it while this process lives: it is not left behind.
  if (ours) ::unlinkat(dir, name.c_str(), 0);
  return {Fd(-1), EEXIST};
}

// A copy of `fd` that keeps its open file, and so its lock, once `fd` is closed (a close
// reports deferred write errors before the rename).
Fd lock_keeper(const Fd& fd) { return Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)); }

FileStamp stamp_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// What a write gave: its error, else what it left at its name, read from the file it
// wrote whatever was put at the name since; nothing when that could not be read, and
// then the errno of the look.
struct Written {
  std::optional<WriteError> error;
  std::optional<FileStamp> made;
  int unstamped = 0;
};

// The end of a write whose rename gave `error`: else the file open at `fd` as it now
// stands under its name, after its last change (the rename changes no content, and
// neither does any later step).
Written placed(std::optional<WriteError> error, const Fd& fd, const detail::WriteHooks& hooks) {
  if (error) return {std::move(error), std::nullopt};
  if (hooks.after_rename) hooks.after_rename();
  struct stat st;
  int err = ::fstat(fd.get(), &st) == 0 ? 0 : errno;
  if (hooks.answer) err = hooks.answer(detail::WriteHooks::Call::Stamp, err);
  if (err != 0) return {std::nullopt, std::nullopt, err};
  return {std::nullopt, stamp_of(st)};
}

Written write_made(const fs::path& path, std::span<const std::uint8_t> bytes, const detail::WriteHooks& hooks,
                   AtLink at_link);
Written write_in(Dir dir, const std::string& name, const fs::path& path, std::span<const std::uint8_t> bytes,
                 const detail::WriteHooks& hooks);

// Why a file of `mode` is not read, nor replaced by a file, the reason alone; nothing
// for a regular file.
std::optional<std::string> why_not_a_file(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return std::string(std::strerror(EISDIR));
  return S_ISFIFO(mode)                    ? reasons::reason("whyPipe")
         : S_ISSOCK(mode)                  ? reasons::reason("whySocket")
         : S_ISCHR(mode) || S_ISBLK(mode) ? reasons::reason("whyDevice")
                                           : reasons::reason("whyOddFile");
}

// The same as an error text naming `path`.
std::optional<std::string> not_a_file(const fs::path& path, mode_t mode) {
  std::optional<std::string> why = why_not_a_file(mode);
  if (!why) return std::nullopt;
  return path.string() + " : " + *why;
}

// What stands at `name` in the folder held at `dir`, which a write is to replace: the
// permission bits of a regular file there, which the new file keeps (the user gave them).
// What is no file (a device, a pipe, a socket) is never replaced by one, and a settings
// file linked to /dev/null keeps its settings unkept: the writer's own reason, naming
// `path`. Nothing is said of no file, of a link (replaced itself, never followed) or of a
// folder (which refuses the rename).
struct AtTarget {
  std::optional<mode_t> keep_mode;
  std::optional<WriteError> refused;
};

AtTarget look_at_target(int dir, const std::string& name, const fs::path& path) {
  struct stat old;
  if (::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISREG(old.st_mode)) return {old.st_mode & 07777, std::nullopt};
  if (S_ISLNK(old.st_mode) || S_ISDIR(old.st_mode)) return {};
  WriteError refused{EINVAL, *not_a_file(path, old.st_mode)};
  refused.reason = *why_not_a_file(old.st_mode);
  return {std::nullopt, std::move(refused)};
}

// The regular file `path` names now, links followed, held with O_PATH (which opens no
// pipe or device), and what fstat says of it in `st`; else why not.
// `err`, when given, is the errno of a failed look, 0 for what is no file.
Result<process::Fd> hold_regular(const fs::path& path, struct stat& st, int* err = nullptr) {
  int ignored = 0;
  int& why = err != nullptr ? *err : ignored;
  process::Fd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    why = errno;
    return fail(failure(path, why));
  }
  why = 0;
  if (auto no = not_a_file(path, st.st_mode)) return fail(std::move(*no));
  return fd;
}

// `bytes` in mebibytes, rounded up or down, as a reason shows a size.
std::string mebibytes(std::uint64_t bytes, bool up) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  return std::to_string(bytes / mib + (up && bytes % mib != 0 ? 1 : 0));
}

// How often an open is tried again while a lease is being given up, and how long it is
// tried without /proc for a worker, which may wait as long as the kernel does: its
// default lease-break time and a second more (without /proc its setting cannot be read).
constexpr std::chrono::milliseconds lease_retry{10};
constexpr std::chrono::seconds whole_lease_wait{46};

// `at` opened for reading without blocking: a lease another program holds on the file
// is broken (the kernel asks its holder to let go) and tried again until it is let go
// or `patience` has passed; then EWOULDBLOCK. A pipe or a device is opened without
// waiting for a writer. -1 with errno set on failure.
int open_without_blocking(const char* at, std::chrono::steady_clock::duration patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const int fd = ::open(at, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return fd;
    std::this_thread::sleep_for(lease_retry);
  }
}

// The file held at `held` (O_PATH) opened for reading. Through /proc it is that very
// file, whatever its name holds now; a lease on it is waited for as `lease` says (a
// whole wait is the kernel's own, in a plain open). Without /proc, the name is opened
// again without blocking and must still hold that file. A lease still held once the wait
// is over gives EWOULDBLOCK.
Fd open_held(int held, const fs::path& path, const struct stat& seen, LeaseWait lease, int& err) {
  const std::string proc = "/proc/self/fd/" + std::to_string(held);
  const std::chrono::steady_clock::duration patience =
      lease == LeaseWait::None ? std::chrono::steady_clock::duration::zero()
                               : std::chrono::steady_clock::duration(kLeaseWait);
  Fd fd(lease == LeaseWait::Whole ? ::open(proc.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)
                                  : open_without_blocking(proc.c_str(), patience));
  if (fd.valid() || (errno != ENOENT && errno != ENOTDIR)) {
    err = errno;
    return fd;
  }
  Fd named(open_without_blocking(path.c_str(), lease == LeaseWait::Whole
                                                   ? std::chrono::steady_clock::duration(whole_lease_wait)
                                                   : patience));
  struct stat now;
  if (!named.valid() || ::fstat(named.get(), &now) != 0) {
    err = errno;
    return Fd(-1);
  }
  if (!same_file(now, seen)) {
    err = ESTALE;
    return Fd(-1);
  }
  return named;
}

// Reads up to `size` bytes at the start of `out` from `fd`, retrying short reads and
// interruptions; the count read (less at the end of the file), or -1 with errno set.
ssize_t read_up_to(int fd, char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

quorvane_core::Error no_memory(const fs::path& path) noexcept {
  using quorvane_core::ErrorKind;
  try {
    return {path.empty() ? reasons::reason("whyNoMemory") : path.string() + " : " + reasons::reason("whyNoMemory"),
            ErrorKind::NoMemory};
  } catch (...) {
  }
  try {
    // The mark alone is shorter than a string's own room (15 bytes): it takes no memory.
    return {reasons::reason("whyNoMemory"), ErrorKind::NoMemory};
  } catch (...) {
    return {{}, ErrorKind::NoMemory};
  }
}

std::string too_large(const fs::path& path, std::uint64_t size, std::uint64_t max_bytes) {
  return path.string() + " : " + reasons::reason("whyTooLarge", {mebibytes(size, true), mebibytes(max_bytes, false)});
}

std::string refused_for_memory(const fs::path& path) { return no_memory(path).text; }

bool passing(ReadFault fault) {
  return fault == ReadFault::InUse || fault == ReadFault::NoMemory || fault == ReadFault::Failed;
}

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes, const Head& head, LeaseWait lease,
                              ReadFault* fault) {
  ReadFault ignored = ReadFault::None;
  ReadFault& why = fault != nullptr ? *fault : ignored;
  why = ReadFault::None;
  // Held without being opened first, so that neither a device nor a pipe is ever opened,
  // whatever the name holds from one moment to the next.
  struct stat st;
  int look = 0;
  const auto held = hold_regular(path, st, &look);
  if (!held) {
    why = look == 0 || look == ELOOP                ? ReadFault::NotAFile
          : look == ENOENT || look == ENOTDIR      ? ReadFault::Missing
                                                    : ReadFault::Failed;
    return fail(held.error());
  }
  // What the file held when it was looked at, and no more: a file still growing (a log,
  // a download) cannot make the read go on without end, nor one too large take memory.
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size > max_bytes) {
    why = ReadFault::TooLarge;
    return fail(too_large(path, size, max_bytes));
  }
  int err = 0;
  const Fd fd = open_held(held->get(), path, st, lease, err);
  if (!fd.valid()) {
    why = err == EWOULDBLOCK ? ReadFault::InUse : ReadFault::Failed;
    return fail(err == EWOULDBLOCK ? path.string() + " : " + reasons::reason("whyInUse") : failure(path, err));
  }
  std::string out;
  try {
    // The first bytes are looked at before the rest is read, or any of its memory taken.
    out.resize(std::min<std::uint64_t>(head.bytes, size));
    const ssize_t first = read_up_to(fd.get(), out.data(), out.size());
    if (first < 0) {
      why = ReadFault::Failed;
      return fail(failure(path, errno));
    }
    out.resize(static_cast<std::size_t>(first));
    if (head.check) {
      if (auto refused = head.check(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()))) {
        why = ReadFault::Refused;
        return quorvane_core::Error{path.string() + " : " + *refused, quorvane_core::ErrorKind::BadContent};
      }
    }
    if (out.size() < head.bytes) return out;  // the whole file, shorter than its head
    const std::size_t start = out.size();
    out.resize(static_cast<std::size_t>(size));
    const ssize_t rest = read_up_to(fd.get(), out.data() + start, out.size() - start);
    if (rest < 0) {
      why = ReadFault::Failed;
      return fail(failure(path, errno));
    }
    out.resize(start + static_cast<std::size_t>(rest));  // shortened meanwhile
  } catch (const std::bad_alloc&) {
    why = ReadFault::NoMemory;
    return no_memory(path);
  }
  return out;
}

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes, AtLink at_link) {
  return as_result(write_file_error(path, bytes, at_link));
}

Result<void> write_file(const fs::path& path, std::string_view text, AtLink at_link) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at_link);
}

std::optional<WriteError> write_file_error(const fs::path& path, std::span<const std::uint8_t> bytes,
                                           AtLink at_link) {
  return detail::write_file_error(path, bytes, {}, at_link);
}

Result<void> detail::write_file(const fs::path& path, std::span<const std::uint8_t> bytes, const WriteHooks& hooks,
                                AtLink at_link) {
  return as_result(write_file_error(path, bytes, hooks, at_link));
}

std::optional<WriteError> detail::write_file_error(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                   const WriteHooks& hooks, AtLink at_link) {
  return write_made(path, bytes, hooks, at_link).error;
}

namespace {

Written write_made(const fs::path& path, std::span<const std::uint8_t> bytes, const detail::WriteHooks& hooks,
                   AtLink at_link) {
  // A file the user linked from elsewhere (a dotfiles folder) is written where
  // the link points, so the link survives the rename. Otherwise the rename
  // replaces whatever stands at the name, a link included, never what it points to.
  std::error_code link_ec;
  const bool linked =
      at_link == AtLink::Follow && fs::symlink_status(path, link_ec).type() == fs::file_type::symlink;
  const fs::path target = linked ? fs::weakly_canonical(path, link_ec) : path;
  if (linked && link_ec) {
    WriteError error{link_ec.value(), path.string() + " : " + link_ec.message()};
    error.reason = link_ec.message();
    return {std::move(error), {}};
  }
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const Folder folder(dir);
  if (folder.fd() < 0) return {write_error(path, folder.error()), {}};
  return write_in(Dir{folder.fd(), dir}, target.filename().string(), path, bytes, hooks);
}

Written write_in(Dir dir, const std::string& name, const fs::path& path, std::span<const std::uint8_t> bytes,
                 const detail::WriteHooks& hooks) {
  const auto failed = [&path](int err) { return Written{write_error(path, err), {}}; };
  const std::string prefix = temp_prefix(name);
  remove_stale_temps(dir.fd, prefix);

  AtTarget at = look_at_target(dir.fd, name, path);
  if (at.refused) return {std::move(at.refused), {}};
  const std::optional<mode_t> keep_mode = at.keep_mode;

  // New files are created with 0666 so the process's file-creation mask applies as for any other.
  if (!hooks.named_only) {
    // An unnamed file vanishes with the process if it dies before the file is
    // linked; file systems without them refuse it and take the named way below.
    Fd fd(::openat(dir.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.valid()) {
      (void)lock_own(fd);  // a file without a name is nobody else's: it is locked when named
      if (const int err = fill(fd, keep_mode, bytes)) return failed(err);
      if (hooks.after_write) hooks.after_write();
      // The copy keeps the file open past the rename: what the write left is read from it.
      const Fd lock = lock_keeper(fd);
      if (!lock.valid()) return failed(errno);
      if (const auto tmp = link_unnamed(fd, dir.fd, prefix)) {
        if (!fd.close()) {
          const int err = errno;
          ::unlinkat(dir.fd, tmp->c_str(), 0);
          return failed(err);
        }
        return placed(rename_in_place(path, dir, *tmp, name, hooks), lock, hooks);
      }
    }
  }

  std::string tmp;
  int open_err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = temp_name(prefix);
    Made made = create_locked(dir.fd, tmp);
    if (made.err != 0) {
      open_err = made.err;
      if (open_err == EEXIST) continue;
      break;
    }
    Fd& fd = made.fd;
    const Fd lock = lock_keeper(fd);
    int err = lock.valid() ? fill(fd, keep_mode, bytes) : errno;
    if (!err && hooks.after_write) hooks.after_write();
    if (!fd.close() && !err) err = errno;
    if (err) {
      ::unlinkat(dir.fd, tmp.c_str(), 0);
      return failed(err);
    }
    return placed(rename_in_place(path, dir, tmp, name, hooks), lock, hooks);
  }
  return failed(open_err);
}

}  // namespace

bool connection_cut(int code) { return code == ECONNABORTED || code == ECONNRESET || code == ENOTCONN; }

bool folder_lost(int code) {
  if (connection_cut(code)) return true;
  switch (code) {
    case ENOENT:
    case ENOTDIR:
    case EIO:
    case ENODEV:
    case ESTALE:
      return true;
    default:
      return false;
  }
}

bool folder_refuses(int code) {
  if (connection_cut(code)) return true;
  switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ESTALE:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

Folder::Folder(fs::path path) : path_(std::move(path)) {
  // O_PATH: the folder is held for the *at calls; no permission on it is needed to hold it.
  fd_ = ::open(path_.empty() ? "." : path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    error_ = errno;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    return;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

Folder::Folder(Folder&& other) noexcept
    : path_(std::exchange(other.path_, fs::path())),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      device_(other.device_),
      inode_(other.inode_) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::exchange(other.path_, fs::path());
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

bool Folder::gone() const {
  if (fd_ < 0) return false;
  struct stat at;
  if (::stat(path_.empty() ? "." : path_.c_str(), &at) != 0) return folder_lost(errno);
  if (at.st_dev != device_ || at.st_ino != inode_) return true;
  // Opened, not only looked at: the file system itself answers, where a look may be
  // answered from what the kernel cached of a FUSE or network file system already gone.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return folder_lost(errno);
  ::close(fd);
  return false;
}

TempFile::TempFile(TempFile&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      name_(std::exchange(other.name_, std::string())),
      path_(std::exchange(other.path_, fs::path())),
      fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    release(true);
    dir_ = std::exchange(other.dir_, -1);
    name_ = std::exchange(other.name_, std::string());
    path_ = std::exchange(other.path_, fs::path());
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TempFile::~TempFile() { release(true); }

void TempFile::release(bool remove) {
  // Removed while still locked, so no clean-up meets it unlocked; removed from the folder
  // it was made in, wherever that folder now is.
  if (remove && dir_ >= 0 && !name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
  name_.clear();
  path_.clear();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (dir_ >= 0) ::close(std::exchange(dir_, -1));
}

Result<TempFile> temp_file_in(const Folder& folder, std::string_view target, std::string_view extension) {
  return detail::temp_file_in(folder, target, extension, false);
}

Result<TempFile> temp_file_beside(const fs::path& target, std::string_view extension) {
  const Folder folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
  return temp_file_in(folder, target.filename().string(), extension);
}

Result<TempFile> detail::temp_file_in(const Folder& folder, std::string_view target, std::string_view extension,
                                      bool named_only) {
  const fs::path target_path = folder.path() / target;
  if (folder.fd() < 0) return fail(failure(target_path, folder.error()));
  const int dir = folder.fd();
  const std::string prefix = temp_prefix(target);
  // Those of the same target, and, since a program killed mid-film leaves its temporary
  // file whatever the film was called, those of every target of its kind.
  remove_stale(dir, [&prefix, extension](std::string_view name) {
    const std::optional<pid_t> own = temp_owner(name, prefix);
    return own || extension.empty() ? own : kind_temp_owner(name, extension);
  });
  // The file keeps the folder held: it is put in place, or removed, there.
  Fd held(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!held.valid()) return fail(failure(target_path, errno));
  if (!named_only) {
    // Locked before it has a name: no clean-up can ever find it unlocked.
    Fd fd(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.valid()) {
      (void)lock_own(fd);
      if (auto tmp = link_unnamed(fd, dir, prefix, extension)) {
        fs::path path = folder.path() / *tmp;
        return TempFile(held.release(), std::move(*tmp), std::move(path), fd.release());
      }
    }
  }
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string tmp = temp_name(prefix) + std::string(extension);
    Made made = create_locked(dir, tmp);
    if (made.err == 0) {
      fs::path path = folder.path() / tmp;
      return TempFile(held.release(), std::move(tmp), std::move(path), made.fd.release());
    }
    err = made.err;
  }
  return fail(failure(target_path, err));
}

Result<void> TempFile::flush(const fs::path& target) const {
  Fd fd(::openat(dir_, name_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fsync(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0) return fail(failure(target, errno));
  if (st.st_size == 0) return fail(failure(target, ENODATA));
  return {};
}

std::optional<WriteError> detail::place_temp(TempFile& tmp, const fs::path& target, const WriteHooks& hooks) {
  const std::string name = target.filename().string();
  AtTarget at = look_at_target(tmp.dir_, name, target);
  if (at.refused) {
    tmp.release(true);
    return std::move(at.refused);
  }
  // It keeps the permission bits of the file it replaces, as a written file does.
  if (at.keep_mode) (void)::fchmod(tmp.fd_, *at.keep_mode);
  auto placed = rename_in_place(target, Dir{tmp.dir_, tmp.path_}, tmp.name_, name, hooks);
  tmp.release(false);
  return placed;
}

Result<void> put_in_place(TempFile tmp, const fs::path& target) {
  if (auto flushed = tmp.flush(target); !flushed) return flushed;
  return as_result(detail::place_temp(tmp, target, {}));
}

namespace {

// The position of the extension's "." in a file name; npos when it has none. A
// long tail after the last "." (more than 16 bytes) is no extension worth keeping
// whole when the name must be cut or numbered.
std::size_t extension_at(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == 0 || dot == std::string_view::npos || name.size() - dot > 16 ? std::string_view::npos : dot;
}

// The stem's size in `name`: `stem_size`, or all before the extension for npos; a stem
// never takes in the extension.
std::size_t stem_end(std::string_view name, std::size_t stem_size) {
  const std::size_t dot = extension_at(name);
  const std::size_t base = dot == std::string_view::npos ? name.size() : dot;
  return stem_size == std::string::npos ? base : std::min(stem_size, base);
}

// `name` with "/" and control characters replaced by "_" (one per character); a
// malformed byte is kept as it is.
std::string clean_chars(std::string_view name) {
  std::string clean;
  clean.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t from = pos;
    const char32_t c = quorvane_core::unicode::next_code_point(name, pos);
    // C0 and C1 controls, DEL and "/".
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (c == U'/' || control) {
      clean += '_';
    } else {
      clean.append(name.substr(from, pos - from));
    }
  }
  return clean;
}

// `text` without its leading "." and "-", which would hide a file or read as an option.
void drop_leading_dots(std::string& text) {
  const std::size_t start = text.find_first_not_of(".-");
  text.erase(0, start == std::string::npos ? text.size() : start);
}

bool usable(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// `stem` + `middle` + `tail` in at most `limit` bytes: the stem cut first, by whole
// characters, then the end of the middle; the tail stays whole, even past the limit.
OutputName fit_pieces(std::string_view stem, std::string_view middle, std::string_view tail, std::size_t limit) {
  const std::size_t room = limit > tail.size() ? limit - tail.size() : 0;
  std::string name;
  if (middle.size() <= room) {
    name = quorvane_core::unicode::cut_utf8(stem, room - middle.size());
    name.append(middle);
  } else {
    name = quorvane_core::unicode::cut_utf8(middle, room);
  }
  std::size_t kept = middle.size() <= room ? name.size() - middle.size() : 0;
  name.append(tail);
  // With the stem cut away, the name may now begin as a hidden file or an option does.
  const std::size_t size = name.size();
  drop_leading_dots(name);
  kept -= std::min(kept, size - name.size());
  return {std::move(name), kept};
}

// `stem` + `rest` in at most `limit` bytes: the stem cut first, by whole characters;
// a rest too long on its own loses its end before the extension.
OutputName fit_parts(std::string_view stem, std::string_view rest, std::size_t limit) {
  const std::size_t dot = extension_at(rest);
  const std::size_t at = dot == std::string_view::npos ? rest.size() : dot;
  return fit_pieces(stem, rest.substr(0, at), rest.substr(at), limit);
}

}  // namespace

std::size_t name_limit(const fs::path& dir) {
  const long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  if (limit <= 0) return kMaxNameBytes;
  return std::min(static_cast<std::size_t>(limit), kMaxNameBytes);
}

Result<std::string> safe_file_name(std::string_view name) {
  std::string clean = clean_chars(name);
  drop_leading_dots(clean);
  if (clean.size() > kMaxNameBytes) {
    const std::size_t dot = extension_at(clean);
    clean = fit_name({clean, dot == std::string::npos ? clean.size() : dot}).name;
  }
  if (!usable(clean)) return fail("nom de fichier invalide : " + std::string(name));
  return clean;
}

Result<OutputName> output_name(std::string_view stem, std::string_view rest, std::size_t limit) {
  std::string clean_stem = clean_chars(stem);
  drop_leading_dots(clean_stem);
  std::string clean_rest = clean_chars(rest);
  if (clean_stem.empty()) drop_leading_dots(clean_rest);
  OutputName out = fit_parts(clean_stem, clean_rest, limit);
  if (!usable(out.name)) return fail("nom de fichier invalide : " + std::string(stem) + std::string(rest));
  return out;
}

OutputName fit_name(const OutputName& name, std::size_t limit) {
  const std::size_t end = stem_end(name.name, name.stem_size);
  if (name.name.size() <= limit) return {name.name, end};
  const std::string_view view(name.name);
  return fit_parts(view.substr(0, end), view.substr(end), limit);
}

OutputName numbered_name(const OutputName& name, std::uint32_t n, std::size_t limit) {
  const std::string_view full(name.name);
  const std::size_t dot = extension_at(full);
  const std::size_t at = dot == std::string_view::npos ? full.size() : dot;
  const std::size_t stem = stem_end(full, name.stem_size);
  const std::string tail = "_" + std::to_string(n) + std::string(full.substr(at));
  OutputName numbered = fit_pieces(full.substr(0, stem), full.substr(stem, at - stem), tail, limit);
  // Cut to the limit, what is left before the mark may end as the mark does ("a_2_2"
  // numbered 2 within 5 bytes gives "a" + "_2" + "_2", the plain name again): one
  // character less tells them apart.
  if (numbered.name == fit_name(name, limit).name) {
    numbered = fit_pieces(full.substr(0, stem), full.substr(stem, at - stem), tail, numbered.name.size() - 1);
  }
  return numbered;
}

OutputName distinct_name(const OutputName& name, std::span<const std::string> taken) {
  const auto is_free = [&](const OutputName& candidate) {
    return std::find(taken.begin(), taken.end(), candidate.name) == taken.end();
  };
  // The name and its numbers are all different: one of the first taken.size() + 1 is free.
  OutputName candidate = name;
  for (std::size_t n = 2; !is_free(candidate) && n <= taken.size() + 1; ++n) {
    candidate = numbered_name(name, static_cast<std::uint32_t>(n));
  }
  return candidate;
}

namespace {

// What the name `name` of the folder held at `dir` holds: the file it names (a link
// followed), or nothing.
std::optional<FileStamp> file_stamp(int dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, 0) != 0) return std::nullopt;
  return stamp_of(st);
}

// The same for the path `path`.
std::optional<FileStamp> file_stamp(const fs::path& path) { return file_stamp(AT_FDCWD, path.string()); }

// Magic numbers of file systems (statfs f_type) that number a file as the kernel caches it.
constexpr std::uint32_t kExfatMagic = 0x2011BAB0;
constexpr std::uint32_t kMsdosMagic = 0x4D44;  // FAT, vfat and msdos alike
constexpr std::uint32_t kSmbMagic = 0x517B;
constexpr std::uint32_t kCifsMagic = 0xFF534D42;
constexpr std::uint32_t kSmb2Magic = 0xFE534D42;
constexpr std::uint32_t kFuseMagic = 0x65735546;  // fuse and fuseblk
constexpr std::uint32_t kVboxsfMagic = 0x786F4256;

bool renumbering(const struct statfs& st) {
  switch (static_cast<std::uint32_t>(st.f_type)) {
    case kExfatMagic:
    case kMsdosMagic:
    case kSmbMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kFuseMagic:
    case kVboxsfMagic:
      return true;
    default:
      return false;
  }
}

// `renumbers_files` for a folder held.
bool folder_renumbers(const Folder& folder) {
  if (folder.fd() < 0) return renumbers_files(folder.path());
  struct statfs st;
  return ::fstatfs(folder.fd(), &st) == 0 && renumbering(st);
}

// `name_limit` for a folder held.
std::size_t folder_name_limit(const Folder& folder) {
  if (folder.fd() < 0) return name_limit(folder.path());
  const long limit = ::fpathconf(folder.fd(), _PC_NAME_MAX);
  if (limit <= 0) return kMaxNameBytes;
  return std::min(static_cast<std::size_t>(limit), kMaxNameBytes);
}

}  // namespace

bool renumbers_files(const fs::path& dir) {
  struct statfs st;
  return ::statfs(dir.empty() ? "." : dir.c_str(), &st) == 0 && renumbering(st);
}

void OutputRun::Known::add(const FileStamp& stamp) {
  ids.emplace(stamp.device, stamp.inode);
  contents.insert({static_cast<std::int64_t>(stamp.device), stamp.size, stamp.mtime_s, stamp.mtime_ns});
}

bool OutputRun::Known::holds(const FileStamp& stamp, bool renumbers) const {
  if (ids.contains({stamp.device, stamp.inode})) return true;
  return renumbers &&
         contents.contains({static_cast<std::int64_t>(stamp.device), stamp.size, stamp.mtime_s, stamp.mtime_ns});
}

OutputRun::OutputRun(fs::path dir, std::vector<fs::path> inputs, std::optional<bool> renumbers)
    : folder_(std::move(dir)),
      limit_(folder_name_limit(folder_)),
      renumbers_(renumbers.value_or(folder_renumbers(folder_))),
      inputs_(std::move(inputs)) {}

bool OutputRun::taken(const std::string& name) {
  if (written_names_.contains(name)) return true;
  if (folder_.fd() < 0) return false;
  const auto now = file_stamp(folder_.fd(), name);
  if (!now) return false;
  if (!input_files_) {
    input_files_.emplace();
    for (const fs::path& input : inputs_) {
      if (const auto input_stamp = file_stamp(input)) input_files_->add(*input_stamp);
    }
  }
  return input_files_->holds(*now, renumbers_) || written_files_.holds(*now, renumbers_);
}

OutputRun::Placed OutputRun::place(const OutputName& name) {
  std::string plain = fit_name(name, limit_).name;
  if (!taken(plain)) return {std::move(plain), false, std::nullopt};
  // Numbered names all differ, and each one taken is a name the run wrote or a link in
  // the folder to an input or to a file of the run: the bound leaves a number for each
  // name written and each input, and room for other links; past it the file is refused.
  const std::uint64_t last = static_cast<std::uint64_t>(written_names_.size()) + inputs_.size() + kSpareNumbers + 1;
  for (std::uint64_t n = 2; n <= last && n <= UINT32_MAX; ++n) {
    std::string numbered = numbered_name(name, static_cast<std::uint32_t>(n), limit_).name;
    if (!taken(numbered)) return {std::move(numbered), true, std::nullopt};
  }
  WriteError error = write_error(dir() / plain, EEXIST);
  return {std::move(plain), false, std::move(error)};
}

std::vector<std::string> OutputRun::taken_among(const std::function<bool(std::string_view)>& among) {
  std::vector<std::string> out;
  for_each_name(folder_.fd(), [&](const std::string& name) {
    if (among(name) && taken(name)) out.push_back(name);
  });
  return out;
}

void OutputRun::note(const std::string& name, std::optional<FileStamp> stamp) {
  written_names_.insert(name);
  if (stamp) written_files_.add(*stamp);
  written_.emplace_back(name, stamp);
}

void OutputRun::wrote(const std::string& name) {
  // Only a file found there is counted.
  const std::optional<FileStamp> stamp = file_stamp(folder_.fd(), name);
  if (stamp) {
    note(name, stamp);
  } else {
    written_names_.insert(name);
  }
}

std::optional<WriteError> OutputRun::write(const std::string& name, std::span<const std::uint8_t> bytes,
                                           const detail::WriteHooks& hooks) {
  const fs::path path = dir() / name;
  if (std::optional<WriteError> refused = refused_at_once(path)) return refused;
  Written written = write_in(Dir{folder_.fd(), folder_.path()}, name, path, bytes, hooks);
  return took(name, std::move(written.error), written.made, written.unstamped);
}

std::optional<WriteError> OutputRun::refused_at_once(const fs::path& path) const {
  if (folder_.fd() < 0) return write_error(path, folder_.error());
  std::optional<WriteError> gone;
  if (cut_) {
    gone = write_error(path, ENOTCONN);
  } else if (folder_.gone()) {
    gone = write_error(path, ENOENT);
  }
  if (gone) gone->folder_gone = true;
  return gone;
}

std::optional<WriteError> OutputRun::took(const std::string& name, std::optional<WriteError> error,
                                          std::optional<FileStamp> made, int unstamped) {
  if (!error) {
    // Its stamp unread, the file is the run's all the same: it took its name.
    note(name, made);
    if (connection_cut(unstamped)) cut_ = true;
    return std::nullopt;
  }
  // A write refused as a folder gone refuses is told from one refused on its own. A
  // connection cut tells it at once, where a look at the folder may still be answered
  // from what the kernel kept of it.
  const int code = error->code;
  if (connection_cut(code)) cut_ = true;
  if (cut_ || (folder_lost(code) && folder_.gone())) error->folder_gone = true;
  if (error->in_doubt) in_doubt_ = name;
  return error;
}

std::optional<WriteError> OutputRun::put_in_place(TempFile tmp, const std::string& name) {
  const fs::path path = dir() / name;
  if (std::optional<WriteError> refused = refused_at_once(path)) return refused;
  // What the rename left at the name is read from the file itself, which `tmp` holds open.
  const Fd held(::fcntl(tmp.fd_, F_DUPFD_CLOEXEC, 0));
  Written written = placed(detail::place_temp(tmp, path, hooks_), held, hooks_);
  return took(name, std::move(written.error), written.made, written.unstamped);
}

OutputRun::Look OutputRun::look() const {
  const auto gone_look = [] {
    Look out;
    out.folder_gone = true;
    return out;
  };
  if (folder_.fd() < 0 || written_.empty()) return {};
  if (gone()) return gone_look();
  Look out;
  bool missing = false;
  for (const auto& [name, left] : written_) {
    // A link put at the name is never the run's file, whatever it points to.
    struct stat st;
    if (::fstatat(folder_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      if (err != ENOENT) {
        if (folder_lost(err)) return gone_look();
        Look unchecked;
        unchecked.unchecked = err;
        return unchecked;
      }
      missing = true;
      out.replaced.push_back(name);
      continue;
    }
    const FileStamp now = stamp_of(st);
    // A file whose stamp was never read can only be told to be a file.
    const bool same = S_ISREG(st.st_mode) &&
                      (!left || (now.device == left->device && now.size == left->size &&
                                 now.mtime_s == left->mtime_s && now.mtime_ns == left->mtime_ns &&
                                 (renumbers_ || now.inode == left->inode)));
    if (!same) out.replaced.push_back(name);
  }
  // Files missing may be the first sign of their folder gone meanwhile.
  if (missing && folder_.gone()) return gone_look();
  return out;
}

Result<process::Fd> hold_file(const fs::path& path) {
  struct stat st;
  return hold_regular(path, st);
}

}  // namespace quorvane::files
