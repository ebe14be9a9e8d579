#pragma once
// Errors are values: every fallible function returns std::expected<T, E>.
// TRY(expr) evaluates an expected; on error it returns the error from the
// enclosing function (converted to that function's error type), otherwise it
// yields the value. It uses a GNU statement expression, which g++ and clang
// both accept.
//
// The g++ rule for TRY (the one place it is written; sites point here):
// never use TRY after another element of a braced (aggregate) initializer,
// `Node{std::move(name), TRY(parse_body(input))}`. When the statement
// expression returns, g++ does not destroy the members already built, so
// every failed parse leaks them. Read the value into a local first (`Body
// body = TRY(parse_body(input)); return Node{..., std::move(body)};`). As the
// first element nothing is built before it; a function or constructor
// call's arguments are destroyed properly. scripts/check-try.py, run by the
// test command, finds a TRY( after another element of a braced initializer.
#include <expected>
#include <type_traits>
#include <utility>

namespace vorn_support {

// Lets TRY return `std::unexpected(e)` from functions whose error type is
// constructible from e (a syntax error into a macro error, say).
template <class E>
auto unexpected_from(E&& e) {
  return std::unexpected<std::remove_cvref_t<E>>(std::forward<E>(e));
}

}  // namespace vorn_support

#define VORN_TRY_CONCAT_(a, b) a##b
#define VORN_TRY_CONCAT(a, b) VORN_TRY_CONCAT_(a, b)

#define TRY(...)                                                              \
  ({                                                                          \
    auto&& VORN_TRY_CONCAT(try_result_, __LINE__) = (__VA_ARGS__);           \
    if (!VORN_TRY_CONCAT(try_result_, __LINE__))                              \
      return ::vorn_support::unexpected_from(                                 \
          std::move(VORN_TRY_CONCAT(try_result_, __LINE__)).error());         \
    std::move(VORN_TRY_CONCAT(try_result_, __LINE__)).value();                \
  })

// TRY for functions returning std::expected<void, E> results whose value is
// not wanted.
#define TRY_VOID(...)                                                         \
  do {                                                                        \
    auto&& VORN_TRY_CONCAT(try_result_, __LINE__) = (__VA_ARGS__);           \
    if (!VORN_TRY_CONCAT(try_result_, __LINE__))                              \
      return ::vorn_support::unexpected_from(                                 \
          std::move(VORN_TRY_CONCAT(try_result_, __LINE__)).error());         \
  } while (0)
