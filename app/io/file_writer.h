#pragma once
// Writes of files on a thread of their own, so that the thread that asks for them (the
// interface) never waits for the disk: a write that syncs its file can take a second
// when the disk is busy. Each write is queued under the name of the file it writes and
// runs once, in queue order; a write queued while an earlier write of the same file
// still waits takes its place (only the newest content of a file matters), so writes
// asked for faster than the disk takes them never pile up.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::files {

class FileWriter {
 public:
  // Starts the writer's thread ("quorvane-files"); when no thread can be started,
  // every write runs at once on the thread that queues it.
  FileWriter();
  // Runs the writes still queued, then ends the thread.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Queues `write` (which writes the file `file`, and reports what it did by its own
  // means) without waiting; a write of `file` still waiting is dropped for it. A write
  // that runs out of memory where it does not guard itself is given up: the file keeps
  // what it held, and the program goes on. Any thread.
  void queue(std::string file, std::function<void()> write);
  // Waits until every write queued so far has run. Any thread but the writer's.
  void finish();

 private:
  void run();

  std::mutex m_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::function<void()>>> waiting_;  // in queue order
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: started once the rest is there
};

}  // namespace quorvane::files
