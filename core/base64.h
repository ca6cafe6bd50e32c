#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding), as stored in project files.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::base64 {

// The padded encoding of `bytes`.
std::string encode(std::span<const std::uint8_t> bytes);

// The bytes of a canonical padded encoding; nothing for any other text
// (wrong length, characters outside the alphabet, misplaced or non-canonical padding).
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace quorvane_core::base64
