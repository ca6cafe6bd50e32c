#pragma once
// An exFAT file system of a few megabytes, mounted through FUSE (exfat-fuse) from a
// loop device, as a USB stick is: a file system that numbers a file anew once the
// kernel has dropped it from its cache, which `forget` makes it do, and whose daemon
// can die (`kill_daemon`), after which its folders answer "not connected". Mounting
// needs root, /dev/fuse, a free loop device and the tools of the exfat-fuse and
// exfatprogs packages (scripts/setup); without them `missing` says what lacks and the
// test skips.
//
// Nothing of it outlives the test process, however that ends (a ctest timeout kills
// it): the image file is unlinked once the loop device holds it, the loop device clears
// itself once its last user closes it, the daemon runs in the foreground and is killed
// with the thread that started it, and the mount is detached from its folder as soon as
// it is up: the test reaches it through a descriptor of its root (`path`), and it goes
// with that descriptor. A run killed while mounting leaves a folder named for its
// process, which the next mount removes.
#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/io/process.h"

namespace quorvane::test {

class ExfatMount {
 public:
  ExfatMount() { missing_ = mount(); }
  ~ExfatMount() { unmount(); }
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  // Why nothing is mounted; empty once mounted.
  const std::string& missing() const { return missing_; }
  // The mounted file system's root, reached through this process's descriptor of it;
  // its children (ffmpeg) reach it there too.
  const std::filesystem::path& path() const { return path_; }

  // Has the kernel drop the inodes and directory entries it caches (what memory
  // pressure does), dirty data written first. False when it refused.
  static bool forget() {
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "2\n";
    out.flush();
    return static_cast<bool>(out);
  }

  // The error of opening the folder `dir`, 0 when it opens: ENOTCONN once the daemon
  // is dead.
  static int open_error(const std::filesystem::path& dir) {
    const process::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() ? 0 : errno;
  }

  // Kills the file system's daemon, as a crash does: from then on what the file system
  // is asked is answered "not connected" (ENOTCONN), though a look at a file or folder
  // may still be answered from the kernel's cache for a second.
  void kill_daemon() {
    if (!daemon_) return;
    daemon_->kill();
    daemon_->wait();
  }

 private:
  static constexpr std::string_view folder_prefix = "quorvane-exfat-";
  static constexpr std::uint32_t fuse_magic = 0x65735546;

  // A system program of `name` in the usual folders.
  static std::optional<std::filesystem::path> tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
      const std::filesystem::path p = std::filesystem::path(dir) / name;
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
  }

  // Runs `program` with `args`; its error text, empty when it exited cleanly.
  static std::string run(const std::filesystem::path& program, const std::vector<std::string>& args) {
    const auto ran = process::run(program, args);
    if (!ran) return program.string() + ": " + ran.error();
    if (process::exited_cleanly(ran->status)) return {};
    return program.filename().string() + " " + process::end_text(ran->status) + ": " + ran->err;
  }

  // True once a FUSE file system is mounted on `dir`, a folder of `parent`.
  static bool mounted(const std::filesystem::path& dir, const std::filesystem::path& parent) {
    struct stat at, above;
    struct statfs fs;
    return ::stat(dir.c_str(), &at) == 0 && ::stat(parent.c_str(), &above) == 0 && at.st_dev != above.st_dev &&
           ::statfs(dir.c_str(), &fs) == 0 && static_cast<std::uint32_t>(fs.f_type) == fuse_magic;
  }

  // Removes what runs killed while mounting left: folders named for a process that is
  // gone, their mount (dead with its daemon) detached first.
  static void remove_stale() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(std::filesystem::temp_directory_path(ec), ec), end;
         !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(folder_prefix)) continue;
      pid_t pid = 0;
      const char* first = name.data() + folder_prefix.size();
      const auto [at, err] = std::from_chars(first, name.data() + name.size(), pid);
      if (err != std::errc() || at == first || *at != '-' || pid <= 0) continue;
      if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
      (void)::umount2((it->path() / "mnt").c_str(), MNT_DETACH);
      std::error_code ignored;
      std::filesystem::remove_all(it->path(), ignored);
    }
  }

  // Attaches `image` to a free loop device that clears itself once its last user has
  // closed it; the device's descriptor is kept until the daemon holds the device.
  std::string attach(const std::filesystem::path& image) {
    const process::Fd file(::open(image.c_str(), O_RDWR | O_CLOEXEC));
    const process::Fd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!file.valid() || !control.valid()) return std::string("loop device: ") + std::strerror(errno);
    // Another test may take the free device first: the next one is tried.
    for (int attempt = 0; attempt < 8; ++attempt) {
      const int n = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
      if (n < 0) return std::string("no free loop device: ") + std::strerror(errno);
      const std::string device = "/dev/loop" + std::to_string(n);
      process::Fd loop(::open(device.c_str(), O_RDWR | O_CLOEXEC));
      if (!loop.valid()) return device + ": " + std::strerror(errno);
      loop_config config{};
      config.fd = static_cast<std::uint32_t>(file.get());
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(loop.get(), LOOP_CONFIGURE, &config) == 0) {
        device_ = device;
        loop_ = std::move(loop);
        return {};
      }
      if (errno != EBUSY) return device + ": " + std::strerror(errno);
    }
    return "no free loop device";
  }

  std::string mount() {
    if (::geteuid() != 0) return "mounting a file system needs root";
    if (const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fd >= 0) {
      ::close(fd);
    } else {
      return "/dev/fuse cannot be opened";
    }
    if (::access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control)";
    if (::access("/proc/sys/vm/drop_caches", W_OK) != 0) return "the kernel's caches cannot be dropped here";
    const auto mkfs = tool("mkfs.exfat");
    const auto fuse = tool("mount.exfat-fuse");
    if (!mkfs || !fuse) return "exfatprogs and exfat-fuse are not installed (scripts/setup installs them)";
    remove_stale();

    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) /
                        (std::string(folder_prefix) + std::to_string(::getpid()) + "-XXXXXX"))
                           .string();
    if (ec || ::mkdtemp(tmpl.data()) == nullptr) return "no temporary folder";
    folder_ = tmpl;
    const std::filesystem::path image = folder_ / "stick.img";
    const std::filesystem::path mnt = folder_ / "mnt";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 32 << 20, ec);
    if (ec) return "image: " + ec.message();
    if (std::string e = run(*mkfs, {image.string()}); !e.empty()) return e;
    if (std::string e = attach(image); !e.empty()) return e;
    // The device holds the image: it goes with the device.
    std::filesystem::remove(image, ec);
    std::filesystem::create_directory(mnt, ec);
    if (ec) return "mount folder: " + ec.message();
    // "-d" keeps the daemon in the foreground, a child of this thread that dies with it;
    // what it prints goes nowhere.
    auto daemon = process::Child::spawn(*fuse, std::vector<std::string>{"-d", device_, mnt.string()}, {});
    if (!daemon) return fuse->string() + ": " + daemon.error();
    daemon_.emplace(std::move(*daemon));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mounted(mnt, folder_)) {
      if (const auto status = daemon_->try_wait()) return "mount.exfat-fuse " + process::end_text(*status);
      if (std::chrono::steady_clock::now() > deadline) return "mount.exfat-fuse did not mount in 20 s";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    root_ = process::Fd(::open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_.valid()) return "mount: " + std::string(std::strerror(errno));
    // Out of every folder: it can no longer be left behind.
    if (::umount2(mnt.c_str(), MNT_DETACH) != 0) return "umount: " + std::string(std::strerror(errno));
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
    loop_.reset();  // the daemon holds the device now
    path_ = std::filesystem::path("/proc") / std::to_string(::getpid()) / "fd" / std::to_string(root_.get());
    return {};
  }

  void unmount() {
    // The mount goes with its root's last descriptor; the daemon then sees its device
    // closed and ends, and the loop device clears itself.
    root_.reset();
    if (daemon_) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!daemon_->try_wait() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      daemon_->stop();
    }
    loop_.reset();
    if (!folder_.empty()) {
      (void)::umount2((folder_ / "mnt").c_str(), MNT_DETACH);
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
    }
  }

  std::filesystem::path folder_;  // while mounting
  std::string device_;
  process::Fd loop_;  // the loop device, until the daemon holds it
  std::optional<process::Child> daemon_;
  process::Fd root_;
  std::filesystem::path path_;
  std::string missing_;
};

}  // namespace quorvane::test
