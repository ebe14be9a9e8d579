#pragma once
// Awaitable<T>, for headers that only name asynchronous operations (the rest of
// Asio is in rt/asio.hpp).
#include <asio/awaitable.hpp>

namespace vorn_core::rt {

template <class T>
using Awaitable = asio::awaitable<T>;

}  // namespace vorn_core::rt
