#pragma once
// The byte transport under the driver.
//
//   Socket          a connected byte stream, behind a virtual interface so the TLS
//                   socket and the boxed socket fit the same slot. Every operation is
//                   asynchronous and waits for readiness itself (would-block never
//                   leaves it); errors come back as values (IoError), never thrown.
//                     read_some(into)   reads what is there (at least one byte, waiting
//                                       if needed) into `into` from its start; 0 is the
//                                       end of the stream
//                     write_some(bytes) sends some of the bytes; the count taken
//                     flush_pending()   pushes out what the socket itself holds back
//                                       (default: nothing, success at once)
//                     shutdown()        closes the sending direction
//                   and, provided on top of them:
//                     read(vector&)     appends to a growable buffer (it always has room)
//                     read(span)        fills a fixed slice from its start; a slice with
//                                       no room gives 0 without touching the socket
//                     write(bytes)      an empty slice gives 0 without touching the socket
//                     flush()
//   StreamSocket    a TCP or Unix-domain stream (asio's generic stream socket, so both
//                   are one type); into_inner() hands the Asio socket over, which is how
//                   the TLS layer wraps it in an asio::ssl::stream.
//   BoxedSocket     an owned socket of any kind on the heap (one allocation per
//                   connection, one indirect call per operation).
//   WithSocket<W,S> a continuation: `typename W::Output` and
//                   `Awaitable<Output> std::move(w).with_socket(S socket)`; it becomes
//                   the socket's owner.
//   connect_tcp(host, port, with)  trims '[' and ']' from both ends of host, resolves
//                   it, tries the addresses in order (a blocking connect: the runtime
//                   runs one task and sets no timeout), switches Nagle off and hands the
//                   socket to `with`. connect_uds(path, with) the same for a Unix-domain
//                   socket (no option set). Both need a current runtime (else the
//                   missing-runtime fatal condition, when first awaited) and report failures as
//                   Error::Io naming no host, port or path (the caller adds context).
//                   Name resolution runs on the runtime's thread (Asio's asynchronous
//                   resolver would start a thread of its own).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/generic/stream_protocol.hpp>

#include "core/src/error.hpp"
#include "core/src/rt/asio.hpp"
#include "core/src/rt/mod.hpp"
#include "core/src/rt/rt_async.hpp"
#include "support/co_try.hpp"

namespace vorn_core::net::socket {

using rt::Awaitable;
template <class T>
using IoResult = std::expected<T, error::IoError>;

class Socket {
 public:
  virtual ~Socket() = default;

  virtual Awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> into) = 0;
  virtual Awaitable<IoResult<std::size_t>> write_some(std::span<const std::uint8_t> bytes) = 0;
  virtual Awaitable<IoResult<void>> flush_pending();
  virtual Awaitable<IoResult<void>> shutdown() = 0;

  Awaitable<IoResult<std::size_t>> read(std::vector<std::uint8_t>& buf);
  Awaitable<IoResult<std::size_t>> read(std::span<std::uint8_t> slice);
  Awaitable<IoResult<std::size_t>> write(std::span<const std::uint8_t> bytes);
  Awaitable<IoResult<void>> flush() { return flush_pending(); }

 protected:
  Socket() = default;
  Socket(Socket&&) = default;
  Socket& operator=(Socket&&) = default;
};

class StreamSocket final : public Socket {
 public:
  using Inner = asio::generic::stream_protocol::socket;

  explicit StreamSocket(Inner socket) : socket_(std::move(socket)) {}
  StreamSocket(StreamSocket&&) = default;
  StreamSocket& operator=(StreamSocket&&) = default;

  Awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> into) override;
  Awaitable<IoResult<std::size_t>> write_some(std::span<const std::uint8_t> bytes) override;
  Awaitable<IoResult<void>> shutdown() override;

  Inner& inner() { return socket_; }
  Inner into_inner() && { return std::move(socket_); }

 private:
  Inner socket_;
};

class BoxedSocket final : public Socket {
 public:
  template <class S>
    requires(std::derived_from<S, Socket> && !std::is_same_v<S, BoxedSocket>)
  explicit BoxedSocket(S socket) : inner_(std::make_unique<S>(std::move(socket))) {}
  explicit BoxedSocket(std::unique_ptr<Socket> socket) : inner_(std::move(socket)) {}
  BoxedSocket(BoxedSocket&&) = default;
  BoxedSocket& operator=(BoxedSocket&&) = default;

  Awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> into) override {
    return inner_->read_some(into);
  }
  Awaitable<IoResult<std::size_t>> write_some(std::span<const std::uint8_t> bytes) override {
    return inner_->write_some(bytes);
  }
  Awaitable<IoResult<void>> flush_pending() override { return inner_->flush_pending(); }
  Awaitable<IoResult<void>> shutdown() override { return inner_->shutdown(); }

  Socket& get() { return *inner_; }

 private:
  std::unique_ptr<Socket> inner_;
};

template <class W, class S>
concept WithSocket = std::move_constructible<W> && requires(W&& w, S&& s) {
  typename W::Output;
  { std::move(w).with_socket(std::move(s)) } -> std::same_as<Awaitable<typename W::Output>>;
};

// The host as connect_tcp uses it: every '[' and ']' removed from both ends.
std::string trim_host(std::string_view host);

// The plain connects, without a continuation.
Awaitable<IoResult<StreamSocket>> open_tcp(std::string host, std::uint16_t port);
Awaitable<IoResult<StreamSocket>> open_uds(std::string path);

namespace detail {

template <class W>
Awaitable<error::Result<typename W::Output>> finish_connect(Awaitable<IoResult<StreamSocket>> open, W with) {
  CO_TRY_LET(socket, co_await std::move(open));
  auto next = std::move(with).with_socket(std::move(socket));
  co_return co_await std::move(next);
}

}  // namespace detail

template <class W>
  requires WithSocket<W, StreamSocket>
Awaitable<error::Result<typename W::Output>> connect_tcp(std::string host, std::uint16_t port, W with) {
  std::string trimmed = trim_host(host);
  if (!rt::rt_async::available()) rt::missing_rt(std::move(trimmed), port, std::move(with));
  auto open = open_tcp(std::move(trimmed), port);
  auto task = detail::finish_connect(std::move(open), std::move(with));
  co_return co_await std::move(task);
}

template <class W>
  requires WithSocket<W, StreamSocket>
Awaitable<error::Result<typename W::Output>> connect_uds(std::string path, W with) {
  if (!rt::rt_async::available()) rt::missing_rt(std::move(path), std::move(with));
  auto open = open_uds(std::move(path));
  auto task = detail::finish_connect(std::move(open), std::move(with));
  co_return co_await std::move(task);
}

}  // namespace vorn_core::net::socket
