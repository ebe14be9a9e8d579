#include "core/src/net/socket/mod.hpp"

#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>

namespace vorn_core::net::socket {

namespace {

// Asio reports operating-system errors in a category of its own; they become
// std::system_category errors, so they compare with std::errc and display as
// "Connection refused (os error 111)" like every other one of ours.
error::IoError io_error(const std::error_code& ec) {
  if (ec.category() == asio::error::get_system_category()) {
    return error::IoError(std::error_code(ec.value(), std::system_category()));
  }
  return error::IoError(ec);
}

// A vector that is full still has room: it grows by at least this much.
constexpr std::size_t kMinGrowth = 64;

}  // namespace

Awaitable<IoResult<void>> Socket::flush_pending() { co_return IoResult<void>{}; }

Awaitable<IoResult<std::size_t>> Socket::read(std::vector<std::uint8_t>& buf) {
  const std::size_t len = buf.size();
  if (buf.capacity() - len < kMinGrowth) buf.reserve(len + std::max(kMinGrowth, len));
  buf.resize(buf.capacity());
  auto n = co_await read_some(std::span(buf).subspan(len));
  buf.resize(len + (n ? *n : 0));
  co_return n;
}

Awaitable<IoResult<std::size_t>> Socket::read(std::span<std::uint8_t> slice) {
  if (slice.empty()) co_return std::size_t{0};
  co_return co_await read_some(slice);
}

Awaitable<IoResult<std::size_t>> Socket::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) co_return std::size_t{0};
  co_return co_await write_some(bytes);
}

namespace {

// One transfer without waiting first: `attempt` (a non-blocking read or write)
// runs at once, and readiness in `wait`'s direction is awaited only when the
// socket would block. Asio's asynchronous operations would cost more: a read
// posts even a ready result through the scheduler, which polls the reactor
// first (one more system call per read), and a write waits for a writability
// event first, which a socket whose peer is gone never raises again once a
// write has failed (the next write would hang).
template <class Attempt>
Awaitable<std::pair<std::error_code, std::size_t>> without_waiting_first(StreamSocket::Inner& socket,
                                                                         asio::socket_base::wait_type wait,
                                                                         Attempt attempt) {
  std::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  if (ec) co_return std::pair{ec, std::size_t{0}};
  for (;;) {
    const std::size_t n = attempt(ec);
    if (ec != asio::error::would_block && ec != asio::error::try_again) co_return std::pair{ec, n};
    auto [wait_ec] = co_await socket.async_wait(wait, rt::use_result);
    if (wait_ec) co_return std::pair{wait_ec, std::size_t{0}};
  }
}

}  // namespace

Awaitable<IoResult<std::size_t>> StreamSocket::read_some(std::span<std::uint8_t> into) {
  const auto buffer = asio::buffer(into.data(), into.size());
  auto attempt = [&](std::error_code& ec) { return socket_.read_some(buffer, ec); };
  auto read = without_waiting_first(socket_, asio::socket_base::wait_read, attempt);
  const auto [ec, n] = co_await std::move(read);
  // The peer closing the stream is a read of 0 bytes, not an error.
  if (ec == asio::error::eof) co_return std::size_t{0};
  if (ec) co_return std::unexpected(io_error(ec));
  co_return n;
}

Awaitable<IoResult<std::size_t>> StreamSocket::write_some(std::span<const std::uint8_t> bytes) {
  const auto buffer = asio::buffer(bytes.data(), bytes.size());
  auto attempt = [&](std::error_code& ec) { return socket_.write_some(buffer, ec); };
  auto write = without_waiting_first(socket_, asio::socket_base::wait_write, attempt);
  const auto [ec, n] = co_await std::move(write);
  if (ec) co_return std::unexpected(io_error(ec));
  co_return n;
}

Awaitable<IoResult<void>> StreamSocket::shutdown() {
  std::error_code ec;
  socket_.shutdown(asio::socket_base::shutdown_send, ec);
  if (ec) co_return std::unexpected(io_error(ec));
  co_return IoResult<void>{};
}

std::string trim_host(std::string_view host) {
  const auto bracket = [](char c) { return c == '[' || c == ']'; };
  while (!host.empty() && bracket(host.front())) host.remove_prefix(1);
  while (!host.empty() && bracket(host.back())) host.remove_suffix(1);
  return std::string(host);
}

Awaitable<IoResult<StreamSocket>> open_tcp(std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  std::error_code ec;
  // Resolved here, on the runtime's thread: Asio resolves asynchronously on a
  // thread of its own, and this runtime starts none.
  auto endpoints = resolver.resolve(host, std::to_string(port), asio::ip::tcp::resolver::numeric_service, ec);
  if (ec) co_return std::unexpected(io_error(ec));
  asio::ip::tcp::socket socket(executor);
  // A blocking connect: this runtime runs one task at a time on the caller's
  // thread and sets no connect timeout, so waiting asynchronously gains
  // nothing and costs a trip through the reactor (some 20 µs per connect).
  asio::connect(socket, endpoints, ec);
  if (ec) co_return std::unexpected(io_error(ec));
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  if (ec) co_return std::unexpected(io_error(ec));
  co_return StreamSocket(StreamSocket::Inner(std::move(socket)));
}

Awaitable<IoResult<StreamSocket>> open_uds(std::string path) {
  auto executor = co_await asio::this_coro::executor;
  // Asio throws for a path longer than sockaddr_un holds; refuse it as the
  // operating system would.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    co_return std::unexpected(io_error(std::error_code(ENAMETOOLONG, std::system_category())));
  }
  asio::local::stream_protocol::socket socket(executor);
  std::error_code ec;
  socket.connect(asio::local::stream_protocol::endpoint(path), ec);  // blocking, as for TCP
  if (ec) co_return std::unexpected(io_error(ec));
  co_return StreamSocket(StreamSocket::Inner(std::move(socket)));
}

}  // namespace vorn_core::net::socket
