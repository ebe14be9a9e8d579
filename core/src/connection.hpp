#pragma once
// Opening connections, generic over the driver.
//
//   LogSettings           per-connection statement-log levels and slow threshold
//                         (defaults: Debug, Warn, one second)
//   ConnectOptions<O>     parsed connect options: `typename O::Connection`,
//                         `static Result<O> O::from_str(std::string_view)` (a parse
//                         failure is the driver's error, a configuration error for
//                         MySQL), and `Awaitable<Result<Connection>> o.connect() const`,
//                         which opens and sets up a connection (it may keep `o`
//                         borrowed until it completes)
//   Connection<C>         a connection type whose `typename C::Options` is its options
//   connect<C>(url)       parses the URL at once, when called; the task yields the
//                         parse error without touching the network, or awaits
//                         connect_with on the options it holds until it completes
//   connect_with<C>(o)    exactly o.connect()
#include <chrono>
#include <concepts>
#include <string_view>
#include <utility>

#include "core/src/error.hpp"
#include "core/src/log.hpp"
#include "core/src/rt/awaitable.hpp"

namespace vorn_core::connection {

using error::Result;
using rt::Awaitable;

struct LogSettings {
  log::LevelFilter normal_level = log::LevelFilter::Debug;
  log::LevelFilter slow_level = log::LevelFilter::Warn;
  std::chrono::nanoseconds slow_threshold = std::chrono::seconds(1);

  friend bool operator==(const LogSettings&, const LogSettings&) = default;
};

template <class O>
concept ConnectOptions = requires(const O& options, std::string_view text) {
  typename O::Connection;
  { O::from_str(text) } -> std::same_as<Result<O>>;
  { options.connect() } -> std::same_as<Awaitable<Result<typename O::Connection>>>;
};

template <class C>
concept Connection = ConnectOptions<typename C::Options> && std::same_as<typename C::Options::Connection, C>;

template <class C>
  requires Connection<C>
Awaitable<Result<C>> connect_with(const typename C::Options& options) {
  return options.connect();
}

namespace detail {

template <class C>
Awaitable<Result<C>> connect_parsed(Result<typename C::Options> parsed) {
  if (!parsed) co_return std::unexpected(std::move(parsed).error());
  // The options stay in this frame until the connection is made.
  auto task = connect_with<C>(*parsed);
  co_return co_await std::move(task);
}

}  // namespace detail

template <class C>
  requires Connection<C>
Awaitable<Result<C>> connect(std::string_view url) {
  auto parsed = C::Options::from_str(url);
  return detail::connect_parsed<C>(std::move(parsed));
}

}  // namespace vorn_core::connection
