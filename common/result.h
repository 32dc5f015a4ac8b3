// The one result type for operations that can fail: a value or an Error
// (the exit status the failure earns and one line for standard error).
//
// Expected<T, E> is the part of C++23's std::expected the project uses, with
// the same names and meaning, so that moving to std::expected is a change of
// this header alone. It is our own because the project builds as C++20:
// GCC 12's library has std::expected only under -std=c++23, and clang 14
// (the fuzz build, clang-tidy) cannot compile that header at all.
//
// Conventions: a fallible operation returns Result<T> (Result<void> when it
// has nothing to give); it never also writes an out-parameter or throws for
// a failure a user can cause. Exceptions stay for faults of the program
// itself (a broken invariant) and for std::bad_alloc.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/exit_status.h"

namespace tarn {

struct Error {
  int status = kExitIoErr;  // the exit status the failure earns (exit_status.h)
  std::string message;      // one line, without its line end
};

// The failure of an Expected, as std::unexpected.
template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }
  const E& error() const& { return error_; }

 private:
  E error_;
};

// A failed Result: `return fail(kExitNoInput, "cannot open ...");`
inline Unexpected<Error> fail(int status, std::string message) {
  return Unexpected<Error>(Error{status, std::move(message)});
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

 private:
  template <class U>
  static constexpr bool kFromValue =
      std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
      !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>;

 public:
  // A value converts to a successful Expected, as with std::expected.
  // (clang-format 14 cannot lay out requires-clauses.)
  // clang-format off
  Expected() requires std::is_default_constructible_v<T> = default;
  template <class U = T>
    requires kFromValue<U>
  Expected(U&& value)  // NOLINT(bugprone-forwarding-reference-overload): kFromValue excludes Expected
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  // clang-format on
  template <class G>
  Expected(Unexpected<G> failure)  // NOLINT(google-explicit-constructor): as std::expected
      : v_(std::in_place_index<1>, std::move(failure).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Only with has_value().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  // Only without has_value().
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
  Expected(Unexpected<G> failure)  // NOLINT(google-explicit-constructor): as std::expected
      : error_(std::move(failure).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {}

  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return *std::move(error_); }

 private:
  std::optional<E> error_;
};

template <class T = void>
using Result = Expected<T, Error>;

}  // namespace tarn
