#pragma once
// StdSocket: a core socket (socket::Socket) presented as the Asio stream that
// Asio's TLS stream reads and writes its records through (async_read_some,
// async_write_some, an executor). Used for socket types that are not a plain
// Asio socket underneath; a StreamSocket hands its Asio socket over instead
// (tls_client::handshake), which costs nothing per operation.
//
// The TLS stream treats end of stream as asio::error::eof, so a 0-byte read
// of a non-empty buffer becomes that; every other failure passes on as the
// socket's error code.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>

#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/asio.hpp"

namespace vorn_core::net::tls::util {

template <class S>
  requires std::derived_from<S, socket::Socket>
class StdSocket {
 public:
  using executor_type = asio::any_io_executor;
  using lowest_layer_type = StdSocket;

  StdSocket(S socket, executor_type executor) : socket_(std::move(socket)), executor_(std::move(executor)) {}
  StdSocket(StdSocket&&) = default;
  StdSocket& operator=(StdSocket&&) = default;

  executor_type get_executor() const { return executor_; }
  lowest_layer_type& lowest_layer() { return *this; }
  S& socket() { return socket_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    const asio::mutable_buffer b = first_buffer(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
    return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
        [this](auto handler, asio::mutable_buffer into) {
          std::span<std::uint8_t> span(static_cast<std::uint8_t*>(into.data()), into.size());
          asio::co_spawn(executor_, socket_.read_some(span),
                         [h = std::move(handler), empty = into.size() == 0](
                             std::exception_ptr e, socket::IoResult<std::size_t> r) mutable {
                           if (e) std::rethrow_exception(e);
                           if (!r) return std::move(h)(r.error().code(), std::size_t{0});
                           if (*r == 0 && !empty) return std::move(h)(asio::error::eof, std::size_t{0});
                           std::move(h)(std::error_code(), *r);
                         });
        },
        token, b);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    const asio::const_buffer b = first_buffer(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
    return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
        [this](auto handler, asio::const_buffer bytes) {
          std::span<const std::uint8_t> span(static_cast<const std::uint8_t*>(bytes.data()), bytes.size());
          asio::co_spawn(executor_, socket_.write_some(span),
                         [h = std::move(handler)](std::exception_ptr e, socket::IoResult<std::size_t> r) mutable {
                           if (e) std::rethrow_exception(e);
                           if (!r) return std::move(h)(r.error().code(), std::size_t{0});
                           std::move(h)(std::error_code(), *r);
                         });
        },
        token, b);
  }

 private:
  // The first non-empty buffer of a sequence (the TLS stream passes one).
  template <class It>
  static auto first_buffer(It begin, It end) {
    using Buffer = std::remove_cvref_t<decltype(*begin)>;
    for (It it = begin; it != end; ++it) {
      if (Buffer(*it).size() != 0) return Buffer(*it);
    }
    return Buffer();
  }

  S socket_;
  executor_type executor_;
};

// Closes the sending half of the socket under the TLS records; a failure is
// not reported (the TLS shutdown has done what matters).
template <class S>
rt::Awaitable<void> shutdown_plain_stream(StdSocket<S>& s) {
  auto ignored = co_await s.socket().shutdown();
  (void)ignored;
}

}  // namespace vorn_core::net::tls::util
