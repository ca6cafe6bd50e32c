#include "app/io/reasons.h"

#include <algorithm>
#include <vector>

namespace quorvane::reasons {
namespace {

// A mark is open key (next argument)* close. It opens with NUL, the one byte no file's
// name can hold: a name joined into a text (a file "a\x1dwhyNoMemory\x1e.png") is never
// read as a mark. Inside a mark, ASCII separators, which no reason the program writes
// holds, part the key and its arguments.
constexpr char kOpen = '\0';
constexpr char kNext = '\x1f';
constexpr char kClose = '\x1e';

bool key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string reason(std::string_view key, std::initializer_list<std::string_view> args) {
  std::string out(1, kOpen);
  out += key;
  for (const std::string_view arg : args) {
    out += kNext;
    std::copy_if(arg.begin(), arg.end(), std::back_inserter(out),
                 [](char c) { return c != kOpen && c != kNext && c != kClose; });
  }
  out += kClose;
  return out;
}

std::string in_words(std::string_view text, const Words& words) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(kOpen, at);
    const std::size_t close = open == std::string_view::npos ? open : text.find(kClose, open);
    if (close == std::string_view::npos) break;
    const std::string_view mark = text.substr(open + 1, close - open - 1);
    const std::string_view key = mark.substr(0, mark.find(kNext));
    // A stray open byte (in a file's name, say) is no mark: it stays, and so does what follows it.
    if (key.empty() || !std::all_of(key.begin(), key.end(), key_char)) {
      out += text.substr(at, open + 1 - at);
      at = open + 1;
      continue;
    }
    std::vector<std::string_view> args;
    for (std::size_t from = key.size(); from < mark.size();) {
      const std::size_t end = std::min(mark.find(kNext, from + 1), mark.size());
      args.push_back(mark.substr(from + 1, end - from - 1));
      from = end;
    }
    out += text.substr(at, open - at);
    out += words(key, args);
    at = close + 1;
  }
  out += text.substr(at);
  return out;
}

}  // namespace quorvane::reasons
