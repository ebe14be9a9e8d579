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

Awaitable<IoResult<std::size_t>> StreamSocket::read_some(std::span<std::uint8_t> into) {
  const auto buffer = asio::buffer(into.data(), into.size());
  // Bytes already received are taken at once by a non-blocking read, and only
  // an empty socket is waited for. Asio's asynchronous read would post even a
  // ready result through the scheduler, which polls the reactor first: one
  // more system call and a trip through the queue for every read.
  std::error_code ec;
  std::size_t n = 0;
  if (!socket_.non_blocking()) socket_.non_blocking(true, ec);
  if (ec) {
    auto [read_ec, got] = co_await socket_.async_read_some(buffer, rt::use_result);
    ec = read_ec;
    n = got;
  } else {
    for (;;) {
      n = socket_.read_some(buffer, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) break;
      auto [wait_ec] = co_await socket_.async_wait(asio::socket_base::wait_read, rt::use_result);
      if (wait_ec) {
        ec = wait_ec;
        break;
      }
    }
  }
  // The peer closing the stream is a read of 0 bytes, not an error.
  if (ec == asio::error::eof) co_return std::size_t{0};
  if (ec) co_return std::unexpected(io_error(ec));
  co_return n;
}

Awaitable<IoResult<std::size_t>> StreamSocket::write_some(std::span<const std::uint8_t> bytes) {
  const auto buffer = asio::buffer(bytes.data(), bytes.size());
  // Written at once by a non-blocking write, waiting for writability only when
  // the socket would block, as reading does. Asio's asynchronous write waits
  // for a writability event first, and a socket whose peer is gone never
  // raises one again once a write has failed: the next write would hang.
  std::error_code ec;
  std::size_t n = 0;
  if (!socket_.non_blocking()) socket_.non_blocking(true, ec);
  if (ec) {
    auto [write_ec, put] = co_await socket_.async_write_some(buffer, rt::use_result);
    ec = write_ec;
    n = put;
  } else {
    for (;;) {
      n = socket_.write_some(buffer, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) break;
      auto [wait_ec] = co_await socket_.async_wait(asio::socket_base::wait_write, rt::use_result);
      if (wait_ec) {
        ec = wait_ec;
        break;
      }
    }
  }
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
