#pragma once
// The GL driver as one resource of the process. Mesa's software renderer, whenever a
// context flushes a texture or a buffer, walks the pending work of every context of
// the process without a lock of its own, while the thread that owns each context
// changes that work: two threads calling GL at once, even on contexts that share no
// object, can make it read freed memory. So a thread calls GL and EGL only while it
// holds the driver. Holds are granted in the order they were asked for, and a long
// command of the GPU thread hands the driver over between its steps whenever another
// thread waits, so the window's drawing waits for one step, not for a whole render.
namespace quorvane::gpu {

// Holds the driver for the calling thread while it lives, waiting for it first. Holds
// nest on one thread: an inner one neither waits nor lets go.
class DriverHold {
 public:
  DriverHold();
  ~DriverHold();
  DriverHold(const DriverHold&) = delete;
  DriverHold& operator=(const DriverHold&) = delete;
};

// Lets the driver go for the life of this object, for work without GL inside a held
// command, and takes it back (waiting in turn) when dropped. Does nothing on a thread
// that does not hold the driver.
class DriverRelease {
 public:
  DriverRelease();
  ~DriverRelease();
  DriverRelease(const DriverRelease&) = delete;
  DriverRelease& operator=(const DriverRelease&) = delete;

 private:
  int depth_ = 0;  // the holds let go, taken back as one
};

// Between the steps of long GL work: when the calling thread holds the driver and
// another thread waits for it, lets that thread have it and waits for its turn again.
// Returns how long the driver was away, in seconds (0 when it was not handed over).
double yield_driver();

// Waits until the GL work queued so far by the calling thread's current context is
// done. The renderer's own threads carry that work, so meanwhile the driver goes to any
// thread that waits for it. The calling thread must hold the driver. Returns how long
// the driver was away, in seconds.
double finish_yielding_driver();

// Whether the calling thread holds the driver.
bool holds_driver();
// Whether a thread waits for the driver while another holds it.
bool driver_awaited();

}  // namespace quorvane::gpu
