#pragma once
// TRY for coroutines. TRY itself cannot be used inside a coroutine: it returns
// from a statement expression, which a coroutine must not do (g++ refuses a
// plain `return` there and crashes on a `co_return` inside one). These are
// statements instead, so they expand to a plain `if (...) co_return ...;`:
//
//   CO_TRY_LET(socket, co_await connect(...));   // declares `socket` (the value)
//   CO_TRY_VOID(co_await stream.flush());        // a result whose value is not used
//   CO_TRY_ASSIGN(total, co_await read_len());   // assigns to an existing variable
//
// On error the coroutine co_returns the error, converted to its own error type
// when that type is constructible from it (as TRY does).
//
// The g++ 12 rule for co_await (the one place it is written; sites point
// here): g++ 12 mishandles a temporary with a destructor that lives across a
// co_await, such as a lambda, a std::string, an argument object or an
// awaitable made on the spot inside the awaited expression. Name it first,
// then await the name:
//
//   auto read = fs::read(path);                  // not co_await fs::read(path)
//   CO_TRY_LET(bytes, co_await std::move(read));
//
// An operation that borrows its arguments (a pointer or reference into them)
// then needs those arguments in named variables too, since a temporary
// argument would die before the operation is awaited.
#include <utility>

#include "support/try.hpp"

#define CO_TRY_LET(name, ...)                                                         \
  auto&& VORN_TRY_CONCAT(co_try_result_, __LINE__) = (__VA_ARGS__);                  \
  if (!VORN_TRY_CONCAT(co_try_result_, __LINE__))                                     \
    co_return ::vorn_support::unexpected_from(                                        \
        std::move(VORN_TRY_CONCAT(co_try_result_, __LINE__)).error());                \
  auto name = std::move(VORN_TRY_CONCAT(co_try_result_, __LINE__)).value()

#define CO_TRY_ASSIGN(name, ...)                                                      \
  do {                                                                                \
    auto&& VORN_TRY_CONCAT(co_try_result_, __LINE__) = (__VA_ARGS__);                \
    if (!VORN_TRY_CONCAT(co_try_result_, __LINE__))                                   \
      co_return ::vorn_support::unexpected_from(                                      \
          std::move(VORN_TRY_CONCAT(co_try_result_, __LINE__)).error());              \
    name = std::move(VORN_TRY_CONCAT(co_try_result_, __LINE__)).value();             \
  } while (0)

#define CO_TRY_VOID(...)                                                              \
  do {                                                                                \
    auto&& VORN_TRY_CONCAT(co_try_result_, __LINE__) = (__VA_ARGS__);                \
    if (!VORN_TRY_CONCAT(co_try_result_, __LINE__))                                   \
      co_return ::vorn_support::unexpected_from(                                      \
          std::move(VORN_TRY_CONCAT(co_try_result_, __LINE__)).error());              \
  } while (0)
