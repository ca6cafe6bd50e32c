/*
 * Turns JSON value trees into text and back, and formats numbers and strings for output and error
 * messages. write_value walks a tree recursively and drives a TextWriter, and to_compact and
 * to_pretty only pick the writer's mode. Every float, in trees or written directly, goes through
 * append_float, which reshapes the shortest scientific output of std::to_chars into plain or
 * exponent notation. heap_bytes estimates the memory a tree owns outside itself, and parse needs
 * the Reader to produce one value and then reach the end of the input.
 */
#include "core/json/value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace quorvane_core::json {

namespace {

// Lays out shortest round-trip digits: plain decimal while the point stays
// within `max_int` digits left or `-min_kk` zeros right of the first digit,
// exponent form beyond.
template <class F>
void append_float(std::string& out, F f, int max_int, int min_kk) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  // signbit is also true for -0.0, so negative zero is written as "-0.0".
  if (std::signbit(f)) out += '-';
  const F a = std::fabs(f);
  // Zero is handled here because its scientific form has no meaningful exponent for the layout
  // below.
  if (a == F(0)) {
    out += "0.0";
    return;
  }
  char buf[64];
  // With no precision given, scientific to_chars gives the shortest digits that round-trip, such
  // as "4.6e-02" for 0.046.
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  char digits[32];
  int length = 0;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[length++] = *p;
  ++p;
  const bool neg_exp = *p == '-';
  ++p;  // to_chars always writes the exponent's sign
  int exp10 = 0;
  for (; p < r.ptr; ++p) exp10 = exp10 * 10 + (*p - '0');
  if (neg_exp) exp10 = -exp10;
  // For 0.046, exp10 is -2, so kk is -1 and k is -3. The third branch then writes "0." and one
  // zero before "46".
  const int kk = exp10 + 1;  // position of the decimal point after the first digit
  const int k = kk - length;
  // Integral values land here: 8.0 gives digits "8", kk 1 and k 0, which becomes "8.0". 1.5e20 as
  // an f32 has kk 21, above 13, so it takes the exponent branch.
  if (k >= 0 && kk <= max_int) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int) {
    out.append(digits, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (kk > min_kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

}  // namespace

void write_value(TextWriter& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: w.null(); break;
    case Value::Kind::Bool: w.boolean(v.as_bool()); break;
    case Value::Kind::UInt: w.u64(v.as_uint()); break;
    case Value::Kind::Int: w.i64(v.as_int()); break;
    case Value::Kind::Float: w.f64(v.as_float()); break;
    case Value::Kind::String: w.string(v.as_string()); break;
    case Value::Kind::Array:
      w.begin_array();
      for (const Value& e : v.as_array()) write_value(w, e);
      w.end_array();
      break;
    case Value::Kind::Object:
      w.begin_object();
      // Objects iterate in key byte order, so output order does not depend on insertion order.
      for (const auto& [k, e] : v.as_object()) {
        w.key(k);
        write_value(w, e);
      }
      w.end_object();
      break;
  }
}

std::size_t heap_bytes(const std::string& s) {
  const char* inside = reinterpret_cast<const char*>(&s);
  // A string held in its small-buffer storage has data() inside its own object and so owns no heap
  // memory. Otherwise the allocation counts capacity plus the terminator.
  const bool in_place = s.data() >= inside && s.data() < inside + sizeof s;
  return in_place ? 0 : s.capacity() + 1;
}

std::size_t heap_bytes(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String: return heap_bytes(v.as_string());
    case Value::Kind::Array: {
      // Counts the array's whole reserved buffer, including unused slots, and then what each
      // element owns.
      std::size_t n = v.as_array().capacity() * sizeof(Value);
      for (const Value& e : v.as_array()) n += heap_bytes(e);
      return n;
    }
    case Value::Kind::Object: {
      std::size_t n = 0;
      for (const auto& [key, e] : v.as_object()) n += kObjectEntryBytes + heap_bytes(key) + heap_bytes(e);
      return n;
    }
    default: return 0;
  }
}

// Storing non-negative values as UInt lets the defaulted operator== treat Value(5) and Value(5u)
// as equal.
Value::Value(std::int64_t i) {
  if (i >= 0)
    v_ = static_cast<std::uint64_t>(i);
  else
    v_ = i;
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& o = as_object();
  // The transparent std::less<> comparator lets a string_view key be looked up without building a
  // std::string.
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

Result<Value> parse(std::string_view text) {
  Reader r(text);
  Result<Value> out{Value()};
  // Trailing non-whitespace after a valid value is also an error, reported through the reader's
  // error.
  if (!r.value(*out) || !r.end()) return fail(r.error());
  return out;
}

std::string to_compact(const Value& v) {
  TextWriter w(false);
  write_value(w, v);
  return w.take();
}

std::string to_pretty(const Value& v) {
  TextWriter w(true);
  write_value(w, v);
  return w.take();
}

// The f32 form stays plain from 1e-6 up to 13 integer digits. The f64 form stays plain from 1e-5
// up to 16 digits.
void append_f32(std::string& out, float f) { append_float(out, f, 13, -6); }
void append_f64(std::string& out, double d) { append_float(out, d, 16, -5); }

std::string format_f32_within(float f, int min_exp, int max_exp) {
  std::string out;
  // min_exp acts as the exclusive lower bound of kk, so kk > min_exp means |f| >= 10^min_exp.
  append_float(out, f, max_exp, min_exp);
  return out;
}

std::string format_f32(float f) {
  std::string out;
  append_f32(out, f);
  return out;
}

std::string format_f64(double d) {
  std::string out;
  append_f64(out, d);
  return out;
}

float to_f32(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Infinities clamp here too. NaN fails both comparisons and reaches the cast unchanged.
  if (d > kMax) return std::numeric_limits<float>::max();
  if (d < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(d);
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char hex[8];
          const auto r = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(u), 16);
          out += "\\u{";
          out.append(std::string_view(hex, static_cast<std::size_t>(r.ptr - hex)));
          out += '}';
        } else {
          out += c;
        }
    }
  }
  return out + '"';
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::UInt: return describe(Number{Number::Kind::UInt, v.as_uint(), 0, 0.0});
    case Value::Kind::Int: return describe(Number{Number::Kind::Int, 0, v.as_int(), 0.0});
    case Value::Kind::Float: return describe(Number{Number::Kind::Float, 0, 0, v.as_float()});
    case Value::Kind::String: return "string " + debug_quoted(v.as_string());
    // Arrays and objects are described by kind only, never by their contents.
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return {};
}

}  // namespace quorvane_core::json
