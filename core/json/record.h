/*
 * Turns declared records, enumerations and the supported field types into compact or pretty text
 * and value trees, and reads them back from text through a Reader or from a parsed Value. Each
 * type has a Codec with write, to_value, read and from; containers and records call the Codec of
 * each element or field, so one recursion covers any nesting. A text read starts from the type's
 * default, takes one nesting unit per opened bracket and gives it back after, and charges the
 * Reader's allowance before every list element is made. Failures the codecs record without
 * position are placed by fix_position at the last byte read once the enclosing value gives up.
 */
#pragma once
// Records and their JSON form. A record declares its fields once, by
// specialising `json::Record`:
//
//   template <> struct json::Record<Ink> {
//     static constexpr std::string_view name = "Ink";   // expected-type text "struct Ink"
//     static constexpr bool has_default = true;         // false: missing keys fail
//     static constexpr auto fields = std::tuple{
//         json::field("name", &Ink::name), json::field("hex", &Ink::hex), json::field("angle", &Ink::angle)};
//   };
//
// Reading starts from R{}, or from `Record<R>::make_default()` when the
// specialisation declares it (a default that is computed, not constant).
// Enumerations written as their names specialise `json::Enum` instead:
//
//   template <> struct json::Enum<Theme> {
//     static constexpr std::array<std::pair<Theme, std::string_view>, 2> values{
//         {{Theme::Dark, "Dark"}, {Theme::Light, "Light"}}};
//   };
//
// They read a name ("Dark") or an object holding only the name with null ({"Dark": null}).
//
// and then gets, like every supported field type:
//   json::to_compact(v)      compact text, fields in declaration order (change and cache keys)
//   json::to_pretty(v)       pretty text, two-space indent, no final newline (files)
//   json::to_value(v)        value tree (patching)
//   json::from_text<T>(t)    Result<T>; failures end with " at line L column C"; the
//                            lists it fills take at most an allowance of memory (Reader)
//   json::from_value<T>(v)   Result<T>; failures without position
//
// Supported field types: float (f32), double, the fixed-width integers, bool,
// std::string, std::optional<T>, std::vector<T>, std::array<T, N>, json::Value
// (held whole), declared enumerations and any declared record (nested object,
// or array form). Reading
// starts from the record's default; unknown keys are skipped, repeated keys,
// values of the wrong type and out-of-range integers fail the whole read.
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/result.h"

namespace quorvane_core::json {

// Marks an optional field that is not written at all while it is absent.
struct OmitAbsent {};
// Passed as the third argument of field(), it selects the overload that sets omit_absent; only
// optional members can take it.
inline constexpr OmitAbsent omit_absent{};

// One declared field: the key it is written under, the member it reads and writes, and whether an
// absent optional is left out; `type` is what Codec<R>::FieldType uses to pick the member's codec.
template <class R, class T>
struct Field {
  using type = T;
  std::string_view key;
  T R::*member;
  bool omit_absent;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
  return {key, member, false};
}
template <class R, class T>
constexpr Field<R, std::optional<T>> field(std::string_view key, std::optional<T> R::*member, OmitAbsent) {
  return {key, member, true};
}

// Specialised once per record type (see the top of this file).
template <class R>
struct Record;

// Specialised once per enumeration type (see the top of this file).
template <class E>
struct Enum;

// An enumeration without an Enum specialisation does not match, so it has no Codec and cannot be a
// field.
template <class E>
concept IsEnum = std::is_enum_v<E> && requires { Enum<E>::values; };

// A record must declare its name, whether it has a default and its fields tuple; make_default is
// optional and checked separately in Codec<R>::make_default.
template <class R>
concept IsRecord = requires {
  { Record<R>::name } -> std::convertible_to<std::string_view>;
  { Record<R>::has_default } -> std::convertible_to<bool>;
  Record<R>::fields;
};

// How one field type is written and read. Specialised below for every supported type.
template <class T>
struct Codec;

// TextWriter(false) writes compact text and TextWriter(true), used by to_pretty, writes pretty
// text; both hand back the writer's text with take().
template <class T>
std::string to_compact(const T& v) {
  TextWriter w(false);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
std::string to_pretty(const T& v) {
  TextWriter w(true);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
Value to_value(const T& v) {
  return Codec<T>::to_value(v);
}

// `from_text` whose lists may take `allowance` bytes (Reader): a text whose lists would
// take more fails with "too many elements", and sets `over_allowance` when given.
template <class T>
Result<T> from_text(std::string_view text, std::uint64_t allowance, bool* over_allowance = nullptr) {
  Reader r(text, allowance);
  // Codec<T>::read may also reset `out` itself, as records do, so this default matters mostly for
  // scalars and lists.
  T out = Codec<T>::make_default();
  // end() runs only after a successful read, so trailing bytes that are not whitespace fail an
  // otherwise complete value.
  if (!Codec<T>::read(r, out) || !r.end()) {
    // Written only on failure; on success the flag the caller passed is left as it was.
    if (over_allowance != nullptr) *over_allowance = r.over_allowance();
    return fail(r.error());
  }
  return out;
}

template <class T>
Result<T> from_text(std::string_view text) {
  // The allowance is four times the text's length, at least 16 MiB: a 1 MiB text gets the 16 MiB
  // floor, a 10 MiB text gets 40 MiB.
  return from_text<T>(text, allowance_for(text.size()));
}

template <class T>
Result<T> from_value(const Value& v) {
  // Value trees carry no positions and take no allowance, so the error is the codec's message
  // alone.
  T out = Codec<T>::make_default();
  std::string err;
  if (!Codec<T>::from(v, out, err)) return fail(std::move(err));
  return out;
}

// The expected-type text of a record: "struct PatParams".
template <IsRecord R>
std::string expected_text() {
  // Ink's name "Ink" gives "struct Ink", the text that "invalid type" messages expect.
  return "struct " + std::string(Record<R>::name);
}

namespace detail {

// Codecs of non-record types start reading from a value-initialised T.
template <class T>
struct PlainDefault {
  static T make_default() { return T{}; }
};

// Only '-' or a digit can start a number, so text such as "+1" or ".5" is reported as a wrong type
// rather than a bad number.
inline bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// Bools, strings, null, arrays and objects give false so the caller reports an invalid type.
inline bool number_of(const Value& v, Number& n) {
  switch (v.kind()) {
    case Value::Kind::UInt: n = Number{Number::Kind::UInt, v.as_uint(), 0, 0.0}; return true;
    case Value::Kind::Int: n = Number{Number::Kind::Int, 0, v.as_int(), 0.0}; return true;
    case Value::Kind::Float: n = Number{Number::Kind::Float, 0, 0, v.as_float()}; return true;
    default: return false;
  }
}

inline std::string invalid_type(const std::string& found, std::string_view expected) {
  return "invalid type: " + found + ", expected " + std::string(expected);
}

// For instance "invalid length 2, expected an array of length 3".
inline std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// Used by heap_bytes, by omitted and by first_missing, which never counts an optional field as
// missing.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Common shape of scalar reads from text: EOF, wrong kind, or the value itself.
template <class Parse>
bool read_scalar(Reader& r, bool (*accepts)(int), std::string_view expected, Parse parse) {
  const int c = r.peek_ws();
  if (c == -1) return r.fail_peek("EOF while parsing a value");
  if (!accepts(c)) return r.invalid_type(expected);
  if (parse()) return true;
  r.fix_position();
  return false;
}

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

}  // namespace detail

// The memory `v` holds beyond its own size (its strings' and lists' storage), for every
// field type the layer supports.
template <class T>
std::size_t heap_bytes(const T& v) {
  // Scalars and enumerations hold nothing beyond their own size; strings are not listed in the
  // branches below.
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return 0;
  } else if constexpr (detail::IsOptional<T>::value) {
    return v ? heap_bytes(*v) : 0;
  } else if constexpr (detail::IsVector<T>::value) {
    // Counts capacity, not size, so reserved but unused slots are charged as well.
    std::size_t n = v.capacity() * sizeof(typename T::value_type);
    for (const auto& e : v) n += heap_bytes(e);
    return n;
  } else if constexpr (detail::IsStdArray<T>::value) {
    std::size_t n = 0;
    for (const auto& e : v) n += heap_bytes(e);
    return n;
  } else {
    static_assert(IsRecord<T>, "a field type the layer supports");
    // A record sums what each of its declared fields holds; an unsupported type stops compilation
    // at the static_assert.
    return std::apply([&](const auto&... f) { return (std::size_t{0} + ... + heap_bytes(v.*(f.member))); },
                      Record<T>::fields);
  }
}

// What the default a read of T starts from holds beyond its own size; worked out once.
template <class T>
std::uint64_t default_heap() {
  // Computed once per T on first use and kept in a function-local static.
  static const std::uint64_t bytes = heap_bytes(Codec<T>::make_default());
  return bytes;
}

// What one element of a list of T read from text counts against the read's allowance.
template <class T>
std::uint64_t element_cost() {
  // A record whose default holds a vector of four int32 with capacity four costs sizeof(record) +
  // 16 per element.
  return sizeof(T) + default_heap<T>();
}

// Numbers -------------------------------------------------------------------

template <std::floating_point F>
struct Codec<F> : detail::PlainDefault<F> {
  // float gives "f32" and double "f64", the names used in "invalid type" messages.
  static constexpr std::string_view expected = sizeof(F) == 4 ? "f32" : "f64";
  // Integers convert directly; fractions are narrowed through to_f32 for float.
  static F convert(const Number& n) {
    switch (n.kind) {
      case Number::Kind::UInt: return static_cast<F>(n.u);
      case Number::Kind::Int: return static_cast<F>(n.i);
      case Number::Kind::Float:
        if constexpr (sizeof(F) == 4) return to_f32(n.f);
        else return static_cast<F>(n.f);
    }
    // Reached only if kind holds a value outside the three enumerators.
    return F(0);
  }
  static void write(TextWriter& w, F v) {
    if constexpr (sizeof(F) == 4) w.f32(v);
    else w.f64(static_cast<double>(v));
  }
  static Value to_value(F v) {
    // NaN and infinities become null in the value tree.
    if (!std::isfinite(v)) return Value();
    return Value(static_cast<double>(v));
  }
  static bool read(Reader& r, F& out) {
    return detail::read_scalar(r, detail::is_number_start, expected, [&] {
      Number n;
      if (!r.number(n)) return false;
      out = convert(n);
      return true;
    });
  }
  // Any numeric kind is accepted; integer values convert to floating point.
  static bool from(const Value& v, F& out, std::string& err) {
    Number n;
    if (!detail::number_of(v, n)) {
      err = detail::invalid_type(describe(v), expected);
      return false;
    }
    out = convert(n);
    return true;
  }
};

template <class I>
  requires std::integral<I> && (!std::same_as<I, bool>)
struct Codec<I> : detail::PlainDefault<I> {
  // Row is signedness, column is width: int16_t gives names[1][1], "i16".
  static constexpr std::string_view expected() {
    constexpr std::string_view names[2][4] = {{"u8", "u16", "u32", "u64"}, {"i8", "i16", "i32", "i64"}};
    constexpr std::size_t size_index = sizeof(I) == 1 ? 0 : sizeof(I) == 2 ? 1 : sizeof(I) == 4 ? 2 : 3;
    return names[std::is_signed_v<I>][size_index];
  }
  // Non-negative numbers fit if not above max; negative ones only into signed types and not below
  // min; any fraction or exponent is a wrong type, not a wrong value. So 300 into uint8_t, or -1
  // into uint32_t, is an "invalid value" expecting "u8" or "u32", while 1.5 is an "invalid type".
  static bool convert(const Number& n, I& out, std::string& err) {
    using L = std::numeric_limits<I>;
    switch (n.kind) {
      case Number::Kind::UInt:
        if (n.u <= static_cast<std::uint64_t>(L::max())) {
          out = static_cast<I>(n.u);
          return true;
        }
        break;
      case Number::Kind::Int:
        if constexpr (std::is_signed_v<I>) {
          if (n.i >= static_cast<std::int64_t>(L::min())) {
            out = static_cast<I>(n.i);
            return true;
          }
        }
        break;
      case Number::Kind::Float:
        err = detail::invalid_type(describe(n), expected());
        return false;
    }
    err = "invalid value: " + describe(n) + ", expected " + std::string(expected());
    return false;
  }
  static void write(TextWriter& w, I v) {
    // Every integer width is written through the 64-bit writer of its signedness.
    if constexpr (std::is_signed_v<I>) w.i64(v);
    else w.u64(v);
  }
  static Value to_value(I v) {
    if constexpr (std::is_signed_v<I>) return Value(static_cast<std::int64_t>(v));
    else return Value(static_cast<std::uint64_t>(v));
  }
  static bool read(Reader& r, I& out) {
    return detail::read_scalar(r, detail::is_number_start, expected(), [&] {
      Number n;
      if (!r.number(n)) return false;
      std::string err;
      // Recorded unplaced so read_scalar's fix_position puts the range error at the number's last
      // byte.
      return convert(n, out, err) || r.fail_unplaced(std::move(err));
    });
  }
  static bool from(const Value& v, I& out, std::string& err) {
    Number n;
    if (!detail::number_of(v, n)) {
      err = detail::invalid_type(describe(v), expected());
      return false;
    }
    return convert(n, out, err);
  }
};

// Booleans and strings ------------------------------------------------------

template <>
struct Codec<bool> : detail::PlainDefault<bool> {
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static Value to_value(bool v) { return Value(v); }
  // The byte accepted was already 't' or 'f', and peek_ws returns it again; ident then checks the
  // rest, so "tru" or "fals" fails there.
  static bool read(Reader& r, bool& out) {
    return detail::read_scalar(r, [](int c) { return c == 't' || c == 'f'; }, "a boolean", [&] {
      out = r.peek_ws() == 't';
      r.eat();
      return r.ident(out ? "rue" : "alse");
    });
  }
  static bool from(const Value& v, bool& out, std::string& err) {
    if (v.kind() != Value::Kind::Bool) {
      err = detail::invalid_type(describe(v), "a boolean");
      return false;
    }
    out = v.as_bool();
    return true;
  }
};

template <>
struct Codec<std::string> : detail::PlainDefault<std::string> {
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static Value to_value(const std::string& v) { return Value(v); }
  // The opening quote is eaten here because Reader::string expects it gone.
  static bool read(Reader& r, std::string& out) {
    return detail::read_scalar(r, [](int c) { return c == '"'; }, "a string", [&] {
      r.eat();
      return r.string(out);
    });
  }
  static bool from(const Value& v, std::string& out, std::string& err) {
    if (!v.is_string()) {
      err = detail::invalid_type(describe(v), "a string");
      return false;
    }
    out = v.as_string();
    return true;
  }
};

// A value tree held whole.
template <>
struct Codec<Value> : detail::PlainDefault<Value> {
  static void write(TextWriter& w, const Value& v) { write_value(w, v); }
  static Value to_value(const Value& v) { return v; }
  // Any well-formed value is read into the tree.
  static bool read(Reader& r, Value& out) { return r.value(out); }
  static bool from(const Value& v, Value& out, std::string&) {
    out = v;
    return true;
  }
};

// Containers ----------------------------------------------------------------

// null is absent; anything else is read as the value.
template <class T>
struct Codec<std::optional<T>> : detail::PlainDefault<std::optional<T>> {
  static void write(TextWriter& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(); }
  // A value starting with 'n' must be null; anything else, EOF included, goes to T's codec, which
  // reports it as if T were expected.
  static bool read(Reader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      out.reset();
      return r.ident("ull");
    }
    // What the present value holds by default is made here, not counted in its list.
    if (!r.take(default_heap<T>())) return false;
    T v{};
    if (!Codec<T>::read(r, v)) return false;
    out = std::move(v);
    return true;
  }
  static bool from(const Value& v, std::optional<T>& out, std::string& err) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T t{};
    if (!Codec<T>::from(v, t, err)) return false;
    out = std::move(t);
    return true;
  }
};

template <class T>
struct Codec<std::vector<T>> : detail::PlainDefault<std::vector<T>> {
  static void write(TextWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static Value to_value(const std::vector<T>& v) {
    Array a;
    // Reserving once avoids regrowth; the value path takes no allowance.
    a.reserve(v.size());
    for (const T& e : v) a.push_back(Codec<T>::to_value(e));
    return Value(std::move(a));
  }
  static bool read(Reader& r, std::vector<T>& out) {
    const int c = r.peek_ws();
    if (c == -1) return r.fail_peek("EOF while parsing a value");
    if (c != '[') return r.invalid_type("a sequence");
    // The nesting unit is taken before the bracket is eaten, so running out is reported at the
    // bracket.
    if (!r.enter()) return false;
    r.eat();
    // Earlier contents of `out` are dropped; a failed read leaves the elements read so far.
    out.clear();
    bool first = true, more = false, ok;
    while ((ok = r.next_element(first, more)) && more) {
      // Allowance is taken before emplace_back, so an over-long list stops before the element is
      // made; the element's own default storage is counted in element_cost.
      if (!(ok = r.take(element_cost<T>()))) break;
      out.emplace_back();
      if (!(ok = Codec<T>::read(r, out.back()))) break;
    }
    // The unit is given back on every path that got past enter.
    r.leave();
    // end_seq runs before `ok` is looked at; the read succeeds only when both did.
    ok = r.end_seq() && ok;
    // Places a failure recorded unplaced inside the list, such as an element's range error.
    if (!ok) r.fix_position();
    return ok;
  }
  static bool from(const Value& v, std::vector<T>& out, std::string& err) {
    if (!v.is_array()) {
      err = detail::invalid_type(describe(v), "a sequence");
      return false;
    }
    // Existing elements are dropped before the tree's array is copied in order; the first failing
    // element stops the copy.
    out.clear();
    out.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) {
      out.emplace_back();
      if (!Codec<T>::from(e, out.back(), err)) return false;
    }
    return true;
  }
};

// Exactly N elements.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> : detail::PlainDefault<std::array<T, N>> {
  // N = 3 gives "an array of length 3".
  static std::string expected() { return "an array of length " + std::to_string(N); }
  static void write(TextWriter& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static Value to_value(const std::array<T, N>& v) {
    Array a;
    for (const T& e : v) a.push_back(Codec<T>::to_value(e));
    return Value(std::move(a));
  }
  // Elements are read in place into out[k]; [1,2] for N = 3 fails with "invalid length 2, expected
  // an array of length 3" after out[0] and out[1] were written. A fourth element is left for
  // end_seq to reject.
  static bool read(Reader& r, std::array<T, N>& out) {
    const int c = r.peek_ws();
    if (c == -1) return r.fail_peek("EOF while parsing a value");
    if (c != '[') return r.invalid_type(expected());
    if (!r.enter()) return false;
    r.eat();
    bool first = true, more = false, ok = true;
    for (std::size_t k = 0; k < N && ok; ++k) {
      if (!(ok = r.next_element(first, more))) break;
      if (!more) ok = r.fail_unplaced(detail::invalid_length(k, expected()));
      else ok = Codec<T>::read(r, out[k]);
    }
    r.leave();
    ok = r.end_seq() && ok;
    if (!ok) r.fix_position();
    return ok;
  }
  static bool from(const Value& v, std::array<T, N>& out, std::string& err) {
    if (!v.is_array()) {
      err = detail::invalid_type(describe(v), expected());
      return false;
    }
    const Array& a = v.as_array();
    // Elements are converted before the length is checked, so an element's error comes first.
    for (std::size_t k = 0; k < N; ++k) {
      if (k >= a.size()) {
        err = detail::invalid_length(a.size(), expected());
        return false;
      }
      if (!Codec<T>::from(a[k], out[k], err)) return false;
    }
    // Four elements for N = 3 give "invalid length 4, expected fewer elements in array".
    if (a.size() > N) {
      err = detail::invalid_length(a.size(), "fewer elements in array");
      return false;
    }
    return true;
  }
};

// Enumerations --------------------------------------------------------------

template <IsEnum E>
struct Codec<E> : detail::PlainDefault<E> {
  static constexpr auto& values = Enum<E>::values;

  // Linear search; a value not in the table yields an empty view.
  static std::string_view name_of(E v) {
    for (const auto& [e, n] : values)
      if (e == v) return n;
    return {};
  }
  // With Dark and Light listed, "Blue" gives "unknown variant `Blue`, expected `Dark` or `Light`";
  // three names give "expected one of `A`, `B`, `C`", one gives "expected `A`".
  static bool lookup(std::string_view name, E& out, std::string& err) {
    for (const auto& [e, n] : values) {
      if (n == name) {
        out = e;
        return true;
      }
    }
    err = "unknown variant `" + std::string(name) + "`, ";
    if (values.size() == 0) {
      err += "there are no variants";
      return false;
    }
    err += values.size() > 2 ? "expected one of " : "expected ";
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k > 0) err += values.size() == 2 ? " or " : ", ";
      err += '`';
      err += values[k].second;
      err += '`';
    }
    return false;
  }
  static void write(TextWriter& w, E v) { w.string(name_of(v)); }
  static Value to_value(E v) { return Value(name_of(v)); }

  // The variant name; the opening quote was eaten.
  static bool read_name(Reader& r, E& out) {
    // A malformed string fails placed by the reader; an unknown name is recorded unplaced and then
    // placed at the last byte read, the closing quote.
    std::string name, err;
    if (!r.string(name)) return false;
    if (lookup(name, out, err)) return true;
    r.fail_unplaced(std::move(err));
    r.fix_position();
    return false;
  }
  // Accepts "Dark" or {"Dark": null}; any other first byte fails with "expected value".
  static bool read(Reader& r, E& out) {
    const int c = r.peek_ws();
    if (c == '"') {
      r.eat();
      return read_name(r, out);
    }
    if (c == -1) return r.fail_peek("EOF while parsing a value");
    if (c != '{') return r.fail_peek("expected value");
    // {"Name": null}
    if (!r.enter()) return false;
    r.eat();
    const int k = r.peek_ws();
    if (k == -1) return r.fail_peek("EOF while parsing a value");
    // The key must be a string; it names the variant.
    if (k != '"') return r.invalid_type("variant identifier");
    r.eat();
    if (!read_name(r, out) || !r.colon()) return false;
    const int u = r.peek_ws();
    if (u == -1) return r.fail_peek("EOF while parsing a value");
    // The variant carries no data, so its value must be null.
    if (u != 'n') return r.invalid_type("unit");
    r.eat();
    if (!r.ident("ull")) return false;
    // The unit is returned once the null is read, before the closing brace is checked.
    r.leave();
    const int end = r.peek_ws();
    if (end == '}') {
      r.eat();
      return true;
    }
    // A second key after the null fails with "expected value" at the last byte read.
    return end == -1 ? r.fail_here("EOF while parsing an object") : r.fail_here("expected value");
  }
  // Accepts a string naming a variant or an object with exactly one key whose value is null.
  static bool from(const Value& v, E& out, std::string& err) {
    if (v.is_string()) return lookup(v.as_string(), out, err);
    if (!v.is_object()) {
      err = detail::invalid_type(describe(v), "string or map");
      return false;
    }
    const Object& o = v.as_object();
    if (o.size() != 1) {
      err = "invalid value: map, expected map with a single key";
      return false;
    }
    if (!lookup(o.begin()->first, out, err)) return false;
    if (!o.begin()->second.is_null()) {
      err = detail::invalid_type(describe(o.begin()->second), "unit");
      return false;
    }
    return true;
  }
};

// Records -------------------------------------------------------------------

template <IsRecord R>
struct Codec<R> {
  using Info = Record<R>;
  // The number of declared fields, used for seen arrays, positional reads and "with N elements"
  // messages.
  static constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(Info::fields)>>;
  using Indices = std::make_index_sequence<N>;

  static std::string expected() { return expected_text<R>(); }
  // Ink's three fields give "struct Ink with 3 elements".
  static std::string expected_with_count() {
    return expected() + " with " + std::to_string(N) + " elements";
  }

  template <std::size_t I>
  static constexpr const auto& field_at() {
    return std::get<I>(Info::fields);
  }
  template <std::size_t I>
  using FieldType = typename std::tuple_element_t<I, std::remove_cvref_t<decltype(Info::fields)>>::type;

  // Keys are compared in declaration order; the first match wins and an unknown key gives -1.
  static int index_of(std::string_view key) {
    return index_of_impl(key, Indices{});
  }
  template <std::size_t... I>
  static int index_of_impl(std::string_view key, std::index_sequence<I...>) {
    int found = -1;
    (void)((key == field_at<I>().key ? (found = static_cast<int>(I), true) : false) || ...);
    return found;
  }

  template <std::size_t I>
  static bool omitted(const R& v) {
    if constexpr (detail::IsOptional<FieldType<I>>::value) return field_at<I>().omit_absent && !(v.*(field_at<I>().member));
    else return false;
  }

  static void write(TextWriter& w, const R& v) {
    w.begin_object();
    write_fields(w, v, Indices{});
    w.end_object();
  }
  // The comma fold runs one lambda per index in order, so fields appear in declaration order.
  template <std::size_t... I>
  static void write_fields(TextWriter& w, const R& v, std::index_sequence<I...>) {
    (
        [&] {
          if (omitted<I>(v)) return;
          w.key(field_at<I>().key);
          Codec<FieldType<I>>::write(w, v.*(field_at<I>().member));
        }(),
        ...);
  }

  static Value to_value(const R& v) { return to_value_impl(v, Indices{}); }
  template <std::size_t... I>
  static Value to_value_impl(const R& v, std::index_sequence<I...>) {
    Object o;
    (
        [&] {
          if (omitted<I>(v)) return;
          o.emplace(std::string(field_at<I>().key), Codec<FieldType<I>>::to_value(v.*(field_at<I>().member)));
        }(),
        ...);
    return Value(std::move(o));
  }

  // Reads field number `idx` from the reader or from a value tree.
  template <std::size_t... I>
  static bool read_field(std::size_t idx, Reader& r, R& out, std::index_sequence<I...>) {
    bool ok = false;
    (void)((idx == I ? (ok = Codec<FieldType<I>>::read(r, out.*(field_at<I>().member)), true) : false) || ...);
    return ok;
  }
  template <std::size_t... I>
  static bool from_field(std::size_t idx, const Value& v, R& out, std::string& err, std::index_sequence<I...>) {
    bool ok = false;
    (void)((idx == I ? (ok = Codec<FieldType<I>>::from(v, out.*(field_at<I>().member), err), true) : false) || ...);
    return ok;
  }

  // Without a default, every field but an optional one must be given; the
  // first missing one in declaration order is named.
  template <std::size_t... I>
  static const std::string_view* first_missing(const std::array<bool, N>& seen, std::index_sequence<I...>) {
    const std::string_view* missing = nullptr;
    (void)((!seen[I] && !detail::IsOptional<FieldType<I>>::value ? (missing = &field_at<I>().key, true) : false) ||
           ...);
    return missing;
  }

  // `seen` marks fields already given, so a repeated key fails instead of overwriting.
  static bool read_map(Reader& r, R& out) {
    std::array<bool, N> seen{};
    bool first = true, more = false;
    std::string key;
    for (;;) {
      if (!r.next_key(first, more, key)) return false;
      if (!more) break;
      const int idx = index_of(key);
      if (idx < 0) {
        // An unknown key's value is checked for form and dropped by skip, without taking nesting
        // units.
        if (!r.colon() || !r.skip()) return false;
        continue;
      }
      // Recorded unplaced; Codec<R>::read places it at the last byte read, the repeated key's
      // closing quote.
      if (seen[static_cast<std::size_t>(idx)]) return r.fail_unplaced("duplicate field `" + key + "`");
      seen[static_cast<std::size_t>(idx)] = true;
      if (!r.colon() || !read_field(static_cast<std::size_t>(idx), r, out, Indices{})) return false;
    }
    // Records with a default keep defaults for keys not given; others fail naming the first
    // missing field.
    if constexpr (!Info::has_default) {
      if (const std::string_view* m = first_missing(seen, Indices{}))
        return r.fail_unplaced("missing field `" + std::string(*m) + "`");
    }
    return true;
  }

  // Fields are taken by position in declaration order; a short array keeps defaults when the
  // record has one, otherwise ["a","b"] for Ink fails with "invalid length 2, expected struct Ink
  // with 3 elements". Extra elements are left for end_seq.
  static bool read_seq(Reader& r, R& out) {
    bool first = true, more = false;
    for (std::size_t k = 0; k < N; ++k) {
      if (!r.next_element(first, more)) return false;
      if (!more) {
        if constexpr (Info::has_default) return true;
        else return r.fail_unplaced(detail::invalid_length(k, expected_with_count()));
      }
      if (!read_field(k, r, out, Indices{})) return false;
    }
    return true;
  }

  static R make_default() {
    // Uses the specialisation's make_default when it declares one, else R{}.
    if constexpr (requires { Info::make_default(); }) return Info::make_default();
    else return R{};
  }

  static bool read(Reader& r, R& out) {
    const int c = r.peek_ws();
    if (c == -1) return r.fail_peek("EOF while parsing a value");
    if (c != '[' && c != '{') return r.invalid_type(expected());
    if (!r.enter()) return false;
    r.eat();
    // Reset so that fields absent from this text do not keep what `out` held, for instance from
    // the caller's default.
    out = make_default();
    bool ok;
    if (c == '[') {
      ok = read_seq(r, out);
      // The unit is given back before the closing bracket is checked, matching enter above.
      r.leave();
      ok = r.end_seq() && ok;
    } else {
      ok = read_map(r, out);
      r.leave();
      ok = r.end_map() && ok;
    }
    if (!ok) r.fix_position();
    return ok;
  }

  // Like read but with no positions: unknown keys are ignored, and as an object's keys are unique
  // there is no duplicate check.
  static bool from(const Value& v, R& out, std::string& err) {
    out = make_default();
    if (v.is_object()) {
      std::array<bool, N> seen{};
      for (const auto& [key, e] : v.as_object()) {
        const int idx = index_of(key);
        if (idx < 0) continue;
        seen[static_cast<std::size_t>(idx)] = true;
        if (!from_field(static_cast<std::size_t>(idx), e, out, err, Indices{})) return false;
      }
      if constexpr (!Info::has_default) {
        if (const std::string_view* m = first_missing(seen, Indices{})) {
          err = "missing field `" + std::string(*m) + "`";
          return false;
        }
      }
      return true;
    }
    if (v.is_array()) {
      const Array& a = v.as_array();
      // The first N elements are converted before any length check, so a field's error is reported
      // before a length error.
      for (std::size_t k = 0; k < N && k < a.size(); ++k)
        if (!from_field(k, a[k], out, err, Indices{})) return false;
      if constexpr (!Info::has_default) {
        if (a.size() < N) {
          err = detail::invalid_length(a.size(), expected_with_count());
          return false;
        }
      }
      if (a.size() > N) {
        err = detail::invalid_length(a.size(), "fewer elements in array");
        return false;
      }
      return true;
    }
    // Neither object nor array: for Ink, the message expects "struct Ink".
    err = detail::invalid_type(describe(v), expected());
    return false;
  }
};

}  // namespace quorvane_core::json
