#pragma once
// An exFAT file system of a few megabytes, mounted through FUSE (exfat-fuse) from a
// loop device, as a USB stick is: a file system that numbers a file anew once the
// kernel has dropped it from its cache, which `forget` makes it do. Mounting needs
// root, /dev/fuse, a free loop device and the tools of the exfat-fuse and exfatprogs
// packages (scripts/setup); without them `missing` says what lacks and the test skips.
// The mount and the loop device go with the object, whatever the test did.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/io/process.h"
#include "app/tests/temp_dir.h"

namespace quorvane::shell {

class ExfatMount {
 public:
  ExfatMount() { missing_ = mount(); }
  ~ExfatMount() { unmount(); }
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  // Why nothing is mounted; empty once mounted.
  const std::string& missing() const { return missing_; }
  // The mounted file system's root.
  std::filesystem::path path() const { return temp_.path() / "mnt"; }

  // Has the kernel drop the inodes and directory entries it caches (what memory
  // pressure does), dirty data written first. False when it refused.
  static bool forget() {
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "2\n";
    out.flush();
    return static_cast<bool>(out);
  }

 private:
  // A system program of `name` in the usual folders.
  static std::optional<std::filesystem::path> tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
      const std::filesystem::path p = std::filesystem::path(dir) / name;
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
  }

  // Runs `program` with `args`; its error text, empty when it exited cleanly.
  static std::string run(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::string* out = nullptr) {
    const auto ran = process::run(program, args);
    if (!ran) return program.string() + ": " + ran.error();
    if (out != nullptr) *out = ran->out;
    if (process::exited_cleanly(ran->status)) return {};
    return program.filename().string() + " " + process::end_text(ran->status) + ": " + ran->err;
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
    losetup_ = tool("losetup");
    umount_ = tool("umount");
    if (!mkfs || !fuse) return "exfatprogs and exfat-fuse are not installed (scripts/setup installs them)";
    if (!losetup_ || !umount_) return "losetup or umount is missing";
    if (temp_.path().empty()) return "no temporary folder";
    const std::filesystem::path image = temp_.path() / "stick.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 32 << 20);
    std::filesystem::create_directories(path());
    if (std::string e = run(*mkfs, {image.string()}); !e.empty()) return e;
    std::string device;
    if (std::string e = run(*losetup_, {"--find", "--show", image.string()}, &device); !e.empty()) {
      return "no free loop device: " + e;
    }
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
    device_ = device;
    if (std::string e = run(*fuse, {device_, path().string()}); !e.empty()) return e;
    mounted_ = true;
    return {};
  }

  void unmount() {
    if (mounted_ && !run(*umount_, {path().string()}).empty()) (void)run(*umount_, {"-l", path().string()});
    if (!device_.empty()) (void)run(*losetup_, {"-d", device_});
  }

  const test::TempDir temp_{"exfat"};
  std::optional<std::filesystem::path> losetup_, umount_;
  std::string device_;
  bool mounted_ = false;
  std::string missing_;
};

}  // namespace quorvane::shell
