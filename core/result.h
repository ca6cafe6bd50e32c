#pragma once
// Result<T>: the value of a call that can fail, or the error text it failed with.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvane_core {

// The text of a failure, as shown to the user or passed up unchanged.
struct Error {
  std::string text;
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

 private:
  Error err_;
  bool failed_ = false;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

}  // namespace quorvane_core
