/*
 * Keeps the presets file's state behind one mutex while writes run on the writer's thread. The
 * constructor records how the start found the file. `write` rereads a file left unread, joins any
 * presets found late to the run's library, and saves. `found` and `took_found` hand those presets
 * to the application and record from which write generation on the application holds them.
 */
#include "app/shell/library_file.h"

#include <optional>
#include <utility>

namespace quorvane::shell {

LibraryFile::LibraryFile(store::Found found)
    : left_unread_(found == store::Found::LeftAlone),
      // What is no file stays as it is: setting aside leaves it, and the write says why.
      set_aside_(found == store::Found::Damaged || found == store::Found::NotAFile) {}

PresetsWritten LibraryFile::write(const std::filesystem::path& dir, const std::vector<store::UserPreset>& presets,
                                  std::uint64_t generation, bool retry) {
  PresetsWritten out;
  out.generation = generation;
  out.retry = retry;
  bool read_again = false;
  {
    const std::lock_guard lock(m_);
    // The flag is copied under the lock and the reread runs without it, so the lock is held for no
    // read.
    read_again = left_unread_;
  }
  if (read_again) {
    store::Loaded<std::vector<store::UserPreset>> read = store::read_library(dir);
    if (read.found == store::Found::LeftAlone) {
      out.left_unread = true;
      out.save.written = quorvane_core::fail(std::move(read.error));
      return out;
    }
    std::shared_ptr<const std::vector<store::UserPreset>> found;
    if (read.value && !read.value->empty())
      found = std::make_shared<const std::vector<store::UserPreset>>(std::move(*read.value));
    const std::lock_guard lock(m_);
    left_unread_ = false;
    set_aside_ = read.found == store::Found::Damaged || read.found == store::Found::NotAFile;
    found_ = std::move(found);
  }
  std::shared_ptr<const std::vector<store::UserPreset>> join;
  bool set_aside = false;
  {
    const std::lock_guard lock(m_);
    // Only writes queued before the generation given to `took_found` join the late presets;
    // `found_held_from_` starts at UINT64_MAX, so until then every write joins. With
    // `took_found(5)`, write 4 joins them and write 5 does not.
    if (generation < found_held_from_) join = found_;
    set_aside = set_aside_;
  }
  std::optional<std::vector<store::UserPreset>> joined;
  if (join) joined = store::merged_library(presets, *join);
  out.save = store::save_collection(dir, joined ? *joined : presets, set_aside);
  if (!set_aside) {
    const std::lock_guard lock(m_);
    set_aside_ = false;
  }
  return out;
}

std::shared_ptr<const std::vector<store::UserPreset>> LibraryFile::found() const {
  const std::lock_guard lock(m_);
  return found_taken_ ? nullptr : found_;
}

void LibraryFile::took_found(std::uint64_t generation) {
  const std::lock_guard lock(m_);
  found_taken_ = true;
  found_held_from_ = generation;
}

}  // namespace quorvane::shell
