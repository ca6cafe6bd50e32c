#pragma once
// UTF-8 and the Unicode character classes of text that users type into names
// and colour fields: encoding, decoding and validation, letters and numbers,
// white space.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_core::unicode {

// Decodes the code point starting at byte `pos` of `text` and advances `pos` past it.
// A malformed or truncated sequence yields U+FFFD and advances one byte.
// Precondition: pos < text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 bytes of `c`, a Unicode scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// `bytes` as well-formed UTF-8: every malformed sequence becomes U+FFFD, as
// next_code_point reads it.
std::string to_utf8_lossy(std::string_view bytes);

// `text` as well-formed UTF-8 (as `to_utf8_lossy`) in which every control character
// (U+0000 to U+001F, U+007F to U+009F) is written out visibly: "\n", "\t", "\r", else
// "\x1b" or "\u0085". A message naming a file stays one line whatever the name holds.
std::string visible_controls(std::string_view text);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing
// past U+10FFFF, no cut-off sequence.
bool valid_utf8(std::string_view text);

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8 sequence; stray
// continuation bytes (of no sequence) are cut at `max_bytes`.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

// The number of code points of `text`, a malformed byte counting as one.
std::size_t code_point_count(std::string_view text);

// True for code points with the Unicode property Alphabetic or of general category Number.
bool is_alphanumeric(char32_t c);

// True for code points with the Unicode property White_Space.
bool is_white_space(char32_t c);

// `text` in capitals, as interface labels are set: full case mapping for Latin-1,
// Latin Extended-A, Greek and basic Cyrillic ("ß" becomes "SS", "ÿ" becomes "Ÿ");
// other characters and malformed bytes (as U+FFFD) are kept.
std::string to_upper(std::string_view text);

// `text` in small letters, as searches compare names: the full lower-case mapping of
// the same ranges as to_upper ("İ" becomes "i" and a combining dot, a capital sigma
// ending a word becomes "ς"); other characters and malformed bytes (as U+FFFD) are kept.
std::string to_lower(std::string_view text);

// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

}  // namespace quorvane_core::unicode
