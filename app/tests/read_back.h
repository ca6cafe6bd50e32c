#pragma once
// The bound a test reads its own files back with: far above any file a test makes.
#include <cstdint>

namespace quorvane::test {

inline constexpr std::uint64_t kReadBack = std::uint64_t{1} << 31;

}  // namespace quorvane::test
