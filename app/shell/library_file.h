#pragma once
// The presets file as the application and the user-file writer share it. A file the
// start could not read for a reason that may pass (in use by another program, not
// enough memory, a read error) is written over by no write: the writer reads it again
// first, and once it reads, writes the file's presets joined to the run's and hands them
// to the application, which shows them and keeps them from then on. A library the start
// found damaged is set aside, unread, by the next write. Any thread; the lock is held
// for no read, write or wait.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "app/io/store.h"

namespace quorvane::shell {

// What a write of "presets.json" did, sent back by the user-file writer: the write
// `generation` counts the library's writes queued, from 1.
struct PresetsWritten {
  std::uint64_t generation = 0;
  store::CollectionSave save;
  // The file was still left unread: nothing was written, and `save` says why.
  bool left_unread = false;
  // The write was the run's own try again, asked for by no change of the library.
  bool retry = false;
};

class LibraryFile {
 public:
  // The file as the start `found` it.
  explicit LibraryFile(store::Found found);

  // The write of generation `generation` of `presets`, the library as the run held it
  // when the write was queued, into the per-user folder `dir`. A file still left unread
  // is read first (waiting for a lease as briefly as the start): nothing is written while
  // it cannot be. The presets found in it late are joined to those of every write queued
  // before the application took them (`took_found`). Memory running out on the way
  // throws std::bad_alloc, the state kept for the next write. The writer's thread.
  PresetsWritten write(const std::filesystem::path& dir, const std::vector<store::UserPreset>& presets,
                       std::uint64_t generation, bool retry);

  // The presets the writer found in the file once it read it late, until the
  // application took them; none otherwise. Interface thread.
  std::shared_ptr<const std::vector<store::UserPreset>> found() const;
  // The application holds the presets `found` gave from its write `generation` on: the
  // writes before it still join them, those from it on write the library as they have it
  // (a preset deleted meanwhile stays deleted). Interface thread.
  void took_found(std::uint64_t generation);

  // The write `generation` could not send back what it did for want of memory; the
  // write is taken as failed for it. Takes no memory.
  void lost_for_memory(std::uint64_t generation) noexcept { lost_.store(generation); }
  // The latest write so lost since the last call, 0 when none.
  std::uint64_t take_lost() noexcept { return lost_.exchange(0); }

 private:
  mutable std::mutex m_;
  bool left_unread_;  // read again before the next write
  bool set_aside_;    // found damaged: set aside, unread, by the next write
  std::shared_ptr<const std::vector<store::UserPreset>> found_;
  bool found_taken_ = false;
  std::uint64_t found_held_from_ = UINT64_MAX;  // the first write whose copy holds them
  std::atomic<std::uint64_t> lost_{0};
};

}  // namespace quorvane::shell
