#include "core/dither.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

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

// xorshift32: s ^= s << 13; s ^= s >> 17; s ^= s << 5.
std::uint32_t xorshift_step(std::uint32_t s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// A linear map on 32-bit states over GF(2), as the images of the 32 unit vectors.
using BitMatrix = std::array<std::uint32_t, 32>;

std::uint32_t apply(const BitMatrix& m, std::uint32_t s) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    if ((s >> i) & 1u) r ^= m[static_cast<std::size_t>(i)];
  }
  return r;
}

BitMatrix compose(const BitMatrix& a, const BitMatrix& b) {  // a after b
  BitMatrix r{};
  for (std::size_t i = 0; i < 32; ++i) r[i] = apply(a, b[i]);
  return r;
}

// The state `steps` draws after `s`: xorshift is linear, so the jump is a matrix power.
std::uint32_t xorshift_jump(std::uint32_t s, std::uint64_t steps) {
  BitMatrix step{};
  BitMatrix result{};
  for (std::size_t i = 0; i < 32; ++i) {
    step[i] = xorshift_step(1u << i);
    result[i] = 1u << i;
  }
  for (; steps != 0; steps >>= 1) {
    if (steps & 1u) result = compose(step, result);
    step = compose(step, step);
  }
  return apply(result, s);
}

struct Job {
  const std::uint8_t* in;  // RGBA8, 4 * w * h bytes
  std::uint8_t* out;
  std::size_t w;
  std::size_t h;
  float strength;
  bool serpentine;
};

// Adds the error share of every tap, unrolled so equal weights share one product.
template <const auto& K, std::size_t C, std::size_t... I>
inline void spread(const std::array<float*, kRows>& rows, std::ptrdiff_t x, std::ptrdiff_t dir, std::size_t c,
                   float v, std::index_sequence<I...>) {
  ((rows[static_cast<std::size_t>(K.taps[I].dy)][(x + dir * K.taps[I].dx) * static_cast<std::ptrdiff_t>(C) +
                                                  static_cast<std::ptrdiff_t>(c)] += (v * K.taps[I].weight) / K.divisor),
   ...);
}

// Diffuses the first C channels side by side: each channel is its own chain of
// dependent steps, so interleaving them keeps the processor busy, and the
// image is read once. The error of the rows still ahead lives in a ring of
// three padded rows (channels interleaved), so the work stays in cache however
// large the image is; taps that fall off the sides land in the padding and are
// never read.
template <const auto& K, std::size_t C>
void diffuse_channels(const Job& job, std::uint32_t seed) {
  std::array<float, 256> unit{};
  for (std::size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<float>(i) / 255.0f;

  const std::size_t stride = (job.w + 2 * kPad) * C;
  std::vector<float> ring(kRows * stride, 0.0f);
  const bool jitter = job.strength < 1.0f;
  const bool damp = job.strength != 1.0f;
  // One random stream runs through the channels in order: channel c starts
  // where channel c - 1 ends, w * h draws later.
  std::array<std::uint32_t, C> state{};
  state[0] = std::max<std::uint32_t>(seed, 1);
  if (jitter) {
    for (std::size_t c = 1; c < C; ++c) state[c] = xorshift_jump(state[c - 1], std::uint64_t{job.w} * job.h);
  }
  constexpr auto taps = std::make_index_sequence<K.taps.size()>{};

  for (std::size_t y = 0; y < job.h; ++y) {
    std::array<float*, kRows> rows{};
    for (std::size_t d = 0; d < kRows; ++d) rows[d] = &ring[((y + d) % kRows) * stride + kPad * C];
    const bool backwards = job.serpentine && (y % 2 == 1);
    const std::ptrdiff_t dir = backwards ? -1 : 1;
    const std::uint8_t* in_row = job.in + 4 * y * job.w;
    std::uint8_t* out_row = job.out + 4 * y * job.w;

    for (std::size_t i = 0; i < job.w; ++i) {
      const std::size_t x = backwards ? job.w - 1 - i : i;
      for (std::size_t c = 0; c < C; ++c) {
        float v = rows[0][x * C + c] + unit[in_row[4 * x + c]];
        float tau = 0.5f;
        if (jitter) {
          state[c] = xorshift_step(state[c]);
          tau = static_cast<float>(static_cast<double>(state[c]) / 4294967296.0 - 0.5) * 0.02f + 0.5f;
        }
        // Arithmetic rather than a branch: the outcome is close to random, and
        // subtracting 0 leaves v unchanged.
        const bool on = v >= tau;
        out_row[4 * x + c] = static_cast<std::uint8_t>(-static_cast<int>(on));
        v -= static_cast<float>(on);
        if (damp) v *= job.strength;
        spread<K, C>(rows, static_cast<std::ptrdiff_t>(x), dir, c, v, taps);
      }
    }
    // This row's slot becomes the row two below the next one.
    std::fill(rows[0] - kPad * C, rows[0] - kPad * C + stride, 0.0f);
  }
}

template <const auto& K>
void diffuse_with(const Job& job, std::uint32_t channels, std::uint32_t seed) {
  switch (channels) {
    case 1:
      return diffuse_channels<K, 1>(job, seed);
    case 2:
      return diffuse_channels<K, 2>(job, seed);
    case 3:
      return diffuse_channels<K, 3>(job, seed);
    case 4:
      return diffuse_channels<K, 4>(job, seed);
    default:
      return;
  }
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
  const std::string& a = params.algo;
  if (a == "sierralite") {
    diffuse_with<kSierraLite>(job, screened, seed);
  } else if (a == "sierra") {
    diffuse_with<kSierra>(job, screened, seed);
  } else if (a == "burkes") {
    diffuse_with<kBurkes>(job, screened, seed);
  } else if (a == "stucki") {
    diffuse_with<kStucki>(job, screened, seed);
  } else if (a == "jjn") {
    diffuse_with<kJjn>(job, screened, seed);
  } else if (a == "atkinson") {
    diffuse_with<kAtkinson>(job, screened, seed);
  } else {
    diffuse_with<kFs>(job, screened, seed);
  }

  // A screened fourth channel is a plate (CMYK black, a fourth spot ink or the
  // underbase) and keeps its bitmap; otherwise alpha is opaque.
  if (screened < 4) {
    for (std::size_t i = 3; i < bytes; i += 4) out[i] = 255;
  }
  return out;
}

}  // namespace quorvane_core::dither
