#pragma once
// Unicode character classes for text that users type into names and colour
// fields: UTF-8 decoding, letters and numbers, white space.
#include <cstddef>
#include <string_view>

namespace quorvane_core::unicode {

// Decodes the code point starting at byte `pos` of `text` and advances `pos` past it.
// A malformed or truncated sequence yields U+FFFD and advances one byte.
// Precondition: pos < text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

// True for code points with the Unicode property Alphabetic or of general category Number.
bool is_alphanumeric(char32_t c);

// True for code points with the Unicode property White_Space.
bool is_white_space(char32_t c);

// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

}  // namespace quorvane_core::unicode
