#pragma once
// A file made immutable for one test, so that no one may replace, rename or remove it:
// the superuser may set the flag, on a file system that keeps it (ext4, not tmpfs).
// The flag is taken off again with the object, so the test's folder can go.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace quorvane::test {

class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~ImmutableFile() {
    if (set_) flags(false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  // Makes the file immutable; false when the system refused.
  bool set() {
    set_ = flags(true);
    return set_;
  }

 private:
  bool flags(bool immutable) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int attributes = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0;
    if (ok) {
      attributes = immutable ? attributes | FS_IMMUTABLE_FL : attributes & ~FS_IMMUTABLE_FL;
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &attributes) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::filesystem::path path_;
  bool set_ = false;
};

}  // namespace quorvane::test
