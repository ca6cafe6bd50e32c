/*
 * Runs file writes on one background thread and keeps at most one pending write per file name: a
 * newer write for a name that is still waiting replaces the older one and keeps its place in the
 * queue. `queue` adds work and wakes the thread, and `run` takes the writes in order with the lock
 * released while each one runs. `finish` blocks until nothing is waiting or being written. The
 * destructor lets `run` drain everything before joining. When the thread cannot start, `queue`
 * runs each write at once on the caller's thread.
 */
#include "app/io/file_writer.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "app/io/files.h"

namespace quorvane::files {
namespace {

void run_guarded(const std::function<void()>& write) {
  or_no_memory([&] { write(); }, [] {});
}

}  // namespace

FileWriter::FileWriter() {
  try {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "quorvane-files");
      run();
    });
  } catch (const std::system_error&) {
    // no thread: `queue` writes at once
  }
}

FileWriter::~FileWriter() {
  {
    const std::lock_guard lock(m_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FileWriter::queue(std::string file, std::function<void()> write) {
  if (!thread_.joinable()) {
    run_guarded(write);
    return;
  }
  {
    const std::lock_guard lock(m_);
    const auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& w) { return w.first == file; });
    if (same != waiting_.end()) {
      same->second = std::move(write);
    } else {
      waiting_.emplace_back(std::move(file), std::move(write));
    }
  }
  changed_.notify_all();
}

void FileWriter::finish() {
  std::unique_lock lock(m_);
  changed_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

void FileWriter::run() {
  std::unique_lock lock(m_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and everything written
    std::function<void()> write = std::move(waiting_.front().second);
    waiting_.erase(waiting_.begin());
    // Keeps `finish` waiting while the queue is already empty but this write is still running.
    writing_ = true;
    lock.unlock();
    run_guarded(write);
    // dropped before `finish` can return: it may hold what the caller lets go next
    write = nullptr;
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace quorvane::files
