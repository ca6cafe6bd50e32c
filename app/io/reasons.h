#pragma once
// Reasons in the program's own words, given where no interface language is known (the
// file reader, the decoders, the workers): a reason is a key of the interface's text
// table and its arguments, marked inside an error text so that it survives being
// joined into longer texts, and put into words where the text is shown (`in_words`).
// The system's own reasons (strerror) and the decoders' libraries stay as they come.
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quorvane::reasons {

// The reason `key` (letters and digits) with `args`, marked to be put into words later.
// A mark opens with a NUL byte, which no file's name holds, so that a name in the same
// text is never taken for one. An argument holding a mark's bytes has them dropped.
std::string reason(std::string_view key, std::initializer_list<std::string_view> args = {});

// What a key and its arguments say in the interface's language.
using Words = std::function<std::string(std::string_view key, std::span<const std::string_view> args)>;

// `text` with each marked reason replaced by `words(key, args)`. Bytes that form no
// whole mark stay as they are.
std::string in_words(std::string_view text, const Words& words);

}  // namespace quorvane::reasons
