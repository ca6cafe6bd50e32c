/*
 * Checks siphash13 against fixed 64-bit digests for byte strings of several lengths and two key
 * pairs. Each case carries a name that SCOPED_TRACE attaches to a failure, so the failing input is
 * identified.
 */
#include "core/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace quorvane_core {
namespace {

TEST(Siphash13, KnownValues) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t k0, k1, want;
  };
  // Nineteen bytes fill two 8-byte words and leave a 3-byte tail, which exercises the tail
  // handling. Sixteen bytes end exactly on a word boundary.
  std::vector<std::uint8_t> counting(19);
  std::iota(counting.begin(), counting.end(), std::uint8_t{0});
  std::vector<std::uint8_t> sixteen(16);
  std::iota(sixteen.begin(), sixteen.end(), std::uint8_t{0});
  const Case cases[] = {
      {"one byte", {0xFF}, 0, 0, 0x30406ea523c53defull},
      {"a cache key's shape: text then 0xFF", {'{', '}', 0xFF}, 0, 0, 0x5477a4babbc26733ull},
      // the two below come from a separate model of the algorithm
      {"empty", {}, 0, 0, 0xd1fba762150c532cull},
      {"two whole words and a tail", counting, 0, 0, 0x091f4a3329f87d19ull},
      {"a keyed hash of exactly two words", sixteen, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull,
       0xcc4fdd1a7d908b66ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(siphash13(c.bytes, c.k0, c.k1), c.want);
  }
}

}  // namespace
}  // namespace quorvane_core
