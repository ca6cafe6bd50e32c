#pragma once
// Whether a file's lock (flock) is free, tried as another program's clean-up tries it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace quorvane::test {

// True when a description of its own may take the exclusive lock of the file at `path`
// now, false while another holds it; nothing when the file cannot be opened.
inline std::optional<bool> lock_free(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

}  // namespace quorvane::test
