/*
 * Parses JSON text with a shared cursor i_ over s_, either into Value trees (value) or by checking
 * and stepping over a value (skip), and turns failures into messages with a line and column. Every
 * routine advances the cursor and reports failure by returning false; only the first error of a
 * parse is recorded, so later failures along the way keep its message. An error is placed at the
 * peeked byte (fail_peek) or at the cursor (fail_here), or left unplaced until fix_position pins
 * it to where the cursor stopped. Nesting is bounded by the depth counter of enter, and memory by
 * a byte allowance that take charges per array element and object member.
 */
#include "core/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/unicode.h"

namespace quorvane_core::json {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal exponent of the leading significant digit of a float text, used to
// tell an overflow from an underflow when the conversion is out of range.
long magnitude(std::string_view t) {
  long int_digits = 0, lead_zeros = 0;
  bool seen_point = false, significant = false;
  std::size_t k = (!t.empty() && t[0] == '-') ? 1 : 0;
  for (; k < t.size() && t[k] != 'e' && t[k] != 'E'; ++k) {
    if (t[k] == '.') {
      seen_point = true;
    } else if (!significant && t[k] == '0') {
      if (seen_point) ++lead_zeros;
    } else {
      significant = true;
      if (!seen_point) ++int_digits;
    }
  }
  long exp = 0;
  if (k < t.size()) {
    ++k;
    bool neg = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    // The exponent is capped at 100000, so a long run of digits cannot overflow the long; only its
    // sign and rough size matter here.
    for (; k < t.size(); ++k) exp = std::min(exp * 10 + (t[k] - '0'), 100000L);
    if (neg) exp = -exp;
  }
  // Digits before the point count up from the leading one, and zeros right after the point count
  // down: '0.00012e-3' gives -3 - 1 - 3 = -7, and '123e400' gives 2 + 400 = 402.
  return (int_digits > 0 ? int_digits - 1 : -lead_zeros - 1) + exp;
}

}  // namespace

// Gives texts such as integer `42` that name a number in invalid-type messages.
std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::UInt: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::Int: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Float: return "floating point `" + format_f64(n.f) + "`";
  }
  return {};
}

int Reader::peek_ws() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    // The byte comes back as 0..255, so a byte above 0x7F cannot be taken for -1, the end of
    // input; white space is consumed, the returned byte is not.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++i_;
  }
  return -1;
}

bool Reader::fail_peek(std::string msg) {
  if (!failed_) {
    failed_ = placed_ = true;
    err_at_ = std::min(s_.size(), i_ + 1);
    msg_ = std::move(msg);
  }
  return false;
}

// Used after the offending byte was consumed, so the column again names that byte.
bool Reader::fail_here(std::string msg) {
  if (!failed_) {
    failed_ = placed_ = true;
    err_at_ = i_;
    msg_ = std::move(msg);
  }
  return false;
}

// Records the message without a position; fix_position pins it later, once the cursor has passed
// the value being described.
bool Reader::fail_unplaced(std::string msg) {
  if (!failed_) {
    failed_ = true;
    placed_ = false;
    msg_ = std::move(msg);
  }
  return false;
}

void Reader::fix_position() {
  if (failed_ && !placed_) {
    placed_ = true;
    err_at_ = i_;
  }
}

std::size_t Reader::line_col(std::size_t index, std::size_t& col) const {
  const std::string_view before = s_.substr(0, index);
  const std::size_t nl = before.rfind('\n');
  const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  col = index - start;
  return 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
}

// An error that was never placed is reported at the current cursor.
std::string Reader::error() const {
  std::size_t col = 0;
  const std::size_t line = line_col(placed_ ? err_at_ : i_, col);
  return msg_ + " at line " + std::to_string(line) + " column " + std::to_string(col);
}

// Matches the rest of a literal such as null after its first byte; a mismatching byte is consumed
// before failing, so the error points at it.
bool Reader::ident(std::string_view rest) {
  for (const char want : rest) {
    if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
    if (s_[i_++] != want) return fail_here("expected ident");
  }
  return true;
}

bool Reader::hex4(std::uint16_t& out) {
  // The cursor never passes s_.size(), so the difference cannot wrap; with fewer than four digits
  // left, the cursor moves to the end and the error is placed there.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return fail_here("EOF while parsing a string");
  }
  unsigned v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int d = hex_digit(s_[i_ + static_cast<std::size_t>(k)]);
    // All four digits are consumed before a bad one is reported, and max keeps -1 out of v.
    ok = ok && d >= 0;
    v = v * 16 + static_cast<unsigned>(std::max(d, 0));
  }
  i_ += 4;
  if (!ok) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(v);
  return true;
}

bool Reader::escape(std::string& out) {
  if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
  switch (s_[i_++]) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  std::uint16_t n = 0;
  if (!hex4(n)) return false;
  // A low surrogate cannot start a pair.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    unicode::append_utf8(out, n);
    return true;
  }
  // A high surrogate must be followed by the escape of a low one.
  for (const char want : {'\\', 'u'}) {
    if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
    if (s_[i_++] != want) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t n2 = 0;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  unicode::append_utf8(out, ((static_cast<char32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u);
  return true;
}

bool Reader::string(std::string& out) {
  out.clear();
  unsigned high = 0;  // any byte above ASCII seen: only then is UTF-8 checked
  for (;;) {
    const std::size_t start = i_;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      // Runs of ordinary bytes are appended in one piece; only a quote, a backslash or a control
      // byte stops the scan.
      if (c == '"' || c == '\\' || c < 0x20) break;
      high |= c;
      ++i_;
    }
    out.append(s_, start, i_ - start);
    if (i_ == s_.size()) return fail_here("EOF while parsing a string");
    const char c = s_[i_++];
    if (c == '"') break;
    if (c != '\\') return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (!escape(out)) return false;
  }
  // The UTF-8 check runs once over the whole decoded string, and only when some raw byte had its
  // top bit set; the bytes of escapes come from append_utf8.
  if ((high & 0x80) && !unicode::valid_utf8(out)) return fail_here("invalid unicode code point");
  return true;
}

// Follows the same string grammar as string without building the text: escapes are checked for
// their form only, and the bytes are not checked as UTF-8.
bool Reader::skip_string() {
  for (;;) {
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ == s_.size()) return fail_here("EOF while parsing a string");
    const char c = s_[i_++];
    if (c == '"') return true;
    if (c != '\\') return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
    switch (s_[i_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        std::uint16_t n = 0;
        if (!hex4(n)) return false;
        break;
      }
      default: return fail_here("invalid escape");
    }
  }
}

bool Reader::number(Number& out) {
  const std::size_t start = i_;
  const bool neg = i_ < s_.size() && s_[i_] == '-';
  if (neg) ++i_;
  if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
  const char first = s_[i_++];
  std::uint64_t sig = 0;
  bool big = false;  // more integer digits than a u64 holds
  if (first == '0') {
    // A leading zero followed by a digit, as in '01', is rejected at the second digit.
    if (i_ < s_.size() && is_digit(s_[i_])) return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    sig = static_cast<std::uint64_t>(first - '0');
    while (i_ < s_.size() && is_digit(s_[i_])) {
      const auto d = static_cast<std::uint64_t>(s_[i_] - '0');
      // Stops before sig * 10 + d passes UINT64_MAX: with sig 1844674407370955161, a last digit 5
      // still fits (18446744073709551615), but 6 sets big, and the text is then read as a float.
      if (!big && (sig > (UINT64_MAX - d) / 10)) big = true;
      if (!big) sig = sig * 10 + d;
      ++i_;
    }
  } else {
    return fail_here("invalid number");
  }
  bool is_float = big;
  if (i_ < s_.size() && s_[i_] == '.') {
    is_float = true;
    ++i_;
    const std::size_t digits = i_;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    // A point must have digits after it: '1.' at the end of input fails as EOF, and '1.e5' as an
    // invalid number.
    if (i_ == digits) return i_ < s_.size() ? fail_peek("invalid number") : fail_peek("EOF while parsing a value");
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    is_float = true;
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
    if (!is_digit(s_[i_++])) return fail_here("invalid number");
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  if (!is_float) {
    // '-0' reads as unsigned 0, so zero is never an Int.
    if (!neg || sig == 0) {
      out = Number{Number::Kind::UInt, sig, 0, 0.0};
      return true;
    }
    // Magnitudes up to 2^63 fit: 0 - sig wraps in unsigned arithmetic, and the cast gives the
    // negative value, -9223372036854775808 for sig 2^63.
    if (sig <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      out = Number{Number::Kind::Int, 0, static_cast<std::int64_t>(0 - sig), 0.0};
      return true;
    }
    // A negative integer below the i64 range reads as a float.
  }
  const std::string_view text = s_.substr(start, i_ - start);
  double d = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  // from_chars reports overflow and underflow alike and leaves d as it was; magnitude tells them
  // apart, so '1e400' fails while '1e-400' reads as a zero with the sign of the text.
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude(text) > 0) return fail_here("number out of range");
    d = neg ? -0.0 : 0.0;
  }
  out = Number{Number::Kind::Float, 0, 0, d};
  return true;
}

// Reads the value of the wrong type from s_[i_], with no white space skipped, so the message can
// name it, then pins the error after that value; brackets are named but not consumed.
bool Reader::invalid_type(std::string_view expected) {
  const int c = i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0;
  std::string found;
  switch (c) {
    case 'n':
      ++i_;
      if (!ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++i_;
      if (!ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++i_;
      if (!ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++i_;
      std::string s;
      if (!string(s)) return false;
      found = describe(Value(std::move(s)));
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_peek("expected value");
      Number n;
      if (!number(n)) return false;
      found = describe(n);
    }
  }
  fail_unplaced("invalid type: " + found + ", expected " + std::string(expected));
  fix_position();
  return false;
}

bool Reader::take(std::uint64_t bytes) {
  // The allowance is charged before each array element or object member is parsed and bounds what
  // a parse may build; over_allowance_ marks that this limit, not the syntax, ended the parse.
  if (bytes > allowance_left_) {
    over_allowance_ = true;
    return fail_peek("too many elements");
  }
  allowance_left_ -= bytes;
  return true;
}

bool Reader::enter() {
  // The counter is decremented first, so a budget of n allows n - 1 levels of nesting.
  if (--depth_left_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

// In value this runs after next_element has stopped; with ']' next it consumes it, and otherwise
// its message is kept only if no error came earlier.
bool Reader::end_seq() {
  switch (peek_ws()) {
    case ']': eat(); return true;
    case ',':
      eat();
      return peek_ws() == ']' ? fail_peek("trailing comma") : fail_peek("trailing characters");
    case -1: return fail_peek("EOF while parsing a list");
    default: return fail_peek("trailing characters");
  }
}

bool Reader::end_map() {
  switch (peek_ws()) {
    case '}': eat(); return true;
    case ',': return fail_peek("trailing comma");
    case -1: return fail_peek("EOF while parsing an object");
    default: return fail_peek("trailing characters");
  }
}

// Returns true with more set when an element follows, or true with more false on ']', which is
// left for end_seq; a comma must separate elements and may not come before ']'. In '[1 2]' the '2'
// gives "expected `,` or `]`".
bool Reader::next_element(bool& first, bool& more) {
  more = false;
  int c = peek_ws();
  if (c == ']') return true;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c == -1) {
    return fail_peek("EOF while parsing a list");
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `]`");
  }
  if (c == ']') return fail_peek("trailing comma");
  if (c == -1) return fail_peek("EOF while parsing a value");
  more = true;
  return true;
}

// Works like next_element, but after the separator it reads the key string; more is true once a
// key was started.
bool Reader::next_key(bool& first, bool& more, std::string& key) {
  more = false;
  int c = peek_ws();
  if (c == '}') return true;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c == -1) {
    return fail_peek("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `}`");
  }
  if (c == '"') {
    eat();
    more = true;
    return string(key);
  }
  if (c == '}') return fail_peek("trailing comma");
  if (c == -1) return fail_peek("EOF while parsing a value");
  return fail_peek("key must be a string");
}

bool Reader::colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return c == -1 ? fail_peek("EOF while parsing an object") : fail_peek("expected `:`");
}

// Only white space may follow the top-level value.
bool Reader::end() {
  if (failed_) return false;
  return peek_ws() == -1 || fail_peek("trailing characters");
}

bool Reader::skip_number() {
  // skip calls this only after peek_ws returned '-' or a digit, so s_[i_] exists.
  if (s_[i_] == '-') ++i_;
  const char first = i_ < s_.size() ? s_[i_] : '\0';
  if (i_ < s_.size()) ++i_;
  if (first == '0') {
    if (i_ < s_.size() && is_digit(s_[i_])) return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  } else {
    return fail_here("invalid number");
  }
  if (i_ < s_.size() && s_[i_] == '.') {
    ++i_;
    const std::size_t digits = i_;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    if (i_ == digits) return fail_peek("invalid number");
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    const bool digit = i_ < s_.size() && is_digit(s_[i_]);
    // The byte after the exponent mark is consumed even when it is not a digit, so the error is
    // placed at it.
    if (i_ < s_.size()) ++i_;
    if (!digit) return fail_here("invalid number");
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  return true;
}

// Skipping keeps its own stack of open brackets, so any depth is accepted
// without recursion.
bool Reader::skip() {
  // stack holds the brackets of the outer containers, and enclosing holds the container whose
  // element has just ended, so nesting costs string bytes rather than call frames.
  std::string stack;
  char enclosing = 0;
  for (;;) {
    const int c = peek_ws();
    char frame = 0;
    switch (c) {
      case -1: return fail_peek("EOF while parsing a value");
      case 'n': eat(); if (!ident("ull")) return false; break;
      case 't': eat(); if (!ident("rue")) return false; break;
      case 'f': eat(); if (!ident("alse")) return false; break;
      case '"': eat(); if (!skip_string()) return false; break;
      case '[':
      case '{':
        if (enclosing) stack += enclosing;
        enclosing = 0;
        eat();
        frame = static_cast<char>(c);
        break;
      default:
        if (c != '-' && !is_digit(c)) return fail_peek("expected value");
        if (!skip_number()) return false;
    }
    bool accept_comma;
    char fr;
    // Right after an opening bracket a closing one may follow at once, as in [], but a comma may
    // not; after an element, a comma or the closing bracket must come.
    if (frame) {
      accept_comma = false;
      fr = frame;
    } else if (enclosing) {
      accept_comma = true;
      fr = enclosing;
      enclosing = 0;
    } else if (!stack.empty()) {
      fr = stack.back();
      stack.pop_back();
      accept_comma = true;
    } else {
      return true;
    }
    for (;;) {
      const int d = peek_ws();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      // A closing bracket ends its container, which is itself an element of the next one out, so
      // the loop goes on to expect that one's comma or bracket. For [[1],2], the inner ']' pops
      // the outer '[', the ',' ends that element, and the final ']' returns true.
      if ((d == ']' && fr == '[') || (d == '}' && fr == '{')) {
        eat();
        if (stack.empty()) return true;
        fr = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (d == -1) return fail_peek(fr == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return fail_peek(fr == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    // Each object member begins with its key and a colon before its value.
    if (fr == '{') {
      const int k = peek_ws();
      if (k == -1) return fail_peek("EOF while parsing an object");
      if (k != '"') return fail_peek("key must be a string");
      eat();
      if (!skip_string()) return false;
      const int col = peek_ws();
      if (col == -1) return fail_peek("EOF while parsing an object");
      if (col != ':') return fail_peek("expected `:`");
      eat();
    }
    // The next pass reads the value of the element inside fr.
    enclosing = fr;
  }
}

bool Reader::value(Value& out) {
  const int c = peek_ws();
  bool ok = true;
  switch (c) {
    case -1: return fail_peek("EOF while parsing a value");
    case 'n': eat(); ok = ident("ull"); out = Value(); break;
    case 't': eat(); ok = ident("rue"); out = Value(true); break;
    case 'f': eat(); ok = ident("alse"); out = Value(false); break;
    case '"': {
      eat();
      std::string s;
      ok = string(s);
      out = Value(std::move(s));
      break;
    }
    case '[': {
      // enter fails before the bracket is consumed, so the error points at the bracket.
      if (!enter()) return false;
      eat();
      Array a;
      bool first = true, more = false;
      while ((ok = next_element(first, more)) && more) {
        if (!(ok = take(sizeof(Value)))) break;
        a.emplace_back();
        if (!(ok = value(a.back()))) break;
      }
      leave();
      // end_seq runs even when an element failed, after leave has restored the depth; if an error
      // was already recorded, its own failure changes nothing, and ok keeps the earlier result.
      ok = end_seq() && ok;
      out = Value(std::move(a));
      break;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      Object o;
      bool first = true, more = false;
      std::string key;
      while ((ok = next_key(first, more, key)) && more) {
        if (!(ok = take(kObjectEntryBytes))) break;
        Value v;
        if (!(ok = colon() && value(v))) break;
        // string clears its output first, so the moved-from key is reset when next_key reads the
        // next one.
        o.insert_or_assign(std::move(key), std::move(v));
      }
      leave();
      ok = end_map() && ok;
      out = Value(std::move(o));
      break;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_peek("expected value");
      Number n;
      ok = number(n);
      if (ok) {
        switch (n.kind) {
          case Number::Kind::UInt: out = Value(n.u); break;
          case Number::Kind::Int: out = Value(n.i); break;
          case Number::Kind::Float: out = Value(n.f); break;
        }
      }
    }
  }
  // Pins any error still without a position to where the cursor stopped.
  if (!ok) fix_position();
  return ok;
}

}  // namespace quorvane_core::json
