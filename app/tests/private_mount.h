#pragma once
// A tmpfs file system mounted at a folder of its own, as a USB stick is mounted under
// /media, in a mount namespace that the calling thread takes for itself first: the
// threads and programs it starts afterwards see the mount, the rest of the machine never
// does, and the mount goes with the namespace when the process ends, however it ends.
// `detach` unmounts it lazily (MNT_DETACH), as a desktop's Eject may: the files written
// stay on it, reached through `root`, while its folder is bare again. Making the
// namespace needs CAP_SYS_ADMIN; without it `missing` says why and the test skips.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/tests/temp_dir.h"

namespace quorvane::test {

class PrivateMount {
 public:
  PrivateMount() {
    if (::unshare(CLONE_NEWNS) != 0) {
      missing_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
      return;
    }
    // Nothing mounted here propagates back to the namespace it was copied from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      missing_ = std::string("mounts stay shared: ") + std::strerror(errno);
      return;
    }
    if (::mount("quorvane-test", at_.path().c_str(), "tmpfs", 0, "size=16m") != 0) {
      missing_ = std::string("no tmpfs mounted: ") + std::strerror(errno);
      return;
    }
    root_ = ::open(at_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~PrivateMount() {
    detach();
    if (root_ >= 0) ::close(root_);
  }
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;

  // Why nothing is mounted; empty once mounted.
  const std::string& missing() const { return missing_; }
  // The folder it is mounted at, bare once detached.
  const std::filesystem::path& path() const { return at_.path(); }
  // The file system's root, reached through a descriptor of this process whether it is
  // mounted at `path` or detached.
  std::filesystem::path root() const { return "/proc/self/fd/" + std::to_string(root_); }

  // Unmounts it lazily; false when it was not mounted.
  bool detach() {
    if (!missing_.empty() || detached_) return false;
    detached_ = ::umount2(at_.path().c_str(), MNT_DETACH) == 0;
    return detached_;
  }

 private:
  TempDir at_{"mount"};
  std::string missing_;
  int root_ = -1;
  bool detached_ = false;
};

}  // namespace quorvane::test
