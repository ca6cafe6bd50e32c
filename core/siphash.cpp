/*
 * Computes SipHash-1-3 over a byte span. A four-word State is keyed from the 128-bit key, each
 * full little-endian 8-byte word is absorbed with one round, a final word carries the tail bytes
 * and the length, and three rounds finish it.
 */
#include "core/siphash.h"

#include <bit>
#include <cstddef>

namespace quorvane_core {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // The message word goes into v3 before the round and into v0 after it.
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Bytes [i, i + n) as a little-endian word, n <= 8.
std::uint64_t load_le(std::span<const std::uint8_t> bytes, std::size_t i, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t b = 0; b < n; ++b) m |= std::uint64_t{bytes[i + b]} << (8 * b);
  return m;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1) {
  State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
          k1 ^ 0x7465646279746573ull};
  const std::size_t n = bytes.size();
  // For 11 bytes whole is 8: one full word is absorbed, then bytes 8 to 10 with 11 in the top
  // byte.
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(bytes, i, 8));
  // the last word holds the leftover bytes and the length's low byte on top
  s.absorb(load_le(bytes, whole, n - whole) | (std::uint64_t{n & 0xffu} << 56));
  // The empty message still absorbs one word: 0 bytes, length 0.
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quorvane_core
