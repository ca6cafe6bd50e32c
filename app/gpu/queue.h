#pragma once
// The command queue of the GPU thread. It holds no GL: what a command does is its own
// affair; the queue decides only the order. Commands of one origin run in submission
// order. A command of the interface thread runs before the worker commands queued
// ahead of it, except those it must wait for: every earlier worker command that uses
// one of its textures (and, worker commands running in order, those before it).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace quorvane::gpu {

// Who queued a command: the interface thread, whose commands go first, or a worker.
enum class Origin : std::uint8_t { Interface, Worker };

// What the queue remembers of one texture: the last worker command that uses it.
// Touched only by the queue, under its lock; earlier interface commands need no record,
// as they run in their own order.
class TextureUses {
 private:
  friend class CommandQueue;
  std::uint64_t last_worker_use_ = 0;
};

class CommandQueue {
 public:
  using Job = std::function<void()>;

  // Queues `job` from `origin`, to run after every earlier worker command that uses
  // one of `uses` (null entries are skipped) and, with `after_everything`, after every
  // earlier command. Returns false, dropping `job`, once `stop` was called.
  bool push(Origin origin, std::span<TextureUses* const> uses, Job job, bool after_everything = false);

  // The next command by the rule above, without waiting; nothing when none is queued.
  std::optional<Job> try_pop();
  // The next command, waiting for one; nothing once `stop` was called and every command
  // queued before it has been taken.
  std::optional<Job> wait_pop();
  // Refuses further commands; those already queued are still handed out.
  void stop();
  // How many commands were queued so far.
  std::uint64_t queued() const;

  // Names the interface thread and the thread that runs the commands. Call once,
  // before the queue is shared.
  void set_threads(std::thread::id interface_thread, std::thread::id gpu_thread);
  // The origin of commands queued by the calling thread.
  Origin caller_origin() const;
  // Whether the calling thread is the one that runs the commands.
  bool on_gpu_thread() const;

 private:
  struct Command {
    std::uint64_t seq = 0;
    // earlier worker commands up to this sequence number run first
    std::uint64_t after = 0;
    Job job;
  };

  // Takes the next command; the lock is held and a command is queued.
  Job take();

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Command> interface_;
  std::deque<Command> worker_;
  std::uint64_t next_seq_ = 1;
  bool stopping_ = false;
  std::thread::id interface_thread_;
  std::thread::id gpu_thread_;
};

}  // namespace quorvane::gpu
