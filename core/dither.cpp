#include "core/dither.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace quorvane_core::dither {
namespace {

struct Tap {
  int dx;  // columns ahead in the direction of travel
  int dy;  // rows below
  float weight;
};

template <std::size_t N>
struct Kernel {
  std::array<Tap, N> taps;
  float divisor;
};

constexpr Kernel<4> kFs{{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}}, 16};
constexpr Kernel<3> kSierraLite{{{{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}}, 4};
constexpr Kernel<10> kSierra{
    {{{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}},
    32};
constexpr Kernel<7> kBurkes{{{{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}}, 32};
constexpr Kernel<12> kStucki{{{{1, 0, 8},
                               {2, 0, 4},
                               {-2, 1, 2},
                               {-1, 1, 4},
                               {0, 1, 8},
                               {1, 1, 4},
                               {2, 1, 2},
                               {-2, 2, 1},
                               {-1, 2, 2},
                               {0, 2, 4},
                               {1, 2, 2},
                               {2, 2, 1}}},
                             42};
constexpr Kernel<12> kJjn{{{{1, 0, 7},
                            {2, 0, 5},
                            {-2, 1, 3},
                            {-1, 1, 5},
                            {0, 1, 7},
                            {1, 1, 5},
                            {2, 1, 3},
                            {-2, 2, 1},
                            {-1, 2, 3},
                            {0, 2, 5},
                            {1, 2, 3},
                            {2, 2, 1}}},
                          48};
// Its weights sum to 6/8: a quarter of the error is dropped, which keeps highlights open.
constexpr Kernel<6> kAtkinson{{{{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}}, 8};

// Kernels reach at most two columns sideways and two rows down.
constexpr std::size_t kPad = 2;
constexpr std::size_t kRows = 3;

class XorShift32 {
 public:
  explicit XorShift32(std::uint32_t seed) : s_(std::max<std::uint32_t>(seed, 1)) {}
  // A draw in [0, 1).
  double next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return static_cast<double>(s_) / 4294967296.0;
  }

 private:
  std::uint32_t s_;
};

struct Job {
  const std::uint8_t* in;  // RGBA8, 4 * w * h bytes
  std::uint8_t* out;
  std::size_t w;
  std::size_t h;
  float strength;
  bool serpentine;
};

// Diffuses one channel. The error of the rows still ahead lives in a ring of
// three padded rows, so the work stays in cache however large the image is;
// taps that fall off the sides land in the padding and are never read.
template <std::size_t N>
void diffuse_channel(const Kernel<N>& k, const Job& job, int c, XorShift32& rng) {
  std::array<float, 256> unit{};
  for (std::size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<float>(i) / 255.0f;

  const std::size_t stride = job.w + 2 * kPad;
  std::vector<float> ring(kRows * stride, 0.0f);
  const bool jitter = job.strength < 1.0f;

  for (std::size_t y = 0; y < job.h; ++y) {
    std::array<float*, kRows> rows{};
    for (std::size_t d = 0; d < kRows; ++d) rows[d] = &ring[((y + d) % kRows) * stride + kPad];
    const bool backwards = job.serpentine && (y % 2 == 1);
    const std::ptrdiff_t dir = backwards ? -1 : 1;
    const std::uint8_t* in_row = job.in + 4 * y * job.w + c;
    std::uint8_t* out_row = job.out + 4 * y * job.w + c;

    for (std::size_t i = 0; i < job.w; ++i) {
      const std::size_t x = backwards ? job.w - 1 - i : i;
      float v = rows[0][x] + unit[in_row[4 * x]];
      const float tau = jitter ? static_cast<float>(rng.next() - 0.5) * 0.02f + 0.5f : 0.5f;
      if (v >= tau) {
        out_row[4 * x] = 255;
        v -= 1.0f;
      }
      v *= job.strength;
      for (const Tap& t : k.taps) {
        rows[static_cast<std::size_t>(t.dy)][static_cast<std::ptrdiff_t>(x) + dir * t.dx] +=
            (v * t.weight) / k.divisor;
      }
    }
    // This row's slot becomes the row two below the next one.
    std::fill(rows[0] - kPad, rows[0] - kPad + stride, 0.0f);
  }
}

template <std::size_t N>
void diffuse_all(const Kernel<N>& k, const Job& job, std::uint32_t channels, XorShift32& rng) {
  // One random stream runs through the channels in order.
  for (std::uint32_t c = 0; c < channels; ++c) diffuse_channel(k, job, static_cast<int>(c), rng);
}

}  // namespace

std::vector<std::uint8_t> diffuse(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t channels, const DitherParams& params, std::uint32_t seed) {
  const std::size_t bytes = std::size_t{4} * w * h;
  std::vector<std::uint8_t> out(bytes, 0);
  if (bytes == 0) return out;

  std::vector<std::uint8_t> padded;
  if (pixels.size() < bytes) {
    padded.assign(bytes, 0);
    std::copy(pixels.begin(), pixels.end(), padded.begin());
    pixels = padded;
  }

  const std::uint32_t screened = std::min<std::uint32_t>(channels, 4);
  const Job job{pixels.data(), out.data(), w, h, params.strength, params.serpentine};
  XorShift32 rng(seed);
  const std::string& a = params.algo;
  if (a == "sierralite") {
    diffuse_all(kSierraLite, job, screened, rng);
  } else if (a == "sierra") {
    diffuse_all(kSierra, job, screened, rng);
  } else if (a == "burkes") {
    diffuse_all(kBurkes, job, screened, rng);
  } else if (a == "stucki") {
    diffuse_all(kStucki, job, screened, rng);
  } else if (a == "jjn") {
    diffuse_all(kJjn, job, screened, rng);
  } else if (a == "atkinson") {
    diffuse_all(kAtkinson, job, screened, rng);
  } else {
    diffuse_all(kFs, job, screened, rng);
  }

  // A screened fourth channel is a plate (CMYK black, a fourth spot ink or the
  // underbase) and keeps its bitmap; otherwise alpha is opaque.
  if (screened < 4) {
    for (std::size_t i = 3; i < bytes; i += 4) out[i] = 255;
  }
  return out;
}

}  // namespace quorvane_core::dither
