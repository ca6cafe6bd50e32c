#pragma once
// Result<T>: the value of a call that can fail, or the error it failed with: its text and
// its kind.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvane_core {

// What a failure was, where the program treats some apart from their text.
enum class ErrorKind : unsigned char {
  Other,
  // Memory ran out (an allocation failed, or a device had no room for what was asked):
  // what failed may succeed later, with less in memory.
  NoMemory,
  // What was read is not what was asked for (a file whose bytes are no picture read
  // here): the file could be reached and read, and memory was found.
  BadContent,
};

// A failure: its text, as shown to the user or passed up unchanged, and its kind.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::Other;
  bool operator==(const Error&) const = default;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Precondition for the accessors: ok() for value, !ok() for error.
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { assert(!ok()); return std::get<1>(v_).text; }
  // The whole failure, text and kind. Precondition: !ok().
  const Error& failure() const { assert(!ok()); return std::get<1>(v_); }

  // A failure never equals a value.
  friend bool operator==(const Result& r, const T& v) { return r.ok() && r.value() == v; }

 private:
  std::variant<T, Error> v_;
};

// A call that returns nothing but can fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { assert(failed_); return err_.text; }
  const Error& failure() const { assert(failed_); return err_; }

 private:
  Error err_;
  bool failed_ = false;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

// True for a failure for want of memory.
inline bool ran_out_of_memory(const Error& error) { return error.kind == ErrorKind::NoMemory; }

}  // namespace quorvane_core
