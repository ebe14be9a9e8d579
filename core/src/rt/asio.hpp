#pragma once
// The core's door to Asio (standalone, C++20 coroutines). Asio is compiled once,
// in rt/asio_impl.cpp and rt/asio_ssl_impl.cpp (ASIO_SEPARATE_COMPILATION, set by
// CMake), so a file that includes this pays for the declarations only.
//
//   Awaitable<T>   what every asynchronous operation of the core returns
//   use_result     completion token: an Asio operation's error code comes back as a
//                  value, `auto [ec, n] = co_await s.async_read_some(b, use_result);`,
//                  never as an exception
#include <asio/experimental/as_tuple.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/src/rt/awaitable.hpp"

namespace vorn_core::rt {

inline constexpr auto use_result = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace vorn_core::rt
