#pragma once
// Slit-scan: a time effect of the animated export. Every pixel of a saved frame is
// taken from an older frame of the sequence, the delay growing down the rows, across
// the columns, out from the centre, or with the darkness of the pixel, so moving
// content shears and bends. The export keeps the recent frames in a ring.
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace quorvane_core::slit {

// One frame: 8-bit RGB, 3 bytes per pixel, row-major.
using Frame = std::vector<std::uint8_t>;
// Recent frames, the oldest at the front, the newest at the back.
using FrameRing = std::deque<Frame>;

// The largest delay, in frames: it sizes the ring, which holds one more frame.
inline constexpr std::uint32_t max_span = 240;

// The delay span of the setting `slit_span`: rounded (halves away from zero) and
// limited to 1..max_span; NaN gives 1.
std::uint32_t slit_span(float slit_span);

// Bytes the ring holds at most for frames of w x h pixels and delay span `span`:
// (span + 1) frames of 3 w h bytes.
std::uint64_t ring_bytes(std::uint32_t w, std::uint32_t h, std::uint32_t span);

// Pushes `frame` at the back of `ring`, then drops frames from the front until at most
// span + 1 remain (span at least 1). Frames of another size than `frame` are dropped
// first: a ring never mixes sizes.
void push_frame(FrameRing& ring, Frame frame, std::uint32_t span);

// The slit-scanned frame of w x h pixels from `ring` (only read) with delay span
// `span` (at least 1 counts): a copy of the newest frame in which each pixel whose
// delay m is above 0 comes from the frame m steps older. The delay of a pixel at
// column x and row y is round(t S), at most the ring's length - 1, where t is, by
// `dir`: "h" x / max(w - 1, 1); "radial" its distance from (w / 2, h / 2) over the
// half diagonal (at least 1), at most 1; "luma" 1 - (0.2126 R + 0.7152 G + 0.0722 B)
// / 255 of that pixel in the newest frame; "v" and any other text y / max(h - 1, 1);
// with `invert`, 1 - t. All in 32-bit floats. An empty ring gives an empty frame, a
// ring of one frame that frame; a frame shorter than 3 w h bytes is never read from.
// Threaded over rows; the result is the same for any number of threads.
Frame slit_scan_frame(const FrameRing& ring, std::uint32_t w, std::uint32_t h, std::uint32_t span,
                      std::string_view dir, bool invert);

}  // namespace quorvane_core::slit
