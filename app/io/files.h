#pragma once
// Files on disk: reading a whole file, and writing one so that a failed or
// interrupted write never destroys what was there. Callable from any thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/io/process.h"
#include "core/result.h"

namespace quorvane::files {

// What `read_file` looks at before it reads a file whole: its first `bytes`, handed to
// `check`, which gives nothing when the file may be read on, else why it is refused.
struct Head {
  std::size_t bytes = 0;
  std::function<std::optional<std::string>(std::span<const std::uint8_t>)> check;
};

// How long `read_file` lets another program that holds a lease on the file (a file
// server, a sync client) take to let it go. Opening the file asks the holder to; until
// it does, or the kernel's lease-break time (/proc/sys/fs/lease-break-time, 45 s by
// default) has passed, every open of the file waits.
enum class LeaseWait {
  // Not at all: a file under a lease is refused at once as in use by another program.
  // For what is made again when it cannot be read (a thumbnail), on the interface thread.
  None,
  // At most `kLeaseWait`; then the file is refused as in use by another program. For
  // the interface thread and the start, which never wait longer.
  Brief,
  // The kernel's whole lease-break time, after which the lease is broken and the file
  // read: for a job's worker, whose wait holds no window.
  Whole,
};
inline constexpr std::chrono::milliseconds kLeaseWait{1000};

// What kept `read_file` from reading a file, for the callers that treat failures apart.
enum class ReadFault : unsigned char {
  None,      // read
  Missing,   // nothing at the name (a link to nothing included)
  NotAFile,  // a folder, a pipe, a socket, a device or a loop of links
  TooLarge,  // longer than the bound
  Refused,   // its head refused it
  InUse,     // another program held its lease past the wait
  NoMemory,  // its bytes found no memory
  Failed,    // the system refused the open or failed the read (EACCES, EIO, ...)
};

// True for a fault that says nothing of what the file holds and may pass: in use by
// another program, no memory, a read that failed. Such a file is to be left as it is.
bool passing(ReadFault fault);

// The whole content of the file at `path`, as long as it was when opened, read with
// plain reads. Only a regular file is read, links followed: a folder, a pipe, a socket,
// a device or a loop of links is refused at once, and nothing waits for a writer. A
// lease on the file is waited for as `lease` says. A file longer than `max_bytes` is
// refused before any memory is taken for it, one that `head` refuses after its first
// bytes (an error of kind BadContent), and one whose bytes find no memory (of kind
// NoMemory) once that fails. The error text is "{path} : {reason}"; `fault`, when
// given, says which of these kept it unread.
quorvane_core::Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                             const Head& head = {}, LeaseWait lease = LeaseWait::Brief,
                                             ReadFault* fault = nullptr);

// The error of a file `size` bytes long where at most `max_bytes` are read:
// "{path} : {reason}", the sizes in mebibytes.
std::string too_large(const std::filesystem::path& path, std::uint64_t size, std::uint64_t max_bytes);

// The error of reading or decoding `path` when memory ran out, of kind NoMemory: its
// text "{path} : {reason}", or the reason alone for an empty path (what was read has no
// name). Never fails: when even that text finds no memory, the text is the reason alone,
// which is made without taking any.
quorvane_core::Error no_memory(const std::filesystem::path& path) noexcept;
// The text of `no_memory(path)`.
std::string refused_for_memory(const std::filesystem::path& path);

// What `work` gives, or, when an allocation fails on the way (the memory left is too
// small for a picture, a frame or its files), what `no_memory` gives: such a failure
// ends one piece of work with an error, never the program. `no_memory` runs once the
// failed work's memory is given back, and must itself take none that may fail (it
// notes the failure, or gives `files::no_memory`).
template <class Work, class NoMemory>
auto or_no_memory(Work&& work, NoMemory&& no_memory) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {  // a size past what a container can hold
  }
  return no_memory();
}

// `work()`, or the error `no_memory(path)` when it ran out of memory: for the work on
// what a file held (decoding it, reading its records), whose size the file sets.
template <class Work>
auto within_memory(const std::filesystem::path& path, Work&& work) -> decltype(work()) {
  return or_no_memory(std::forward<Work>(work), [&]() -> decltype(work()) { return no_memory(path); });
}

// What a write does with a symbolic link standing at its path.
enum class AtLink {
  // The file it points to is replaced and the link kept: a file the user named
  // (in a save dialog, or a user file linked from elsewhere).
  Follow,
  // The link is replaced as any other name is: a name the program made in a folder
  // given to it, which never reaches out of that folder.
  Replace,
};

// Replaces the file at `path` with `bytes`. The content is written to a file
// of its own in the target's folder, flushed to disk, then renamed over the
// target and the rename made durable, so the target always holds either the
// old or the new content whole. A replaced file keeps its permission bits; a
// symbolic link at `path` is dealt with as `at_link` says. The
// content is written to an unnamed file where the file system allows it, so a
// process killed mid-write leaves nothing behind; elsewhere to a hidden
// temporary file. Either is locked from before it has a name until the rename, and
// hidden temporary files of the same target found abandoned (as `temp_file_beside`
// tells them) are removed first. The error text is "{path} : {reason}".
quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       AtLink at_link = AtLink::Follow);
quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::string_view text,
                                       AtLink at_link = AtLink::Follow);

// A failed write: the system's error number (errno) and the text `write_file` gives.
struct WriteError {
  int code = 0;
  std::string text;
  // The folder written into is gone (`Folder::gone`): so is every file written there.
  bool folder_gone = false;
  // The rename that gives the file its name was under way when the connection to the
  // folder's file system was cut (`connection_cut`): its answer is lost, and the file may
  // or may not have taken its name (a network server may have done the rename; a call
  // still queued when a FUSE daemon died was never done). Nothing can tell which.
  bool in_doubt = false;
  // What `text` says after the path: the system's reason for `code`, or the writer's own
  // (a name that is no file: "not a file (named pipe)", as a marked reason).
  std::string reason{};
  bool operator==(const WriteError&) const = default;
};

// `write_file`, telling what went wrong as a number as well; nothing once written.
std::optional<WriteError> write_file_error(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                           AtLink at_link = AtLink::Follow);

// True for an error of writing into a folder that every other file written there
// would meet as well: no such folder, its file system gone (a network or FUSE mount
// whose server or daemon is no more, a device unplugged), a read-only file system, no
// space left (or no quota), no permission. An I/O error may be one file's: it is not.
bool folder_refuses(int code);

// True for the error of a look at a folder that is no longer there: removed, renamed
// away, or its file system gone (not connected, a connection cut, I/O error, no device,
// stale handle).
bool folder_lost(int code);

// True for the answer of a file system whose connection was cut: a FUSE daemon killed
// (ECONNABORTED for a call under way, ENOTCONN once it is dead), a network mount's
// connection reset (ECONNRESET). Its folders are gone, every one of them at once.
bool connection_cut(int code);

// A folder held open. What is made, renamed or removed in it goes into that very
// folder, whatever its path names later: the folder renamed or removed, a link or
// another folder put at its name, its file system unmounted (while it is held only a
// lazy unmount succeeds) or gone. Links in its path are followed once, when it is
// opened. Callable from any thread.
class Folder {
 public:
  // Holds the folder `path` names now; when it cannot be opened, it holds none and
  // `error` says why.
  explicit Folder(std::filesystem::path path);
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // The path it was opened by: for messages, and for telling whether it is still there.
  const std::filesystem::path& path() const { return path_; }
  // Its descriptor (opened with O_PATH: for the *at calls), -1 when none is held.
  int fd() const { return fd_; }
  // The errno of opening it; 0 when held.
  int error() const { return error_; }
  // True when the folder held is no longer there: its path names another file or none
  // (removed, renamed, a link or another folder in its place, its file system unmounted),
  // or the folder no longer answers as `folder_lost` says (its file system gone). A look
  // refused for want of permission tells nothing: false. False when none is held.
  bool gone() const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// The regular file `path` names now (links followed), held without being opened for
// reading: opened with O_PATH, so that a pipe, a socket or a device put at the name is
// never opened (nothing waits for a pipe's writer), and a lease another program holds on
// the file is not broken. Another program given the descriptor reaches that very file
// through it (as "/proc/self/fd/N"), whatever the name holds by then. Anything but a
// regular file is refused, with the reason `read_file` gives.
quorvane_core::Result<process::Fd> hold_file(const std::filesystem::path& path);

class TempFile;
class OutputRun;

namespace detail {
// Knobs for tests of `write_file`: the way without unnamed files, a call made once the
// new content is written and flushed, before it takes any name in the folder (with
// `named_only`, before the rename over the target), and a call made once it has its
// name, before the write reads what it left there.
struct WriteHooks {
  bool named_only = false;
  std::function<void()> after_write;
  std::function<void()> after_rename;
  // The answer of a system call of the write as the test has the file system give it:
  // called with the call and its errno (0 when it succeeded), after the call was made,
  // it returns the errno the write goes on with. A rename done whose answer a connection
  // cut lost is a rename that succeeded, answered ECONNABORTED.
  enum class Call { Rename, Stamp };
  std::function<int(Call, int)> answer;
};

// `temp_file_in`, made without an unnamed file when `named_only`: the way of file
// systems that have none.
quorvane_core::Result<TempFile> temp_file_in(const Folder& folder, std::string_view target,
                                             std::string_view extension, bool named_only);

// The rename of `put_in_place` alone, for a file flushed already, `hooks` answering for
// the file system: the error as a number as well, and whether the rename is in doubt.
// `tmp` is spent either way (removed unless it took its name or its rename is in doubt).
std::optional<WriteError> place_temp(TempFile& tmp, const std::filesystem::path& target, const WriteHooks& hooks);
}  // namespace detail

// A hidden file in a folder, made for another program to write by its name before
// `put_in_place` gives it the target's name. While the object lives its file holds an
// exclusive lock (flock), taken before the name exists where the file system allows it,
// which tells every clean-up of this program that the file is in use, whatever process
// or machine that clean-up runs in. Dropping the object removes the file unless it was
// put in place. It keeps its folder held: it is removed, and put in place, there. Its
// descriptors are closed on exec: no child holds the lock.
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Its name in its folder.
  const std::string& name() const { return name_; }
  // Its folder's path joined with its name: where it was made, as the folder was named.
  const std::filesystem::path& path() const { return path_; }

  // Flushes what the file now holds to disk, so that a power cut cannot leave it without
  // its end once it has its name. The file is opened by its name: the program that wrote
  // it may have put another file there. A file still empty is refused (the program that
  // was to write it wrote nothing) with "{target} : No data available"; the error text
  // is "{target} : {reason}".
  quorvane_core::Result<void> flush(const std::filesystem::path& target) const;

 private:
  friend quorvane_core::Result<TempFile> detail::temp_file_in(const Folder&, std::string_view, std::string_view,
                                                              bool);
  friend std::optional<WriteError> detail::place_temp(TempFile& tmp, const std::filesystem::path& target,
                                                      const detail::WriteHooks& hooks);
  friend class OutputRun;
  TempFile(int dir, std::string name, std::filesystem::path path, int fd)
      : dir_(dir), name_(std::move(name)), path_(std::move(path)), fd_(fd) {}
  // Closes the descriptors, which ends the lock, after removing the file when `remove`.
  void release(bool remove);

  int dir_ = -1;  // its folder, held
  std::string name_;
  std::filesystem::path path_;
  int fd_ = -1;
};

// An empty file in `folder`, hidden, named after the target `target` (a name in that
// folder) and for this process, ending in `extension` (by which a program writing it may
// choose the format). Such files that are abandoned in the folder, for any target named
// with the same extension, are removed first: a program killed mid-write leaves one
// behind. A file counts as abandoned when the process its name gives is not seen alive
// and no one holds its lock; one whose lock is held stays, even when its process lives
// where this one cannot see it. Fails with "{folder}/{target} : {reason}" when the folder
// refuses the file.
quorvane_core::Result<TempFile> temp_file_in(const Folder& folder, std::string_view target,
                                             std::string_view extension);

// `temp_file_in` the folder of the path `target`, as it is named now.
quorvane_core::Result<TempFile> temp_file_beside(const std::filesystem::path& target, std::string_view extension);

// Flushes the finished file `tmp` to disk (`TempFile::flush`) and renames it, in its
// folder, to the name of `target` (a path in that folder, which names it in messages),
// durably; on failure `tmp` is removed. As a write does, it never takes the place of
// what is no file: a pipe, a socket or a device at the name is left alone, with the
// reason `read_file` gives, and a folder refuses the rename. Its lock lasts until the
// rename is done. The error text is "{target} : {reason}".
quorvane_core::Result<void> put_in_place(TempFile tmp, const std::filesystem::path& target);

// The longest file name the program makes, in bytes (the limit of Linux file systems).
inline constexpr std::size_t kMaxNameBytes = 255;

// The longest file name the folder `dir` takes, in bytes: what its file system says,
// at most kMaxNameBytes; kMaxNameBytes when it cannot tell.
std::size_t name_limit(const std::filesystem::path& dir);

// `name`, built from outside data (ink names, an image's stem), made safe to
// join to a folder: "/", NUL and the other control characters (C0, DEL and C1,
// U+0080 to U+009F) become "_", leading "." and "-" are dropped, and a name
// longer than kMaxNameBytes is cut before its extension (16 bytes at most) on a
// character boundary. Fails with "nom de fichier invalide : {}"
// when nothing usable is left (empty, "." or "..").
quorvane_core::Result<std::string> safe_file_name(std::string_view name);

// An output's file name and how much of it is its stem: the first `stem_size` bytes,
// taken from a picture's name, are what a name too long for its folder loses (by whole
// characters); the rest (a plate's name, a frame number, the extension) stays.
// `stem_size` npos: everything before the extension is stem.
struct OutputName {
  std::string name;
  std::size_t stem_size = std::string::npos;
  bool operator==(const OutputName&) const = default;
};

// "{stem}{rest}" made safe as `safe_file_name` makes a name, and cut to `limit` bytes
// by its stem only; when the rest is longer than `limit` on its own, the stem goes
// and the rest loses its end before its extension. Fails as `safe_file_name` does.
quorvane_core::Result<OutputName> output_name(std::string_view stem, std::string_view rest,
                                              std::size_t limit = kMaxNameBytes);

// `name` cut to `limit` bytes as `output_name` cuts it: the stem first, then, when the
// rest alone is too long, the rest before its extension.
OutputName fit_name(const OutputName& name, std::size_t limit = kMaxNameBytes);

// `name` numbered `n`: "_{n}" before its extension ("photo_C.png" gives
// "photo_C_2.png"), cut to `limit` by its stem first, then by the end of the rest
// before the mark; the mark and the extension stay whole. The one way an output whose
// name is taken gets a name of its own: a numbered name differs from `name` as
// `fit_name` cuts it and from the name of every other number (given room for one byte
// besides the mark and the extension).
OutputName numbered_name(const OutputName& name, std::uint32_t n, std::size_t limit = kMaxNameBytes);

// `name`, or the first of its numbered names (`numbered_name` from 2 on) that is not in
// `taken`, so that two outputs of one export never share a file. Within a limit of
// kMaxNameBytes such a name is always found among the first taken.size() numbers.
OutputName distinct_name(const OutputName& name, std::span<const std::string> taken);

// The numbers `OutputRun::place` tries beyond one for each name the run wrote and each
// of its inputs: room for other links to those files in the folder.
inline constexpr std::uint32_t kSpareNumbers = 1000;

// True when the file system holding `dir` may give a file another inode number while
// the file stays as it was: exFAT, FAT, SMB (mounted `noserverino`), FUSE file systems
// (without `use_ino`) and VirtualBox shared folders number a file when the kernel caches
// it, and number it anew once it was dropped from the cache. False when it cannot tell.
bool renumbers_files(const std::filesystem::path& dir);

// What a name held when it was looked at: the file (its device and inode), its size and
// the time of its last change, to the nanosecond where the file system keeps it.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_s = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The files of one run of outputs into one folder (a job, or a save): each name is
// fitted to the folder's limit, and numbered while it would replace one of the run's
// inputs or a file the run wrote before. A file an earlier run left is replaced as any
// write replaces it. Files on disk are told apart by device and inode (a link at a
// name stands for the file it points to), so another spelling of a path, a link or a
// file system blind to case hides no clash; where the file system renumbers its files,
// a file of the same size and last change on the same device counts as the same file
// too. The run holds its folder (`Folder`): every file goes into the folder that was
// given, and none once it is gone. One thread at a time may use it.
class OutputRun {
 public:
  // Holds the folder `dir`, reads its name limit, and whether its file system renumbers
  // files (`renumbers_files`) unless `renumbers` says; the inputs are looked at when a
  // name is first placed.
  OutputRun(std::filesystem::path dir, std::vector<std::filesystem::path> inputs,
            std::optional<bool> renumbers = std::nullopt);

  struct Placed {
    std::string name;
    bool renamed = false;  // numbered, the name being taken
    // Set when no name was found (every number tried is taken, EEXIST): nothing may be
    // written, and `name` is the plain one, for the message.
    std::optional<WriteError> error;
  };
  // The name `name` takes in the folder. Numbers are tried up to one for each name the
  // run wrote and each of its inputs, and kSpareNumbers more.
  Placed place(const OutputName& name);
  // True when a file written as `name` would replace an input or a file of this run.
  bool taken(const std::string& name);
  // Notes that the run wrote `name` in its folder: the file found there now.
  void wrote(const std::string& name);
  // Writes `bytes` as `name` in the folder (`write_file_error`, a link standing there
  // replaced; `hooks` for tests) and notes the file as the run's: the very file
  // written, read from the write's own descriptor once the file has its name, so that
  // one another program puts at the name meanwhile never passes for it; a file whose
  // stamp cannot be read then is the run's all the same. Nothing is written once the
  // folder is gone (`gone`, looked at first, and again when the write fails as a lost
  // folder makes it fail): the error then says so (`folder_gone`). A connection cut
  // (`connection_cut`) is a folder gone, for every later write and look too; a file
  // whose rename it cut (`WriteError::in_doubt`) is not counted, but kept as `in_doubt`.
  std::optional<WriteError> write(const std::string& name, std::span<const std::uint8_t> bytes,
                                  const detail::WriteHooks& hooks);
  // `write` with the run's hooks (`set_hooks`), none unless a test gave them.
  std::optional<WriteError> write(const std::string& name, std::span<const std::uint8_t> bytes) {
    return write(name, bytes, hooks_);
  }
  // Gives the file `tmp` (made in the run's folder, finished and flushed:
  // `TempFile::flush`) the name `name`, as `put_in_place` does, and notes it as the
  // run's, as `write` notes a file: nothing once the folder is gone, what is no file at
  // the name left alone, and a rename a connection cut counted as `write` counts it.
  std::optional<WriteError> put_in_place(TempFile tmp, const std::string& name);
  // For tests: the hooks of every write of the run that is given none.
  void set_hooks(detail::WriteHooks hooks) { hooks_ = std::move(hooks); }
  // True when the run's folder is gone: `Folder::gone`, or a write met a connection cut.
  bool gone() const { return cut_ || folder_.gone(); }

  // What a look at the run's files found.
  struct Look {
    // The names the run wrote, in the order written, that no longer hold what it left
    // there: replaced or removed since, or changed in place. A name holds it while its
    // size and last change are those the write left and, where the file system keeps
    // its numbers, its inode too; one whose stamp was never read, while it is a file.
    std::vector<std::string> replaced;
    // The folder is gone (`gone`, or a look at a file failed as `folder_lost` says): its
    // files went with it, and none is named as replaced.
    bool folder_gone = false;
    // The errno of a look that failed otherwise (no permission to look into the folder):
    // the files could not be checked, and none is named as replaced. 0 when they were.
    int unchecked = 0;
    bool operator==(const Look&) const = default;
  };
  // Looks at the files the run wrote: one look at the folder, one lstat per name.
  Look look() const;
  // How many files the run wrote: those known to have taken their name.
  std::size_t written_count() const { return written_.size(); }
  // The file whose rename a connection cut, if any: it may or may not be in the folder.
  const std::optional<std::string>& in_doubt() const { return in_doubt_; }
  // The names of the folder's entries that `among` accepts and that are taken, read
  // from the folder once; none when it cannot be read.
  std::vector<std::string> taken_among(const std::function<bool(std::string_view)>& among);

  const std::filesystem::path& dir() const { return folder_.path(); }
  const Folder& folder() const { return folder_; }
  std::size_t limit() const { return limit_; }
  // Whether the folder's file system counts as renumbering its files.
  bool renumbers() const { return renumbers_; }

 private:
  // Files known to the run, found again by inode or, where the file system renumbers
  // them, by size and last change.
  struct Known {
    std::set<std::pair<std::uint64_t, std::uint64_t>> ids;  // device, inode
    std::set<std::array<std::int64_t, 4>> contents;         // device, size, last change (s, ns)
    void add(const FileStamp& stamp);
    bool holds(const FileStamp& stamp, bool renumbers) const;
  };
  Folder folder_;
  std::size_t limit_;
  bool renumbers_;
  std::vector<std::filesystem::path> inputs_;
  std::optional<Known> input_files_;
  Known written_files_;
  std::set<std::string> written_names_;
  // In the order written, with what each held when written; none when that could not
  // be read.
  std::vector<std::pair<std::string, std::optional<FileStamp>>> written_;
  bool cut_ = false;  // a write met a connection cut: the folder is gone
  std::optional<std::string> in_doubt_;
  detail::WriteHooks hooks_;
  // Notes `name` as written, holding the file `stamp`.
  void note(const std::string& name, std::optional<FileStamp> stamp);
  // The error of a file of the run at `path` that is refused before it is tried: the
  // folder was never held, or is gone.
  std::optional<WriteError> refused_at_once(const std::filesystem::path& path) const;
  // The end of a file of the run given the name `name`: noted as written, holding `made`
  // (the errno `unstamped` of reading it), or its `error`, told as a folder gone or in doubt.
  std::optional<WriteError> took(const std::string& name, std::optional<WriteError> error,
                                 std::optional<FileStamp> made, int unstamped);
};

namespace detail {

quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       const WriteHooks& hooks, AtLink at_link = AtLink::Follow);
std::optional<WriteError> write_file_error(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                           const WriteHooks& hooks, AtLink at_link = AtLink::Follow);

}  // namespace detail

}  // namespace quorvane::files
