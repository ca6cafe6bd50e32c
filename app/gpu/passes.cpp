/*
 * Derives what the full-screen passes need from their records. Small helpers size resampling, blur
 * and zones. `tone_variant` and `half_variant` turn a record into a bit set of defines that leave
 * out its inert parts. `pass_variant` and `pass_reads` take a record's raw bytes, copy them into
 * the kind's record only when the size matches exactly, and otherwise fall back to 0 (the general
 * program) or 1 read.
 */
#include "app/gpu/passes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "core/saturate.h"

namespace quorvane::gpu {

std::int32_t resample_samples(std::uint32_t source_w, std::uint32_t output_w) {
  const std::uint32_t out = std::max(output_w, 1u);
  // Ceiling division without adding `out - 1`, so nothing overflows. 1000 to 300 gives 3 + 1 = 4,
  // and 100 to 300 gives 0, clamped to 1. An `output_w` of 0 counts as 1.
  const std::uint32_t ratio = source_w / out + (source_w % out != 0 ? 1u : 0u);
  return static_cast<std::int32_t>(std::clamp(ratio, 1u, 8u));
}

std::int32_t blur_radius(float sigma, std::int32_t max_r) {
  // Sigma 1.2 gives ceil(3.6) = 4. A negative sigma gives 0, and a negative `max_r` caps the
  // result at 0.
  return std::clamp(quorvane_core::sat_cast<std::int32_t>(std::ceil(3.0f * sigma)), 0, std::max(max_r, 0));
}

std::int32_t half_zone_code(std::string_view zone_mode) {
  static constexpr std::array<std::pair<std::string_view, std::int32_t>, 6> codes = {{
      {"slices", 1}, {"bands", 2}, {"tones", 3}, {"split", 4}, {"radial", 5}, {"wave", 6}}};
  for (const auto& [text, code] : codes) {
    // The match is exact and case-sensitive, so an empty or unknown text gives 0, no zones.
    if (text == zone_mode) return code;
  }
  return 0;
}

namespace {

// GLSL's int() of `v + 0.5` is at least 1 (NaN and overflow counted in: the part stays).
bool code_at_least_1(float v) { return !(v + 0.5f < 1.0f); }

// `i` must stay below 32; every caller here passes at most 12.
std::uint32_t bit_if(bool b, std::size_t i) { return b ? 1u << i : 0u; }

}  // namespace

std::span<const std::string_view> variant_defines(PassKind kind) {
  if (kind == PassKind::Tone) return tone_defines;
  if (kind == PassKind::Half) return half_defines;
  return {};
}

std::uint32_t tone_variant(const ToneUniform& u) {
  // Each test is the negation of the program's own test for the part doing anything,
  // so that a NaN keeps the part in.
  const bool mirror = code_at_least_1(u.geom[0]);
  const bool polar = code_at_least_1(u.geom[3]);
  const bool cells = !(u.cell[0] < 1.0f);
  // The slices stay in when the wave zoom exceeds 1.001 or the amplitude exceeds 0.
  const bool slices = !(u.slice2[3] <= 1.001f) || !(u.slice[0] <= 0.0f);
  const bool flow = !(u.flow[0] <= 0.0f);
  const bool echo = !(u.echo[0] <= 0.5f);
  const bool sharp = u.sharp > 0.0f;
  // Bits 0 to 8 are the NO_* defines, each set when its part is off. The curve stays only when
  // `curve_on` is exactly 1, and any negative `under_ch` drops the underbase.
  std::uint32_t v = bit_if(!mirror, 0) | bit_if(!polar, 1) | bit_if(!cells, 2) | bit_if(!slices, 3) |
                    bit_if(!flow, 4) | bit_if(!echo, 5) | bit_if(!sharp, 6) | bit_if(u.curve_on != 1, 7) |
                    bit_if(u.under_ch < 0, 8);
  // the program's chain: 0, then 3, then 2, else four colours
  if (u.mode == 0) return v | 1u << 9;
  if (u.mode == 3) return v | 1u << 12;
  if (u.mode == 2) return v | 1u << 11;
  return v | 1u << 10;
}

std::uint32_t half_variant(const HalfUniform& u) {
  // With one plate only channel 0's interpolation matters; otherwise all four count.
  const std::size_t used = u.plates == 1 ? 1 : 4;
  bool linear = false;
  for (std::size_t i = 0; i < used; ++i) linear = linear || u.interp[i] == 1;
  const bool zones = u.zone_mode > 0;
  // pattern B's reads take its own linear flag, and only with zones on
  linear = linear || (zones && !(u.zone2[3] <= 0.5f));
  // A default record (4 plates, nearest tiles, no zones) gives bits 0 and 1, which is 3.
  return bit_if(!zones, 0) | bit_if(!linear, 1) | bit_if(u.plates == 1, 2);
}

std::uint32_t pass_variant(PassKind kind, std::span<const std::byte> uniform) {
  // A record of any other size falls through to 0, the general program.
  if (kind == PassKind::Tone && uniform.size() == sizeof(ToneUniform)) {
    ToneUniform u;
    std::memcpy(&u, uniform.data(), sizeof u);
    return tone_variant(u);
  }
  if (kind == PassKind::Half && uniform.size() == sizeof(HalfUniform)) {
    HalfUniform u;
    std::memcpy(&u, uniform.data(), sizeof u);
    return half_variant(u);
  }
  return 0;
}

namespace {

template <class U>
std::optional<U> record_of(std::span<const std::byte> uniform) {
  if (uniform.size() != sizeof(U)) return std::nullopt;
  U u;
  std::memcpy(&u, uniform.data(), sizeof u);
  return u;
}

// a side of (2r + 1) taps, r bounded so that the square stays in range
std::uint32_t taps(std::int32_t r) {
  // Taking the absolute value in 64 bits keeps INT32_MIN from overflowing. The cap of 1024 keeps a
  // side at 2049 and its square within 32 bits. An `r` of -3 gives 7 taps.
  const std::int64_t a = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(r)), 1024);
  return static_cast<std::uint32_t>(2 * a + 1);
}

std::uint32_t squared_samples(std::int32_t samples) {
  // Clamped into 1 to 8, so at most 64 reads.
  const auto n = static_cast<std::uint32_t>(std::clamp(samples, 1, 8));
  return n * n;
}

}  // namespace

std::uint32_t pass_reads(PassKind kind, std::span<const std::byte> uniform) {
  switch (kind) {
    case PassKind::Resample:
      if (const auto u = record_of<ResampleUniform>(uniform)) return squared_samples(u->samples);
      break;
    case PassKind::Display:
      if (const auto u = record_of<DisplayUniform>(uniform)) return squared_samples(u->samples);
      break;
    case PassKind::Blur:
      if (const auto u = record_of<BlurUniform>(uniform)) return taps(u->r);
      break;
    case PassKind::Clean:
      // Clean reads a square of side 2n + 1; an `n` of 2 gives 25.
      if (const auto u = record_of<CleanUniform>(uniform)) return taps(u->n) * taps(u->n);
      break;
    case PassKind::Morph:
      if (const auto u = record_of<MorphUniform>(uniform)) {
        std::uint32_t side = 1;
        // Morph takes the widest channel's disc as a square. An `r` of {1, -3, 0, 0} gives a side
        // of 7 and 49 reads.
        for (const std::int32_t r : u->r) side = std::max(side, taps(r));
        return side * side;
      }
      break;
    default:
      break;
  }
  // Sim, Tone, Half and any record of the wrong size count as 1 read.
  return 1;
}

}  // namespace quorvane::gpu
