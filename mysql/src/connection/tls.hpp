#pragma once
// The TLS decision of the connection phase, right after the greeting and the
// capability negotiation. By mode and by the server's offer (SSL among the
// negotiated capabilities):
//   disabled                           plain (SSL removed from the capabilities)
//   preferred, no offer                plain; debug event "not performing TLS
//                                      upgrade: unsupported by server"
//   required / verify_ca / verify_identity, no offer
//                                      Error::Tls "server does not support TLS",
//                                      before anything is sent
//   any other mode, offered            upgrade
// Upgrade: the SslRequest (max packet 1024, the stream's collation) with the
// running sequence id, flushed; the plain socket is taken out of the buffered
// socket, and the TLS handshake runs on it with the options' host (also over a
// Unix-domain socket: the certificate is checked against it), CA, client
// certificate and key; preferred and required accept any certificate,
// verify_ca checks the chain, verify_identity the chain and the host.
// MapStream then builds the stream over the boxed TLS socket with the carried
// state (sequence id included) and is_tls set.
//
// Bytes the server sent after its greeting and before the TLS handshake came
// in the clear: they are never read as if they came through TLS. A server
// that sends any fails the connection (Error::Tls "the server sent N bytes
// before the TLS handshake"); it can only be a man in the middle or a broken
// server.
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "core/src/error.hpp"
#include "core/src/log.hpp"
#include "core/src/net/socket/buffered.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/net/tls/mod.hpp"
#include "core/src/net/tls/tls_client.hpp"
#include "core/src/rt/asio.hpp"
#include "mysql/src/connection/stream.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/src/protocol/connect/ssl_request.hpp"
#include "support/co_try.hpp"

// g++ 12 takes the release of an Asio coroutine frame (aligned allocation,
// sized delete) for a mismatched pair when it inlines a coroutine here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn_mysql::connection::tls {

using vorn_core::net::socket::BoxedSocket;
using BoxedStream = stream::MySqlStream<BoxedSocket>;

inline constexpr std::string_view TLS_TARGET = "vorn_mysql::connection::tls";
inline constexpr std::uint32_t MAX_PACKET_SIZE = 1024;

// The TLS options of one connection, borrowed from the connect options.
vorn_core::net::tls::TlsConnectParams tls_params(const options::MySqlConnectOptions& options);

// The stream's protocol state, carried across the TLS handshake.
struct MapStream {
  using Output = BoxedStream;
  stream::StreamState state;

  template <class TlsSocket>
  vorn_core::rt::Awaitable<Output> with_socket(TlsSocket socket) && {
    vorn_core::net::socket::buffered::BufferedSocket<BoxedSocket> buffered(BoxedSocket(std::move(socket)));
    co_return BoxedStream(std::move(state), std::move(buffered), true);
  }
};

template <class S>
vorn_core::rt::Awaitable<vorn_core::error::Result<BoxedStream>> maybe_upgrade(stream::MySqlStream<S> stream,
                                                                              const options::MySqlConnectOptions& options) {
  using options::MySqlSslMode;
  using protocol::capabilities::Capabilities;
  const bool offered = stream.capabilities.contains(Capabilities::SSL);
  const MySqlSslMode mode = options.ssl_mode();
  if (mode == MySqlSslMode::Disabled) {
    stream.capabilities.remove(Capabilities::SSL);
    co_return std::move(stream).boxed_socket();
  }
  if (!offered) {
    if (mode == MySqlSslMode::Preferred) {
      vorn_core::log::emit(vorn_core::log::Level::Debug, TLS_TARGET, "not performing TLS upgrade: unsupported by server");
      co_return std::move(stream).boxed_socket();
    }
    co_return std::unexpected(vorn_core::error::Error::tls("server does not support TLS"));
  }

  const vorn_core::net::tls::TlsConnectParams params = tls_params(options);
  CO_TRY_VOID(stream.write_packet(protocol::connect::ssl_request::SslRequest{MAX_PACKET_SIZE,
                                                                            static_cast<std::uint8_t>(stream.collation)}));
  auto sent = stream.flush();
  CO_TRY_VOID(co_await std::move(sent));
  auto [state, buffered] = std::move(stream).into_parts();
  auto parts = std::move(buffered).into_parts();
  if (!parts.unread.empty()) {
    co_return std::unexpected(vorn_core::error::Error::tls(
        fmt::format("the server sent {} bytes before the TLS handshake", parts.unread.size())));
  }
  MapStream map{std::move(state)};
  auto upgrade = vorn_core::net::tls::handshake(std::move(parts.socket), params, std::move(map));
  co_return co_await std::move(upgrade);
}

}  // namespace vorn_mysql::connection::tls

#pragma GCC diagnostic pop
