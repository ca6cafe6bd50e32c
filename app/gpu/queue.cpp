#include "app/gpu/queue.h"

#include <algorithm>
#include <utility>

namespace quorvane::gpu {

bool CommandQueue::push(Origin origin, std::span<TextureUses* const> uses, Job job, bool after_everything) {
  {
    const std::lock_guard lock(m_);
    if (stopping_) return false;
    Command c;
    c.seq = next_seq_++;
    c.after = after_everything ? c.seq - 1 : 0;
    for (TextureUses* t : uses) {
      if (t == nullptr) continue;
      // Only worker commands hold an interface command back; a use by an earlier
      // interface command must not, or every pass of a chain would wait behind all
      // the worker commands queued before the pass that came first.
      c.after = std::max(c.after, t->last_worker_use_);
      if (origin == Origin::Worker) t->last_worker_use_ = c.seq;
    }
    c.job = std::move(job);
    (origin == Origin::Interface ? interface_ : worker_).push_back(std::move(c));
  }
  cv_.notify_one();
  return true;
}

CommandQueue::Job CommandQueue::take() {
  // the interface thread goes first, unless it needs a worker command still queued
  const bool from_interface =
      !interface_.empty() && (worker_.empty() || worker_.front().seq > interface_.front().after);
  auto& from = from_interface ? interface_ : worker_;
  Job job = std::move(from.front().job);
  from.pop_front();
  return job;
}

std::optional<CommandQueue::Job> CommandQueue::try_pop() {
  const std::lock_guard lock(m_);
  if (interface_.empty() && worker_.empty()) return std::nullopt;
  return take();
}

std::optional<CommandQueue::Job> CommandQueue::wait_pop() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return stopping_ || !interface_.empty() || !worker_.empty(); });
  if (interface_.empty() && worker_.empty()) return std::nullopt;
  return take();
}

std::uint64_t CommandQueue::queued() const {
  const std::lock_guard lock(m_);
  return next_seq_ - 1;
}

void CommandQueue::stop() {
  {
    const std::lock_guard lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
}

void CommandQueue::set_threads(std::thread::id interface_thread, std::thread::id gpu_thread) {
  interface_thread_ = interface_thread;
  gpu_thread_ = gpu_thread;
}

Origin CommandQueue::caller_origin() const {
  return std::this_thread::get_id() == interface_thread_ ? Origin::Interface : Origin::Worker;
}

bool CommandQueue::on_gpu_thread() const { return std::this_thread::get_id() == gpu_thread_; }

}  // namespace quorvane::gpu
