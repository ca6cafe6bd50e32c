#pragma once
// Low-level reader of JSON text shared by the value parser and the record
// readers. It reproduces the error texts and positions of the file formats:
// every failure is reported once, with " at line L column C" where the reader
// stopped. Functions return false after recording a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace quorvane_core::json {

// A number as read: its kind is kept (integer text vs fraction or exponent).
struct Number {
  enum class Kind { UInt, Int, Float } kind = Kind::UInt;
  std::uint64_t u = 0;
  std::int64_t i = 0;  // negative only
  double f = 0.0;
};

// The memory a read gives at most to the elements of the lists it fills: what a text
// asks for in memory is not what it holds in bytes (an empty object `{}` read as a
// record is a whole record of defaults, a `null` read into a list of optional records
// takes a record's room). Each element counts its size and that of the default it
// starts from; the allowance is this many times the longest text of its kind, and at
// least kAllowanceFloor. The lists themselves may take up to three times what their
// elements count while they grow.
inline constexpr std::uint64_t kAllowancePerByte = 4;
inline constexpr std::uint64_t kAllowanceFloor = std::uint64_t{16} << 20;

// The allowance of a read from a text of kind whose longest text is `bytes` long.
constexpr std::uint64_t allowance_for(std::uint64_t bytes) {
  return std::max(kAllowancePerByte * bytes, kAllowanceFloor);
}

// What an entry of a parsed object takes: the tree's node and its key and value.
inline constexpr std::uint64_t kObjectEntryBytes = 4 * sizeof(void*) + sizeof(std::pair<const std::string, Value>);

class Reader {
 public:
  // Every array or object opened while reading takes one unit; the last one is never given.
  static constexpr int kNesting = 128;

  // A reader of `text` whose lists may take `allowance` bytes; by default the
  // allowance of a kind whose longest text is this one.
  explicit Reader(std::string_view text) : Reader(text, allowance_for(text.size())) {}
  Reader(std::string_view text, std::uint64_t allowance) : s_(text), allowance_left_(allowance) {}

  // Skips blanks, tabs, carriage returns and newlines; the next byte or -1 at the end.
  int peek_ws();
  void eat() { ++i_; }

  // Failure at the next byte, at the last byte read, or placed later by fix_position.
  bool fail_peek(std::string msg);
  bool fail_here(std::string msg);
  bool fail_unplaced(std::string msg);
  // Places a failure recorded without position at the last byte read.
  void fix_position();
  bool failed() const { return failed_; }
  // The failure text with its position.
  std::string error() const;

  // The rest of a literal after its first byte was eaten ("ull", "rue", "alse").
  bool ident(std::string_view rest);
  // A string; the opening quote was eaten.
  bool string(std::string& out);
  // A number starting at the next byte ('-' or a digit).
  bool number(Number& out);
  // Failure for a value of the wrong kind at the next byte (which may be read to describe it).
  bool invalid_type(std::string_view expected);
  // Reads and drops one well-formed value without recursion and without taking nesting units.
  bool skip();
  // Any value into a tree.
  bool value(Value& out);

  // Takes `bytes` of the allowance for an element about to be made; fails at the next
  // byte with "too many elements" when less is left.
  bool take(std::uint64_t bytes);
  // The read failed for want of allowance.
  bool over_allowance() const { return over_allowance_; }

  // Takes one nesting unit before an opening bracket; fails at the bracket when none is left.
  bool enter();
  void leave() { ++depth_left_; }
  // The closing bracket of an array or object whose elements were read.
  bool end_seq();
  bool end_map();
  // Moves to the next element of an array; `more` is false at its end.
  bool next_element(bool& first, bool& more);
  // Moves to and reads the next key of an object; `more` is false at its end.
  bool next_key(bool& first, bool& more, std::string& key);
  // The ':' between a key and its value.
  bool colon();
  // Only whitespace may follow the top-level value.
  bool end();

 private:
  bool skip_string();
  bool skip_number();
  bool escape(std::string& out);
  bool hex4(std::uint16_t& out);
  std::size_t line_col(std::size_t index, std::size_t& col) const;

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = kNesting;
  std::uint64_t allowance_left_;
  bool over_allowance_ = false;
  bool failed_ = false;
  bool placed_ = false;
  std::size_t err_at_ = 0;
  std::string msg_;
};

// Description of a number inside "invalid type" and "invalid value" messages.
std::string describe(const Number& n);

}  // namespace quorvane_core::json
