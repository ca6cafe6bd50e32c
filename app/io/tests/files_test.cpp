#include "app/io/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/io/process.h"
#include "app/io/reasons.h"
#include "core/unicode.h"
#include "app/tests/exfat_mount.h"
#include "app/tests/lease_holder.h"
#include "app/tests/lock_free.h"
#include "app/tests/named_pipe.h"
#include "app/tests/plain_user.h"
#include "app/tests/temp_dir.h"

namespace quorvane::files {
namespace {
namespace fs = std::filesystem;
using test::lock_free;

// Each test works in a temporary folder of its own.
class FilesTest : public ::testing::Test {
 protected:
  static void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  static quorvane_core::Result<void> write(const fs::path& p, std::string_view text, bool named_only,
                                           std::function<void()> after_write = {}) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return detail::write_file(p, bytes, detail::WriteHooks{named_only, std::move(after_write), {}, {}});
  }

  const test::TempDir temp_{"files"};
  const fs::path root_ = temp_.path();
};

// Both ways of writing: through an unnamed file, and through a named temporary file.
constexpr bool kNamedOnly[] = {false, true};

std::string way(bool named_only) { return named_only ? "named temporary file" : "unnamed file"; }

// Runs `body` in a child process; returns the child's pid once it has ended,
// and the signal that ended it (0 when it exited).
std::pair<pid_t, int> run_in_child(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {pid, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// A socket bound at `path`, or -1.
int bound_socket(const fs::path& path) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (sock < 0 || ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return sock;
  ::close(sock);
  return -1;
}

bool unnamed_files_supported(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST_F(FilesTest, ReadFileReturnsEveryByteAndReportsThePath) {
  std::string bytes(200000, '\0');  // several reads' worth, with NUL bytes inside
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  put(root_ / "big.bin", bytes);
  const auto read = read_file(root_ / "big.bin", bytes.size());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, bytes);

  put(root_ / "empty", "");
  EXPECT_EQ(read_file(root_ / "empty", 0).value(), "");

  const auto missing = read_file(root_ / "missing.json", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (root_ / "missing.json").string() + " : No such file or directory");
  // A folder opens but cannot be read: an error like any other, not an exception.
  fs::create_directories(root_ / "folder.json");
  const auto folder = read_file(root_ / "folder.json", 100);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), (root_ / "folder.json").string() + " : Is a directory");
}

TEST_F(FilesTest, OnlyRegularFilesAreReadAndNothingWaitsForAWriter) {
  const test::NamedPipe pipe(root_ / "x.png");
  ASSERT_TRUE(pipe.made());
  const fs::path socket_path = root_ / "s.png";
  const int sock = bound_socket(socket_path);
  ASSERT_GE(sock, 0) << std::strerror(errno);
  fs::create_symlink("/dev/null", root_ / "null.png");
  fs::create_symlink("loop-b.png", root_ / "loop-a.png");
  fs::create_symlink("loop-a.png", root_ / "loop-b.png");
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {pipe.path(), reasons::reason("whyPipe")},
      {socket_path, reasons::reason("whySocket")},
      {root_ / "null.png", reasons::reason("whyDevice")},
      {root_ / "loop-a.png", "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    const auto read = read_file(c.path, 100);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.path.string() + " : " + c.reason);
    const auto look = hold_file(c.path);
    ASSERT_FALSE(look);
    EXPECT_EQ(look.error(), read.error());
  }
  EXPECT_FALSE(pipe.released()) << "a read waited for the pipe's writer";
  ::close(sock);

  // A device that never ends is refused before a byte of it is read. In a child with
  // little memory: a read that went on would end it instead of filling the machine.
  fs::create_symlink("/dev/zero", root_ / "zero.png");
  const pid_t pid = fork();
  if (pid == 0) {
    ::alarm(20);
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit cap{rlim_t{1} << 31, rlim_t{1} << 31};
    ::setrlimit(RLIMIT_AS, &cap);
#endif
    const auto read = read_file(root_ / "zero.png", std::uint64_t{1} << 40);
    _exit(!read && read.error().ends_with(" : " + reasons::reason("whyDevice")) ? 0 : 3);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The bytes this process has read so far, as the kernel counts them.
std::uint64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST_F(FilesTest, AFileOverItsBoundIsRefusedAtOnceWithItsSize) {
  // Sparse: 50 GB that take no disk, and would take all memory.
  const fs::path big = root_ / "big.png";
  std::ofstream(big).close();
  fs::resize_file(big, std::uintmax_t{50} << 30);
  const auto refused = read_file(big, std::uint64_t{1} << 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), big.string() + " : " + reasons::reason("whyTooLarge", {"51200", "1"}));

  put(root_ / "edge", std::string(1000, 'x'));
  EXPECT_EQ(read_file(root_ / "edge", 1000).value(), std::string(1000, 'x'));
  const auto over = read_file(root_ / "edge", 999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), (root_ / "edge").string() + " : " + reasons::reason("whyTooLarge", {"1", "0"}));
}

TEST_F(FilesTest, AFileWhoseFirstBytesAreRefusedIsReadNoFurther) {
  std::vector<std::string> seen;
  const Head head{16, [&seen](std::span<const std::uint8_t> first) -> std::optional<std::string> {
                    seen.emplace_back(reinterpret_cast<const char*>(first.data()), first.size());
                    if (seen.back().starts_with("OK")) return std::nullopt;
                    return "not OK";
                  }};
  // 64 MB whose first bytes say nothing known: refused once 16 of them are read.
  const fs::path junk = root_ / "junk.png";
  put(junk, "NO, nothing here");
  fs::resize_file(junk, std::uintmax_t{64} << 20);
  const std::uint64_t before = bytes_read_by_process();
  const auto refused = read_file(junk, std::uint64_t{1} << 30, head);
  const std::uint64_t read = bytes_read_by_process() - before;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), junk.string() + " : not OK");
  EXPECT_LT(read, std::uint64_t{1} << 20) << "the file was read whole";
  EXPECT_EQ(seen.back(), "NO, nothing here");

  // Accepted, the file is read whole; shorter than its head, it is whole already.
  std::string whole = "OK" + std::string(100, '.');
  put(root_ / "ok.png", whole);
  EXPECT_EQ(read_file(root_ / "ok.png", 1000, head).value(), whole);
  EXPECT_EQ(seen.back(), whole.substr(0, 16));
  put(root_ / "short.png", "OK!");
  EXPECT_EQ(read_file(root_ / "short.png", 1000, head).value(), "OK!");
  EXPECT_EQ(seen.back(), "OK!");
}

// Another program's lease (a file server's, say) makes an open wait until it is let go,
// as it makes every program's open wait: the file is read, not refused.
TEST_F(FilesTest, AFileUnderALeaseIsReadOnceItsHolderLetsGo) {
  const fs::path file = root_ / "leased.png";
  put(file, "leased bytes");
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::alarm(30);
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);  // the lease-break signal
    sigprocmask(SIG_BLOCK, &io, nullptr);
    const int fd = ::open(file.c_str(), O_RDWR);
    const bool leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    (void)!::write(ready[1], leased ? "y" : "n", 1);
    if (!leased) _exit(2);
    const timespec patience{20, 0};
    if (::sigtimedwait(&io, nullptr, &patience) != SIGIO) _exit(3);
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    _exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  (void)!::read(ready[0], &answer, 1);
  ::close(ready[0]);
  std::optional<quorvane_core::Result<std::string>> read;
  if (answer == 'y') read = read_file(file, 100);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (answer != 'y') GTEST_SKIP() << "this file system takes no lease";
  ASSERT_TRUE(*read) << read->error();
  EXPECT_EQ(**read, "leased bytes");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(FilesTest, ALeaseNeverLetGoIsWaitedForBrieflyAndByAWorkerAsLongAsTheKernelWaits) {
  // The holder keeps its lease: every open of the file waits for the kernel's lease-break
  // time, 45 s. A worker's read waits with it and reads the file once the holder lets go;
  // a read with the interface's patience gives up after about a second, saying why. The
  // holder lets go by itself after 15 s: a brief read that waited for the kernel fails
  // its deadline first.
  using namespace std::chrono_literals;
  const fs::path file = root_ / "leased.png";
  put(file, "leased bytes");
  std::future<quorvane_core::Result<std::string>> whole;
  test::LeaseHolder holder(file);
  if (!holder.leased()) GTEST_SKIP() << "this file system takes no lease";
  whole = std::async(std::launch::async, [&] { return read_file(file, 100, {}, LeaseWait::Whole); });
  ASSERT_TRUE(holder.break_begun(10s)) << "the worker's read never asked the holder to let go";
  auto brief = std::async(std::launch::async, [&] { return read_file(file, 100); });
  ASSERT_EQ(brief.wait_for(10s), std::future_status::ready) << "the brief read gave no answer within 10 s";
  const auto refused = brief.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), file.string() + " : " + reasons::reason("whyInUse"));
  // Begun before the brief read, the worker's read still waits.
  EXPECT_EQ(whole.wait_for(0s), std::future_status::timeout) << "the worker's read gave up";
  holder.let_go();
  ASSERT_EQ(whole.wait_for(10s), std::future_status::ready) << "the worker's read went on waiting";
  const auto read = whole.get();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "leased bytes");
}

TEST_F(FilesTest, AWriteNeverPutsAFileInThePlaceOfWhatIsNoFile) {
  const test::NamedPipe pipe(root_ / "fifo.json");
  ASSERT_TRUE(pipe.made());
  fs::create_symlink(pipe.path(), root_ / "linked.json");
  const fs::path socket_path = root_ / "s.json";
  const int sock = bound_socket(socket_path);
  ASSERT_GE(sock, 0) << std::strerror(errno);
  struct Case {
    fs::path path;
    AtLink at_link;
    std::string reason;
  };
  const Case cases[] = {
      {pipe.path(), AtLink::Follow, reasons::reason("whyPipe")},
      {pipe.path(), AtLink::Replace, reasons::reason("whyPipe")},
      {root_ / "linked.json", AtLink::Follow, reasons::reason("whyPipe")},
      {socket_path, AtLink::Replace, reasons::reason("whySocket")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    const auto written = write_file(c.path, "{}", c.at_link);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.path.string() + " : " + c.reason);
  }
  EXPECT_TRUE(fs::is_fifo(pipe.path()));
  EXPECT_TRUE(fs::is_socket(socket_path));
  EXPECT_EQ(names_in(root_), (std::set<std::string>{"fifo.json", "linked.json", "s.json"}));
  // A link a job finds at its name is replaced, and what it led to stays.
  ASSERT_TRUE(write_file(root_ / "linked.json", "{}", AtLink::Replace)) << "replacing the link";
  EXPECT_EQ(get(root_ / "linked.json"), "{}");
  EXPECT_TRUE(fs::is_fifo(pipe.path()));
  EXPECT_FALSE(pipe.released());
  ::close(sock);
}

TEST_F(FilesTest, WriteFileReplacesContentAndLeavesNoTemporaryFile) {
  const fs::path target = root_ / "settings.json";
  put(target, "old");
  ASSERT_TRUE(write_file(target, std::string_view("new content")));
  EXPECT_EQ(get(target), "new content");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

  for (const bool named_only : kNamedOnly) {
    SCOPED_TRACE(way(named_only));
    ASSERT_TRUE(write(target, way(named_only), named_only));
    EXPECT_EQ(get(target), way(named_only));
    EXPECT_EQ(names_in(root_), std::set<std::string>{"settings.json"});
  }
}

TEST_F(FilesTest, WriteFileTakesTheLongestNamesTheFolderAllows) {
  const fs::path target = root_ / (std::string(250, 'n') + ".json");  // 255 bytes
  const auto written = write_file(target, std::string_view("long"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(get(target), "long");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

  const auto named = write(target, "named", true);
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(get(target), "named");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, WriteFileKeepsThePermissionsOfTheFileItReplaces) {
  const fs::path target = root_ / "project.json";
  put(target, "old");
  const auto private_rw = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(target, private_rw);
  ASSERT_TRUE(write_file(target, std::string_view("new")));
  EXPECT_EQ(get(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), private_rw);

  // A new file gets the usual 0666 less the process's file-creation mask.
  const mode_t old_mask = umask(027);
  for (const bool named_only : kNamedOnly) {
    SCOPED_TRACE(way(named_only));
    const fs::path fresh = root_ / ("fresh-" + std::to_string(named_only));
    ASSERT_TRUE(write(fresh, "x", named_only));
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_TRUE(write(target, "again", named_only));
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  umask(old_mask);
}

TEST_F(FilesTest, WriteFileWritesThroughALinkAndKeepsIt) {
  fs::create_directories(root_ / "dotfiles");
  put(root_ / "dotfiles" / "settings.json", "old");
  fs::create_symlink(root_ / "dotfiles" / "settings.json", root_ / "settings.json");
  ASSERT_TRUE(write_file(root_ / "settings.json", std::string_view("new")));
  EXPECT_TRUE(fs::is_symlink(root_ / "settings.json"));
  EXPECT_EQ(get(root_ / "dotfiles" / "settings.json"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "dotfiles"), fs::directory_iterator()), 1);

  ASSERT_TRUE(write(root_ / "settings.json", "named", true));
  EXPECT_TRUE(fs::is_symlink(root_ / "settings.json"));
  EXPECT_EQ(get(root_ / "dotfiles" / "settings.json"), "named");
  EXPECT_EQ(names_in(root_ / "dotfiles"), std::set<std::string>{"settings.json"});
}

TEST_F(FilesTest, AWriteToldToReplaceALinkNeverReachesWhatItPointsTo) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directories(root_ / "out");
  for (const bool named_only : kNamedOnly) {
    SCOPED_TRACE(way(named_only));
    put(root_ / "elsewhere" / "precious.png", "precious");
    fs::create_symlink(root_ / "elsewhere" / "precious.png", root_ / "out" / "plate.png");
    fs::create_symlink(root_ / "elsewhere" / "missing.png", root_ / "out" / "dangling.png");
    for (const char* name : {"plate.png", "dangling.png"}) {
      SCOPED_TRACE(name);
      const std::span bytes(reinterpret_cast<const std::uint8_t*>("plate"), 5);
      ASSERT_TRUE(detail::write_file(root_ / "out" / name, bytes, detail::WriteHooks{named_only, {}, {}, {}},
                                     AtLink::Replace).ok());
      EXPECT_FALSE(fs::is_symlink(root_ / "out" / name));
      EXPECT_EQ(get(root_ / "out" / name), "plate");
    }
    EXPECT_EQ(get(root_ / "elsewhere" / "precious.png"), "precious");
    EXPECT_EQ(names_in(root_ / "elsewhere"), std::set<std::string>{"precious.png"});
    EXPECT_EQ(names_in(root_ / "out"), (std::set<std::string>{"dangling.png", "plate.png"}));
    fs::remove(root_ / "out" / "plate.png");
    fs::remove(root_ / "out" / "dangling.png");
  }
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFileAndReportsThePath) {
  for (const bool named_only : kNamedOnly) {
    SCOPED_TRACE(way(named_only));
    // The target's folder does not exist: nothing can be written there.
    const auto missing = write(root_ / "nowhere" / "presets.json", "x", named_only);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (root_ / "nowhere" / "presets.json").string() + " : No such file or directory");

    // The rename fails (a folder stands at the target path): the old content and nothing else stays.
    const fs::path target = root_ / "last-state.json";
    fs::create_directories(target / "keep");
    const auto over_folder = write(target, "x", named_only);
    ASSERT_FALSE(over_folder);
    EXPECT_EQ(over_folder.error().rfind(target.string() + " : ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(target / "keep"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
  }
}

TEST_F(FilesTest, ASaveKilledBeforeItsRenameLeavesTheOldFileAndNoTemporaryFile) {
  if (!unnamed_files_supported(root_)) GTEST_SKIP() << "the file system of /tmp has no unnamed files";
  const fs::path target = root_ / "last-state.json";
  put(target, "old");
  const auto [pid, signal] = run_in_child([&] { (void)write(target, "new", false, [] { raise(SIGKILL); }); });
  ASSERT_EQ(signal, SIGKILL);
  EXPECT_EQ(get(target), "old");
  EXPECT_EQ(names_in(root_), std::set<std::string>{"last-state.json"});

  // A first save killed the same way leaves no file at all.
  const fs::path fresh = root_ / "presets.json";
  run_in_child([&] { (void)write(fresh, "new", false, [] { raise(SIGKILL); }); });
  EXPECT_EQ(names_in(root_), std::set<std::string>{"last-state.json"});
}

TEST_F(FilesTest, TheTemporaryFileOfAKilledSaveIsRemovedByTheNextSave) {
  // Where unnamed files are refused, a killed save leaves its named temporary file...
  const fs::path target = root_ / "last-state.json";
  put(target, "old");
  const auto [pid, signal] = run_in_child([&] { (void)write(target, "new", true, [] { raise(SIGKILL); }); });
  ASSERT_EQ(signal, SIGKILL);
  EXPECT_EQ(get(target), "old");
  std::set<std::string> names = names_in(root_);
  ASSERT_EQ(names.size(), 2u);
  names.erase("last-state.json");
  const std::string left = *names.begin();
  EXPECT_EQ(left.rfind(".last-state.json.tmp-" + std::to_string(pid) + "-", 0), 0u);
  EXPECT_EQ(get(root_ / left), "new");

  // ...which the next save of the same target removes, whichever way it writes.
  for (const bool named_only : kNamedOnly) {
    SCOPED_TRACE(way(named_only));
    put(root_ / left, "stale");
    ASSERT_TRUE(write(target, "newer", named_only));
    EXPECT_EQ(get(target), "newer");
    EXPECT_EQ(names_in(root_), std::set<std::string>{"last-state.json"});
  }
}

TEST_F(FilesTest, OnlyTemporaryFilesOfDeadProcessesForTheSameTargetAreRemoved) {
  const pid_t dead = run_in_child([] {}).first;
  const std::string d = std::to_string(dead);
  const std::string live = std::to_string(getppid());
  struct Case { std::string name; bool removed; };
  const Case cases[] = {
      {".t.json.tmp-" + d + "-7", true},
      {".t.json.tmp-" + live + "-7", false},              // its process may still be writing
      {".t.json.tmp-" + std::to_string(getpid()) + "-7", false},
      {".other.json.tmp-" + d + "-7", false},             // another target's
      {".t.json.tmp-" + d, false},                        // not a name this program makes
      {".t.json.tmp-" + d + "-7x", false},
      {"t.json.tmp-" + d + "-7", false},
      {".t.json.tmp--" + d + "-7", false}};
  for (const Case& c : cases) put(root_ / c.name, "x");
  ASSERT_TRUE(write_file(root_ / "t.json", std::string_view("new")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(root_ / c.name), !c.removed);
  }
}

TEST_F(FilesTest, WriteErrorsTellAFolderThatRefusesEveryFileFromOneFilesTrouble) {
  fs::create_directories(root_ / "out" / "taken.png");  // a folder where a file should go
  put(root_ / "plain", "x");
  struct Case {
    const char* name;
    fs::path path;
    int code;
    bool folder;
  };
  const Case cases[] = {
      {"the folder is gone", root_ / "gone" / "a.png", ENOENT, true},
      {"the folder is a file", root_ / "plain" / "a.png", ENOTDIR, true},
      {"a folder stands at the file's name", root_ / "out" / "taken.png", EISDIR, false},
      {"the name is too long", root_ / "out" / (std::string(300, 'n') + ".png"), ENAMETOOLONG, false},
  };
  const std::uint8_t byte = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<WriteError> error = write_file_error(c.path, std::span(&byte, 1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code) << error->text;
    EXPECT_EQ(error->text, c.path.string() + " : " + std::strerror(c.code));
    EXPECT_EQ(folder_refuses(error->code), c.folder);
  }
  EXPECT_FALSE(write_file_error(root_ / "out" / "a.png", std::span(&byte, 1)));
  EXPECT_EQ(get(root_ / "out" / "a.png"), "\x01");
}

TEST_F(FilesTest, AFullOrReadOnlyFileSystemRefusesTheFolder) {
  // Small file systems of a child process's own, mounted in a user namespace where the
  // system allows it: one of 64 kB, then the same read-only.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const fs::path mount_point = root_ / "disk";
  fs::create_directories(mount_point);
  const auto [pid, signal] = run_in_child([&] {
    int codes[2] = {-1, -1};
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const auto put_text = [](const char* path, const std::string& text) {
      std::ofstream(path) << text;
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      put_text("/proc/self/setgroups", "deny");
      put_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
      put_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
          ::mount("none", mount_point.c_str(), "tmpfs", 0, "size=64k") == 0) {
        const std::vector<std::uint8_t> big(256 * 1024, 7);
        if (const auto e = write_file_error(mount_point / "big.png", big)) codes[0] = e->code;
        if (::mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
          if (const auto e = write_file_error(mount_point / "small.png", std::span(big.data(), 1))) codes[1] = e->code;
        }
      }
    }
    (void)!::write(report[1], codes, sizeof codes);
  });
  ::close(report[1]);
  int codes[2] = {-1, -1};
  const ssize_t got = ::read(report[0], codes, sizeof codes);
  ::close(report[0]);
  ASSERT_EQ(signal, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof codes));
  if (codes[0] == -1) GTEST_SKIP() << "no file system of its own may be mounted here";
  EXPECT_EQ(codes[0], ENOSPC);
  EXPECT_EQ(codes[1], EROFS);
  EXPECT_TRUE(folder_refuses(ENOSPC));
  EXPECT_TRUE(folder_refuses(EROFS));
  EXPECT_TRUE(folder_refuses(EACCES));
  EXPECT_TRUE(folder_refuses(EPERM));
  EXPECT_TRUE(folder_refuses(EDQUOT));
  EXPECT_FALSE(folder_refuses(EIO));
  EXPECT_TRUE(fs::is_empty(mount_point));  // the child's file system stayed its own
}

TEST_F(FilesTest, AFileAnotherProgramWritesTakesItsNameOnlyWhenPutInPlace) {
  const fs::path film = root_ / "demo_anim.mp4";
  put(film, "old film");
  // A temporary file of an assembly killed with its program, and one of a live process.
  const pid_t dead = run_in_child([] {}).first;
  const std::string stale = ".demo_anim.mp4.tmp-" + std::to_string(dead) + "-0.mp4";
  const std::string live = ".demo_anim.mp4.tmp-" + std::to_string(getppid()) + "-0.mp4";
  for (const bool named_only : kNamedOnly) {
    SCOPED_TRACE(way(named_only));
    put(film, "old film");
    put(root_ / stale, "partial");
    put(root_ / live, "partial");
    auto tmp = detail::temp_file_in(Folder(root_), "demo_anim.mp4", ".mp4", named_only);
    ASSERT_TRUE(tmp) << tmp.error();
    const fs::path path = tmp->path();
    EXPECT_EQ(path.parent_path(), root_);
    const std::string name = path.filename().string();
    EXPECT_TRUE(name.starts_with(".demo_anim.mp4.tmp-" + std::to_string(getpid()) + "-")) << name;
    EXPECT_TRUE(name.ends_with(".mp4")) << name;
    EXPECT_EQ(get(path), "");
    {
      const auto again = detail::temp_file_in(Folder(root_), "demo_anim.mp4", ".mp4", named_only);
      ASSERT_TRUE(again);
      EXPECT_NE(again->path(), path);  // each asks for a file of its own
    }
    // One dropped is removed.
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"demo_anim.mp4", live, name}));

    put(path, "new film");
    ASSERT_TRUE(put_in_place(std::move(*tmp), film));
    EXPECT_EQ(get(film), "new film");
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"demo_anim.mp4", live}));
  }

  // A rename that fails, and a file left empty, remove the temporary file and keep the old one.
  fs::create_directories(root_ / "taken.mp4" / "x");
  struct Case {
    const char* name;
    fs::path target;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"a folder at the name", root_ / "taken.mp4", "film", (root_ / "taken.mp4").string() + " : Is a directory"},
      {"nothing written", film, "", film.string() + " : No data available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tmp = temp_file_beside(c.target, ".mp4");
    ASSERT_TRUE(tmp);
    const fs::path path = tmp->path();
    put(path, c.bytes);
    const auto refused = put_in_place(std::move(*tmp), c.target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_EQ(get(film), "new film");
  const auto unwritable = temp_file_beside(root_ / "gone" / "a.mp4", ".mp4");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), (root_ / "gone" / "a.mp4").string() + " : No such file or directory");
}

TEST_F(FilesTest, AFilmIsNeverPutInThePlaceOfWhatIsNoFile) {
  // A pipe, a socket, a device node or a folder at the film's name stays as it is, and
  // the film is refused with the writer's own reason, as a written file is; alone, or
  // within a run, which counts it as no file of its own. A link at the name is replaced,
  // never followed.
  const test::NamedPipe pipe(root_ / "pipe.mp4");
  ASSERT_TRUE(pipe.made());
  const int sock = bound_socket(root_ / "socket.mp4");
  ASSERT_GE(sock, 0) << std::strerror(errno);
  const bool device = ::mknod((root_ / "device.mp4").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
  fs::create_directories(root_ / "folder.mp4" / "inside");
  fs::create_symlink(pipe.path(), root_ / "link.mp4");
  struct Case {
    std::string name;
    std::string reason;  // empty: the film takes the name
  };
  std::vector<Case> cases = {
      {"pipe.mp4", reasons::reason("whyPipe")},
      {"socket.mp4", reasons::reason("whySocket")},
      {"folder.mp4", std::strerror(EISDIR)},
      {"link.mp4", ""},
  };
  if (device) cases.push_back({"device.mp4", reasons::reason("whyDevice")});
  for (const bool in_run : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (in_run ? " within a run" : " alone"));
      const fs::path target = root_ / c.name;
      auto tmp = temp_file_in(Folder(root_), c.name, ".mp4");
      ASSERT_TRUE(tmp) << tmp.error();
      const fs::path hidden = tmp->path();
      put(hidden, "film");
      ASSERT_TRUE(tmp->flush(target));
      OutputRun run(root_, {});
      std::optional<WriteError> refused;
      if (in_run) {
        refused = run.put_in_place(std::move(*tmp), c.name);
      } else if (const auto placed = put_in_place(std::move(*tmp), target); !placed) {
        refused = WriteError{0, placed.error()};
      }
      EXPECT_FALSE(fs::exists(hidden));
      if (c.reason.empty()) {
        EXPECT_FALSE(refused) << refused->text;
        EXPECT_EQ(get(target), "film");
        EXPECT_EQ(run.written_count(), in_run ? 1u : 0u);
        fs::remove(target);
        fs::create_symlink(pipe.path(), target);
        continue;
      }
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->text, target.string() + " : " + c.reason);
      if (in_run) {
        EXPECT_EQ(refused->reason, c.reason);
        EXPECT_FALSE(refused->folder_gone);
        EXPECT_FALSE(refused->in_doubt);
        EXPECT_FALSE(files::folder_refuses(refused->code)) << "one file's trouble";
        EXPECT_EQ(run.written_count(), 0u);
      }
    }
  }
  EXPECT_TRUE(fs::is_fifo(pipe.path()));
  EXPECT_FALSE(pipe.released());
  EXPECT_TRUE(fs::is_socket(root_ / "socket.mp4"));
  if (device) {
    EXPECT_TRUE(fs::is_character_file(root_ / "device.mp4"));
  }
  EXPECT_TRUE(fs::exists(root_ / "folder.mp4" / "inside"));
  // A written file meets the same: its error gives the writer's reason alone as well.
  const std::uint8_t byte = 1;
  const std::optional<WriteError> written = write_file_error(pipe.path(), std::span(&byte, 1));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->reason, reasons::reason("whyPipe"));
  ::close(sock);
}

TEST_F(FilesTest, AFilmPutInPlaceWithinARunIsCountedAsItsWritesAre) {
  // The film is one of the run's files once it has its name; a rename a connection cut
  // answered leaves it in doubt and the folder gone, and nothing is put in place in a
  // folder gone.
  using Call = detail::WriteHooks::Call;
  struct Case {
    const char* name;
    int answer;  // the rename's errno as the file system gives it
    bool done;   // the rename was carried out
  };
  const Case cases[] = {
      {"put in place", 0, true},
      {"its rename done, its answer cut", ECONNABORTED, true},
      {"its rename aborted before it was done", ECONNABORTED, false},
      {"its rename sent to a dead daemon", ENOTCONN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir("film-run");
    OutputRun run(dir.path(), {});
    const std::uint8_t byte = 1;
    ASSERT_FALSE(run.write("a.png", std::span(&byte, 1)));
    detail::WriteHooks hooks;
    hooks.answer = [&](Call call, int err) {
      if (call != Call::Rename) return err;
      if (!c.done) fs::remove(dir.path() / "a.mp4");
      return c.answer;
    };
    run.set_hooks(hooks);
    auto tmp = temp_file_in(run.folder(), "a.mp4", ".mp4");
    ASSERT_TRUE(tmp) << tmp.error();
    put(tmp->path(), "film");
    ASSERT_TRUE(tmp->flush(dir.path() / "a.mp4"));
    const std::optional<WriteError> error = run.put_in_place(std::move(*tmp), "a.mp4");
    EXPECT_EQ(fs::exists(dir.path() / "a.mp4"), c.done);
    if (c.answer == 0) {
      EXPECT_FALSE(error) << error->text;
      EXPECT_EQ(run.written_count(), 2u);
      EXPECT_EQ(run.look(), OutputRun::Look{});
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.answer);
    EXPECT_TRUE(error->folder_gone);
    const bool in_doubt = c.answer != ENOTCONN;
    EXPECT_EQ(error->in_doubt, in_doubt);
    EXPECT_EQ(run.in_doubt(), in_doubt ? std::optional<std::string>("a.mp4") : std::nullopt);
    EXPECT_EQ(run.written_count(), 1u);
    EXPECT_TRUE(run.gone());
    // Gone for the next film too, which is never tried.
    auto next = temp_file_in(run.folder(), "b.mp4", ".mp4");
    ASSERT_TRUE(next) << next.error();
    put(next->path(), "film");
    const std::optional<WriteError> again = run.put_in_place(std::move(*next), "b.mp4");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->folder_gone);
    EXPECT_FALSE(again->in_doubt);
    EXPECT_FALSE(fs::exists(dir.path() / "b.mp4"));
  }
}

TEST_F(FilesTest, TemporaryFilesOfKilledFilmsAreRemovedWhateverTheFilmIsCalled) {
  const std::string d = std::to_string(run_in_child([] {}).first);
  const std::string live = std::to_string(getppid());
  const std::string self = std::to_string(getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".other_anim.mp4.tmp-" + d + "-3.mp4", true},
      {".x.mp4.tmp-" + d + "-0.mp4", true},
      {"." + std::string(200, 'a') + ".tmp-" + d + "-0.mp4", true},  // a long film name, cut
      {"." + std::string(150, 'a') + ".tmp-" + d + "-0.mp4", false},  // no film's name, nor cut
      {".other_anim.mp4.tmp-" + live + "-3.mp4", false},               // its process may still write it
      {".other_anim.mp4.tmp-" + self + "-3.mp4", false},
      {".notes.json.tmp-" + d + "-1", false},                            // a file of another kind
      {".other_anim.mp4.tmp-" + d + "-3.mp4.part", false},
      {".other_anim.mp4.tmp-" + d + "-3.x.mp4", false},
      {".other_anim.mp4.tmp-" + d + ".mp4", false},
      {"other_anim.mp4.tmp-" + d + "-3.mp4", false},
      {"holiday.mp4", false},
  };
  for (const Case& c : cases) put(root_ / c.name, "x");
  const auto tmp = temp_file_beside(root_ / "demo_anim.mp4", ".mp4");
  ASSERT_TRUE(tmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(root_ / c.name), !c.removed);
  }
}

// An exclusive lock on a file, as a writer of this program holds it; ended when dropped.
class Holder {
 public:
  explicit Holder(const fs::path& path) : fd_(open(path.c_str(), O_WRONLY | O_CLOEXEC)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { close(fd_); }

 private:
  int fd_;
};

TEST_F(FilesTest, ATemporaryFileWhoseLockIsHeldStaysWhateverItsNameSaysOfItsProcess) {
  // A writer in another PID namespace, or on another machine sharing the folder, looks
  // dead from here: the lock it holds tells that it still writes.
  const std::string d = std::to_string(run_in_child([] {}).first);
  struct Case {
    const char* what;
    std::string held;
    std::string free;
    std::function<bool()> clean;
  };
  const Case cases[] = {
      {"a film", ".their_anim.mp4.tmp-" + d + "-0.mp4", ".their_anim.mp4.tmp-" + d + "-1.mp4",
       [this] { return temp_file_beside(root_ / "demo_anim.mp4", ".mp4").ok(); }},
      {"a save", ".t.json.tmp-" + d + "-0", ".t.json.tmp-" + d + "-1",
       [this] { return write_file(root_ / "t.json", std::string_view("new")).ok(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(root_ / c.held, "partial");
    put(root_ / c.free, "partial");
    {
      const Holder writer(root_ / c.held);
      ASSERT_TRUE(c.clean());
      EXPECT_EQ(get(root_ / c.held), "partial");
      EXPECT_FALSE(fs::exists(root_ / c.free));  // no one holds it: abandoned
    }
    // Once its writer is gone, the next clean-up removes it.
    ASSERT_TRUE(c.clean());
    EXPECT_FALSE(fs::exists(root_ / c.held));
  }
}

TEST_F(FilesTest, ATemporaryFileIsLockedFromItsMakingToItsEnd) {
  const std::string d = std::to_string(run_in_child([] {}).first);
  // The file also named as a dead process's (one file, one lock), as a writer that this
  // process cannot see is seen.
  const fs::path seen = root_ / (".their_anim.mp4.tmp-" + d + "-0.mp4");
  for (const bool named_only : kNamedOnly) {
    SCOPED_TRACE(way(named_only));
    fs::path path;
    std::optional<process::Child> child;
    {
      auto tmp = detail::temp_file_in(Folder(root_), "demo_anim.mp4", ".mp4", named_only);
      ASSERT_TRUE(tmp) << tmp.error();
      path = tmp->path();
      EXPECT_EQ(lock_free(path), false);
      fs::create_hard_link(path, seen);
      // A child started while the file is locked...
      auto spawned = process::Child::spawn("/bin/sleep", std::vector<std::string>{"30"}, process::Streams{});
      ASSERT_TRUE(spawned) << spawned.error();
      child.emplace(std::move(*spawned));
      ASSERT_TRUE(temp_file_beside(root_ / "other_anim.mp4", ".mp4"));
      EXPECT_TRUE(fs::exists(seen));
    }
    EXPECT_FALSE(fs::exists(path));
    // ...does not keep the lock once the file is dropped.
    EXPECT_EQ(lock_free(seen), true);
    ASSERT_TRUE(temp_file_beside(root_ / "other_anim.mp4", ".mp4"));
    EXPECT_FALSE(fs::exists(seen));
  }

  // A save's named temporary file is locked while it is written.
  bool locked = false;
  ASSERT_TRUE(write(root_ / "t.json", "new", true, [&] {
    for (const auto& e : fs::directory_iterator(root_)) {
      if (e.path().filename().string().starts_with(".t.json.tmp-")) locked = lock_free(e.path()) == false;
    }
  }));
  EXPECT_TRUE(locked);
}

TEST_F(FilesTest, AnOutputRunNeverReplacesItsInputsNorWhatItWrote) {
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  put(out / "photo.png", "photo");
  put(root_ / "elsewhere.png", "other photo");
  fs::create_symlink(root_ / "elsewhere.png", out / "linked.png");
  ASSERT_EQ(::link((out / "photo.png").c_str(), (out / "hard.png").c_str()), 0);
  put(out / "earlier.png", "an earlier run's");
  // The inputs as the user gave them: one through another spelling of its folder.
  OutputRun run(out, {root_ / "out" / ".." / "out" / "photo.png", root_ / "elsewhere.png"});
  EXPECT_EQ(run.limit(), kMaxNameBytes);
  struct Case {
    const char* name;
    std::string in;
    std::string want;
    bool renamed;
  };
  const Case cases[] = {
      {"a free name", "new_trame.png", "new_trame.png", false},
      {"an input", "photo.png", "photo_2.png", true},
      {"a hard link to an input", "hard.png", "hard_2.png", true},
      {"a link to an input elsewhere", "linked.png", "linked_2.png", true},
      {"a file an earlier run left", "earlier.png", "earlier.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputRun::Placed placed = run.place({c.in, std::string::npos});
    EXPECT_EQ(placed.name, c.want);
    EXPECT_EQ(placed.renamed, c.renamed);
  }
  // What the run wrote is taken for the rest of it, under its name or another spelling
  // of the same file.
  put(out / "new_trame.png", "written");
  run.wrote("new_trame.png");
  ASSERT_EQ(::link((out / "new_trame.png").c_str(), (out / "alias.png").c_str()), 0);
  EXPECT_EQ(run.place({"new_trame.png", 3}).name, "new_trame_2.png");
  EXPECT_TRUE(run.taken("alias.png"));
  fs::remove(out / "new_trame.png");
  EXPECT_TRUE(run.taken("new_trame.png"));  // even once removed: two outputs never share a name
  EXPECT_FALSE(run.taken("earlier.png"));
  EXPECT_EQ(get(out / "photo.png"), "photo");
}

// The last change of the file at `p` (a link not followed).
timespec mtime_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mtim;
}

// Sets the last change of the file at `p`.
void set_mtime(const fs::path& p, timespec when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Puts at `p` a new file holding what `p` holds, with its last change: the same file as
// far as its size and time tell, under another inode, as a file system that renumbers
// its files shows the same file once the kernel has forgotten it.
void renumber(const fs::path& p) {
  const timespec when = mtime_of(p);
  const fs::path copy = p.parent_path() / (".copy-" + p.filename().string());
  fs::copy_file(p, copy);
  set_mtime(copy, when);
  fs::rename(copy, p);
}

TEST_F(FilesTest, AnOutputRunTellsWhichOfItsFilesAreNoLongerThere) {
  // Another copy of the program writes over some of the run's names as this program
  // does (a new file renamed over the old), another program writes into the file in
  // place, or the file system gives the file another number.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool replaced_where_kept;         // on a file system that keeps its inode numbers
    bool replaced_where_renumbered;   // on one that renumbers its files
  };
  const auto write_over = [](const fs::path& p) { ASSERT_TRUE(write_file(p, std::string_view("other")).ok()); };
  // Written into in place, as `cp` over a file does: the same inode.
  const auto rewrite = [](const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    out << bytes;
  };
  const Case cases[] = {
      {"left alone", [](const fs::path&) {}, false, false},
      {"replaced", write_over, true, true},
      {"removed", [](const fs::path& p) { fs::remove(p); }, true, true},
      {"a link to elsewhere put in its place",
       [this](const fs::path& p) {
         put(root_ / "elsewhere", "x");
         set_mtime(root_ / "elsewhere", mtime_of(p));
         fs::remove(p);
         fs::create_symlink(root_ / "elsewhere", p);
       },
       true, true},
      {"renamed away and back",
       [this](const fs::path& p) {
         fs::rename(p, root_ / "moved");
         fs::rename(root_ / "moved", p);
       },
       false, false},
      {"rewritten in place with as many bytes",
       [&](const fs::path& p) {
         const timespec was = mtime_of(p);
         rewrite(p, "\x02");
         set_mtime(p, {was.tv_sec + 1, was.tv_nsec});  // whatever the clock's grain
       },
       true, true},
      {"rewritten in place at the same time",
       [&](const fs::path& p) {
         const timespec was = mtime_of(p);
         rewrite(p, "longer");
         set_mtime(p, was);
       },
       true, true},
      {"the same bytes and time under another inode", renumber, true, false},
  };
  for (const bool renumbers : {false, true}) {
    SCOPED_TRACE(renumbers ? "a file system that renumbers its files" : "a file system that keeps inode numbers");
    const fs::path dir = root_ / (renumbers ? "renumbered" : "kept");
    fs::create_directories(dir);
    OutputRun run(dir, {}, renumbers);
    EXPECT_EQ(run.renumbers(), renumbers);
    const std::uint8_t byte = 1;
    for (const Case& c : cases) ASSERT_FALSE(run.write(c.name, std::span(&byte, 1))) << c.name;
    put(dir / "saved", "a save");
    run.wrote("saved");  // a file another program wrote by its name, noted once there
    EXPECT_EQ(run.written_count(), std::size(cases) + 1);
    EXPECT_EQ(run.look(), OutputRun::Look{});
    write_over(dir / "saved");
    std::vector<std::string> want;
    for (const Case& c : cases) {
      c.change(dir / c.name);
      if (renumbers ? c.replaced_where_renumbered : c.replaced_where_kept) want.push_back(c.name);
    }
    want.push_back("saved");  // in the order written
    EXPECT_EQ(run.look().replaced, want);
    // A replaced name stays the run's: nothing else of the run is written there.
    EXPECT_TRUE(run.taken("replaced"));
    EXPECT_FALSE(run.folder().gone());
    fs::rename(dir, root_ / "away");
    EXPECT_TRUE(run.folder().gone());
    EXPECT_TRUE(run.look().folder_gone);
    EXPECT_TRUE(run.look().replaced.empty());
    fs::remove_all(root_ / "away");
  }
}

TEST_F(FilesTest, AFolderThatCannotBeLookedIntoLeavesItsFilesUncheckedNotReplaced) {
  // The folder's permissions are taken away: its files cannot be looked at, which tells
  // nothing of them, and the folder is still there. Looked at as a plain user, whom the
  // permissions bind.
  const fs::path dir = root_ / "locked";
  fs::create_directories(dir);
  OutputRun run(dir, {});
  const std::uint8_t byte = 1;
  ASSERT_FALSE(run.write("a.png", std::span(&byte, 1)));
  ASSERT_FALSE(run.write("b.png", std::span(&byte, 1)));
  fs::permissions(dir, fs::perms::none);
  OutputRun::Look look;
  std::optional<WriteError> refused;
  std::thread plain([&] {
    ASSERT_TRUE(test::drop_permission_override());
    look = run.look();
    refused = run.write("c.png", std::span(&byte, 1));
  });
  plain.join();
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(look.unchecked, EACCES) << std::strerror(look.unchecked);
  EXPECT_TRUE(look.replaced.empty());
  EXPECT_FALSE(look.folder_gone);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, EACCES) << refused->text;
  EXPECT_FALSE(refused->folder_gone);
  EXPECT_EQ(run.look(), OutputRun::Look{});
}

TEST_F(FilesTest, AFolderWhoseFileSystemWentAwayIsGoneAndRefusesEveryFile) {
  // The daemon of a FUSE file system dies: the folder answers "not connected" to every
  // look, as a network mount whose server is gone or a device unplugged answers "no
  // device", "stale" or "I/O error". The run's folder counts as gone, not each of its
  // files as replaced, and a write there is refused as every other would be.
  test::ExfatMount mount;
  if (!mount.missing().empty()) GTEST_SKIP() << "no FUSE file system to mount here: " << mount.missing();
  const fs::path dir = mount.path() / "out";
  fs::create_directories(dir);
  OutputRun run(dir, {});
  const std::uint8_t byte = 1;
  ASSERT_FALSE(run.write("a.png", std::span(&byte, 1)));
  EXPECT_FALSE(run.folder().gone());
  mount.kill_daemon();
  const int why = test::ExfatMount::open_error(dir);
  EXPECT_EQ(why, ENOTCONN) << std::strerror(why);
  EXPECT_TRUE(run.folder().gone());
  EXPECT_TRUE(run.look().folder_gone);
  const std::optional<WriteError> gone = run.write("c.png", std::span(&byte, 1));
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->folder_gone) << gone->text;
  const std::optional<WriteError> error = write_file_error(dir / "b.png", std::span(&byte, 1));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ENOTCONN) << error->text;
  EXPECT_TRUE(folder_refuses(error->code));
  for (const int code : {ENOTCONN, ENODEV, ESTALE, EIO}) EXPECT_TRUE(folder_lost(code)) << std::strerror(code);
  // A write's I/O error may be one file's trouble.
  EXPECT_FALSE(folder_refuses(EIO));
}

TEST_F(FilesTest, AConnectionCutAsAFileLandsCountsTheFilesOnTheDiskAndTheFolderGoneOnce) {
  // A FUSE daemon killed, or a network mount's connection reset, as the second file takes
  // its name: a rename under way is answered "connection aborted" or "reset" whether or
  // not it was carried out (sshfs's server did it in 7 tries of 14 here), one sent once
  // the connection is dead "not connected". The count holds the files known to be there:
  // not the one whose rename was cut, which is kept as in doubt, but one renamed whose
  // stamp cannot be read after. From the cut on, the folder is gone, for every write and
  // look, once.
  using Call = detail::WriteHooks::Call;
  struct Case {
    const char* name;
    Call call;     // the call answered
    int answer;    // its errno
    bool done;      // the rename was carried out
    bool counted;   // the second file is counted
    bool in_doubt;  // the second file is in doubt
    bool gone;      // the folder counts as gone from then on
  };
  const Case cases[] = {
      {"a rename done, its answer cut", Call::Rename, ECONNABORTED, true, false, true, true},
      {"a rename done, its connection reset", Call::Rename, ECONNRESET, true, false, true, true},
      {"a rename aborted before it was done", Call::Rename, ECONNABORTED, false, false, true, true},
      {"a rename sent to a dead daemon", Call::Rename, ENOTCONN, false, false, false, true},
      {"the stamp of a file renamed, unreadable", Call::Stamp, EIO, true, true, false, false},
      {"the stamp of a file renamed, the daemon dead", Call::Stamp, ENOTCONN, true, true, false, true},
  };
  for (const bool named_only : kNamedOnly) {
    for (const Case& c : cases) {
      SCOPED_TRACE(way(named_only) + ", " + c.name);
      const test::TempDir dir("cut");
      OutputRun run(dir.path(), {});
      const std::uint8_t byte = 1;
      ASSERT_FALSE(run.write("a.png", std::span(&byte, 1)));
      detail::WriteHooks hooks;
      hooks.named_only = named_only;
      int answered = 0;
      hooks.answer = [&](Call call, int err) {
        if (call != c.call) return err;
        ++answered;
        EXPECT_EQ(err, 0);
        if (!c.done) fs::remove(dir.path() / "b.png");  // as the daemon left it
        return c.answer;
      };
      const std::optional<WriteError> error = run.write("b.png", std::span(&byte, 1), hooks);
      EXPECT_EQ(answered, 1);
      if (c.call == Call::Stamp) {
        EXPECT_FALSE(error) << error->text;
      } else {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.answer);
        EXPECT_EQ(error->in_doubt, c.in_doubt);
        EXPECT_TRUE(error->folder_gone);
      }
      EXPECT_EQ(run.written_count(), c.counted ? 2u : 1u);
      EXPECT_EQ(run.in_doubt(), c.in_doubt ? std::optional<std::string>("b.png") : std::nullopt);
      EXPECT_EQ(run.gone(), c.gone);
      const std::optional<WriteError> next = run.write("c.png", std::span(&byte, 1));
      if (c.gone) {
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->folder_gone) << next->text;
        EXPECT_FALSE(next->in_doubt);
        EXPECT_EQ(run.look(), (OutputRun::Look{{}, true, 0}));
        EXPECT_EQ(run.written_count(), c.counted ? 2u : 1u);
      } else {
        EXPECT_FALSE(next);
        EXPECT_EQ(run.look(), OutputRun::Look{});
      }
      // What is on the disk: the files counted, and the one in doubt where its rename
      // was done.
      std::set<std::string> want = {"a.png"};
      if (c.done) want.insert("b.png");
      if (!c.gone) want.insert("c.png");
      std::set<std::string> plain;
      for (const std::string& name : names_in(dir.path())) {
        if (!name.starts_with(".")) plain.insert(name);
      }
      EXPECT_EQ(plain, want);
    }
  }
}

TEST_F(FilesTest, WhatARunWroteIsToldByTheFileItWroteNotByItsName) {
  // Right after the rename that gives the run's file its name, another file is renamed
  // over that name: the run knows its own file from the descriptor it wrote through,
  // and names the other at once.
  for (const bool renumbers : {false, true}) {
    for (const bool named_only : kNamedOnly) {
      SCOPED_TRACE(way(named_only) + (renumbers ? ", renumbered" : ", kept"));
      const test::TempDir dir("own");
      OutputRun run(dir.path(), {}, renumbers);
      const std::uint8_t byte = 1;
      detail::WriteHooks hooks;
      hooks.named_only = named_only;
      hooks.after_rename = [&] {
        put(dir.path() / "other", "another program's");
        fs::rename(dir.path() / "other", dir.path() / "plate.png");
      };
      ASSERT_FALSE(run.write("plate.png", std::span(&byte, 1), hooks));
      ASSERT_FALSE(run.write("kept.png", std::span(&byte, 1), detail::WriteHooks{named_only, {}, {}, {}}));
      EXPECT_EQ(get(dir.path() / "plate.png"), "another program's");
      EXPECT_EQ(run.look().replaced, std::vector<std::string>{"plate.png"});
    }
  }
}

TEST_F(FilesTest, AnInputRenumberedByItsFileSystemIsStillNeverReplaced) {
  // The inputs are read once; where the file system numbers the input anew since, its
  // size and time still tell it.
  put(root_ / "photo_trame.png", "a plate used as a picture");
  put(root_ / "first.png", "an earlier run's");  // a name found taken makes the run read its inputs
  OutputRun run(root_, {root_ / "photo_trame.png"}, true);
  EXPECT_EQ(run.place({"first.png", std::string::npos}).name, "first.png");
  renumber(root_ / "photo_trame.png");
  const OutputRun::Placed placed = run.place({"photo_trame.png", 5});
  EXPECT_EQ(placed.name, "photo_trame_2.png");
  EXPECT_TRUE(placed.renamed);
  // Where the file system keeps its numbers, a new inode is another file.
  OutputRun kept(root_, {root_ / "photo_trame.png"}, false);
  EXPECT_EQ(kept.place({"first.png", std::string::npos}).name, "first.png");
  renumber(root_ / "photo_trame.png");
  EXPECT_EQ(kept.place({"photo_trame.png", 5}).name, "photo_trame.png");
}

TEST_F(FilesTest, AnOutputRunNumbersANameWhosePlatePartAloneIsTooLong) {
  // Each picture of a batch gives the same name to the plate of an ink named longer
  // than the limit: nothing of its stem is left.
  OutputRun run(root_, {});
  const auto name = output_name("photo", "_" + std::string(260, 'i') + ".png");
  ASSERT_TRUE(name.ok());
  const std::string ink = "_" + std::string(248, 'i');
  const std::string want[] = {ink + "ii.png", ink + "_2.png", ink + "_3.png"};
  for (const std::string& w : want) {
    const OutputRun::Placed placed = run.place(*name);
    EXPECT_EQ(placed.name, w);
    EXPECT_EQ(placed.renamed, w != want[0]);
    EXPECT_FALSE(placed.error);
    put(root_ / placed.name, "plate");
    run.wrote(placed.name);
  }
}

TEST_F(FilesTest, AnOutputRunRefusesAFileWhenEveryNumberItTriesIsTaken) {
  // The input stands at the name and at every number the run tries for it: one for the
  // input, and the spare ones.
  put(root_ / "in.png", "picture");
  OutputRun run(root_, {root_ / "in.png"});
  const std::uint32_t last = 1 + kSpareNumbers + 1;
  ASSERT_EQ(::link((root_ / "in.png").c_str(), (root_ / "x.png").c_str()), 0);
  for (std::uint32_t n = 2; n <= last; ++n) {
    const std::string numbered = "x_" + std::to_string(n) + ".png";
    ASSERT_EQ(::link((root_ / "in.png").c_str(), (root_ / numbered).c_str()), 0) << numbered;
  }
  const OutputRun::Placed refused = run.place({"x.png", std::string::npos});
  EXPECT_EQ(refused.name, "x.png");
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, EEXIST);
  EXPECT_EQ(refused.error->text, (root_ / "x.png").string() + " : File exists");
  EXPECT_FALSE(folder_refuses(refused.error->code));  // a job goes on with its other files
  // The last number tried is one of them.
  fs::remove(root_ / ("x_" + std::to_string(last) + ".png"));
  const OutputRun::Placed placed = run.place({"x.png", std::string::npos});
  EXPECT_EQ(placed.name, "x_" + std::to_string(last) + ".png");
  EXPECT_TRUE(placed.renamed);
  EXPECT_FALSE(placed.error);
  EXPECT_EQ(get(root_ / "in.png"), "picture");
}

TEST(OutputNames, OnlyTheStemIsShortened) {
  std::string letters;  // 126 two-byte letters: never cut inside one
  for (int i = 0; i < 126; ++i) letters += "\xC3\xA9";
  struct Case {
    const char* name;
    std::string stem, rest;
    std::size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"short", "photo", "_C.png", 255, "photo_C.png"},
      {"a stem of 251 bytes", std::string(251, 's'), "_trame.png", 255, std::string(245, 's') + "_trame.png"},
      {"a name of 254 bytes, in CMYK", std::string(250, 's'), "_K.png", 255, std::string(249, 's') + "_K.png"},
      {"a folder of 143-byte names", std::string(200, 's'), "_0012_composite.png", 143,
       std::string(124, 's') + "_0012_composite.png"},
      {"whole letters", letters, "_M.png", 255, letters.substr(0, 248) + "_M.png"},
      {"a rest too long on its own loses its end, not its extension", "photo", std::string(300, 'i') + ".svg", 255,
       std::string(251, 'i') + ".svg"},
      {"a rest that begins with a dot, once the stem is cut away", "photo", "." + std::string(300, 'i') + ".svg", 255,
       std::string(250, 'i') + ".svg"},
      {"unsafe stem and rest", "../a\nb", "_x/y.png", 255, "_a_b_x_y.png"},
      {"hidden stem", ".-photo", "_C.png", 255, "photo_C.png"},
      {"empty stem", "", "_trame.png", 255, "_trame.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = output_name(c.stem, c.rest, c.limit);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->name, c.want);
    EXPECT_LE(got->name.size(), c.limit);
    EXPECT_TRUE(quorvane_core::unicode::valid_utf8(got->name));
    // Cut again to a folder's shorter limit, the stem alone shrinks.
    const OutputName shorter = fit_name(*got, 40);
    EXPECT_LE(shorter.name.size(), 40u);
    if (got->name.size() - got->stem_size <= 40) {
      EXPECT_TRUE(shorter.name.ends_with(got->name.substr(got->stem_size))) << shorter.name;
      EXPECT_EQ(shorter.name.substr(0, shorter.stem_size), got->name.substr(0, shorter.stem_size));
    }
  }
  EXPECT_FALSE(output_name("..", "", 255).ok());
  // A plate part of stray bytes (an ink name in no encoding) is cut where the limit
  // falls: never back to nothing, which left the hidden file ".png".
  const auto stray = output_name("demo", "_" + std::string(300, '\xB0') + ".png", 255);
  ASSERT_TRUE(stray.ok()) << stray.error();
  EXPECT_EQ(stray->name, "_" + std::string(250, '\xB0') + ".png");
}

TEST(OutputNames, ANumberGoesBeforeTheExtensionAndTheStemMakesRoomForIt) {
  struct Case {
    const char* name;
    OutputName in;
    std::uint32_t n;
    std::size_t limit;
    OutputName want;
  };
  const std::string s249(249, 's');
  // A plate part too long on its own, as `output_name` leaves it: no stem, its end cut.
  const std::string ink = "_" + std::string(250, 'i');
  const std::string frame_ink = "_0003_" + std::string(245, 'i');
  const Case cases[] = {
      {"short", {"photo_C.png", 5}, 2, 255, {"photo_C_2.png", 5}},
      {"full: the stem gives way", {s249 + "_C.png", 249}, 2, 255, {s249.substr(0, 247) + "_C_2.png", 247}},
      {"two digits", {s249 + "_C.png", 249}, 12, 255, {s249.substr(0, 246) + "_C_12.png", 246}},
      {"a frame's number stays", {"clip_0003_trame.png", 4}, 3, 18, {"c_0003_trame_3.png", 1}},
      {"nothing of the stem is left", {"clip_0003_trame.png", 4}, 3, 17, {"_0003_trame_3.png", 0}},
      {"no extension", {"notes", std::string::npos}, 2, 255, {"notes_2", 5}},
      {"the plate part alone over the limit, 2", {ink + ".png", 0}, 2, 255, {ink.substr(0, 249) + "_2.png", 0}},
      {"the plate part alone over the limit, 3", {ink + ".png", 0}, 3, 255, {ink.substr(0, 249) + "_3.png", 0}},
      {"the same with a frame's number, 2", {frame_ink + ".png", 0}, 2, 255,
       {frame_ink.substr(0, 249) + "_2.png", 0}},
      {"the same in a folder of 143-byte names, 3", {ink + ".png", 0}, 3, 143, {ink.substr(0, 137) + "_3.png", 0}},
      {"a name cut to end as the mark does loses one more character", {"a_2_2", 3}, 2, 5, {"_2_2", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputName got = numbered_name(c.in, c.n, c.limit);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.stem_size, c.want.stem_size);
    // The plain name and every number give names of their own, within the limit.
    std::set<std::string> names = {fit_name(c.in, c.limit).name};
    for (std::uint32_t n = 2; n <= 120; ++n) {
      const OutputName numbered = numbered_name(c.in, n, c.limit);
      EXPECT_LE(numbered.name.size(), c.limit) << n;
      EXPECT_TRUE(names.insert(numbered.name).second) << numbered.name;
    }
  }
}

TEST(SafeFileName, NamesFromOutsideCannotLeaveTheirFolder) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"photo_C.png", "photo_C.png"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"a/b\\c", "a_b\\c"},
      {std::string("nul\0tab\tdel\x7F.png", 16), "nul_tab_del_.png"},
      {".hidden.png", "hidden.png"},
      {"--force.svg", "force.svg"},
      {"-.-.x", "x"},
      {"\xC3\xA9preuve.png", "\xC3\xA9preuve.png"},
      {"C1 \u0080 \u0085 \u009F.png", "C1 _ _ _.png"},                      // one "_" per character
      {"kept \u00A0\u00A9\u00FF.png", "kept \u00A0\u00A9\u00FF.png"},          // past the C1 block
      {"broken \xC2 \x85 \x9F.png", "broken \xC2 \x85 \x9F.png"},            // lone bytes are no C1 character
  };
  for (const Case& c : cases) {
    const auto got = safe_file_name(c.in);
    ASSERT_TRUE(got.ok()) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
  for (const std::string bad : {"", ".", "..", "...", "-", ".-"}) {
    const auto got = safe_file_name(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error(), "nom de fichier invalide : " + bad);
  }
}

TEST(SafeFileName, LongNamesAreCutBeforeTheExtensionOnACharacterBoundary) {
  // 200 two-byte letters: the cut must not split one.
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "\xC3\xA9";
  const auto got = safe_file_name(stem + ".png");
  ASSERT_TRUE(got.ok());
  EXPECT_LE(got->size(), kMaxNameBytes);
  EXPECT_EQ(got->size(), 254u);  // 125 letters and ".png"
  EXPECT_TRUE(got->ends_with(".png"));
  EXPECT_TRUE(quorvane_core::unicode::valid_utf8(*got));
  const auto no_ext = safe_file_name(std::string(300, 'x'));
  ASSERT_TRUE(no_ext.ok());
  EXPECT_EQ(*no_ext, std::string(255, 'x'));
}

// `distinct_name` of a name whose stem is all before its extension.
std::string distinct(const std::string& name, std::span<const std::string> taken) {
  return distinct_name(OutputName{name}, taken).name;
}

TEST(DistinctName, RepeatedNamesGetANumberBeforeTheExtension) {
  const std::vector<std::string> taken = {"photo_Blue.png", "photo_Blue_2.png", "notes"};
  EXPECT_EQ(distinct("photo_Red.png", taken), "photo_Red.png");
  EXPECT_EQ(distinct("photo_Blue.png", taken), "photo_Blue_3.png");
  EXPECT_EQ(distinct("notes", taken), "notes_2");
  const std::string full = std::string(251, 'x') + ".png";
  const std::vector<std::string> long_taken = {full};
  const std::string next = distinct(full, long_taken);
  EXPECT_EQ(next, std::string(249, 'x') + "_2.png");

  // A tail after the last "." that is too long to be an extension is cut like the rest.
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case cases[] = {
      {"long extension", "a." + std::string(253, 'x'), "a." + std::string(251, 'x') + "_2"},
      {"extension of 16 bytes kept", std::string(239, 'y') + "." + std::string(15, 'e'),
       std::string(237, 'y') + "_2." + std::string(15, 'e')},
      {"extension of 17 bytes cut", std::string(238, 'y') + "." + std::string(16, 'e'),
       std::string(238, 'y') + "." + std::string(14, 'e') + "_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.in.size(), kMaxNameBytes);
    const std::vector<std::string> in_use = {c.in};
    const std::string got = distinct(c.in, in_use);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(got.size(), kMaxNameBytes);
  }
}

}  // namespace
}  // namespace quorvane::files
