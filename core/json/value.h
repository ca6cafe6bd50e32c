#pragma once
// The JSON value tree: null, boolean, non-negative integer, negative integer,
// 64-bit float, string, array, and object with its keys in byte order.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quorvane_core::json {

class Value;
using Array = std::vector<Value>;
// std::string orders by unsigned bytes, so iteration is in byte order of the keys.
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Kind { Null, Bool, UInt, Int, Float, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(std::uint64_t u) : v_(u) {}
  // A non-negative argument is stored as a non-negative integer: Int holds only negatives.
  Value(std::int64_t i);
  Value(int i) : Value(static_cast<std::int64_t>(i)) {}
  Value(unsigned u) : v_(static_cast<std::uint64_t>(u)) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(json::Array a) : v_(std::move(a)) {}
  Value(json::Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_number() const { return kind() == Kind::UInt || kind() == Kind::Int || kind() == Kind::Float; }

  // Accessors; precondition: the value is of that kind.
  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const json::Array& as_array() const { return std::get<json::Array>(v_); }
  json::Array& as_array() { return std::get<json::Array>(v_); }
  const json::Object& as_object() const { return std::get<json::Object>(v_); }
  json::Object& as_object() { return std::get<json::Object>(v_); }

  // The entry under `key` of an object, or null when absent or not an object.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, json::Array, json::Object> v_;
};

// The memory `v` holds beyond its own size: its strings' and containers' storage, an
// object's entries at kObjectEntryBytes each.
std::size_t heap_bytes(const Value& v);

// The memory a string holds beyond its own size: none while it is short enough to
// live inside it.
std::size_t heap_bytes(const std::string& s);

// Parses one JSON text (optionally surrounded by whitespace) into a tree. A key
// repeated within an object keeps its last value. Errors carry " at line L column C".
Result<Value> parse(std::string_view text);

// The value as compact text (no whitespace) and as pretty text (two-space indent,
// no final newline). Non-finite floats are written as null.
std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);

// Shortest text that reads back as the same f32, with ".0" when integral
// ("8.0", "0.046"); exponent form far from 1 ("1e-7", "1.5e20"); "null" when not finite.
std::string format_f32(float f);
// The same for a 64-bit float.
std::string format_f64(double d);
// format_f32 and format_f64 appended to `out`.
void append_f32(std::string& out, float f);
void append_f64(std::string& out, double d);
// Shortest round-trip digits of a finite f32, in plain decimal (".0" when
// integral) while 10^min_exp <= |f| < 10^max_exp by those digits, in exponent
// form ("1e-5", "1.5e17") beyond; "null" when not finite.
std::string format_f32_within(float f, int min_exp, int max_exp);

// A float read into an f32: nearest value, finite numbers beyond the f32 range
// give the largest finite f32 of their sign (never an infinity).
float to_f32(double d);

// Description of a found value inside "invalid type" and "invalid value" messages:
// null, boolean `true`, integer `5`, floating point `2.5`, string "a", sequence, map.
std::string describe(const Value& v);

// `s` in double quotes with debug escapes: quote, backslash, tab, CR, LF and NUL
// by letter, other control characters as "\u{hex}".
std::string debug_quoted(std::string_view s);

}  // namespace quorvane_core::json
