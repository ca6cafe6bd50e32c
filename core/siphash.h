#pragma once
// SipHash-1-3: a keyed 64-bit hash with one compression round per 8-byte word
// and three finalisation rounds. Stable across runs and machines, so it can
// name cache files.
#include <cstdint>
#include <span>

namespace quorvane_core {

// The SipHash-1-3 of `bytes` under the 128-bit key (k0, k1).
std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace quorvane_core
