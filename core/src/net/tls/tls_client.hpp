#pragma once
// The TLS client built on OpenSSL through Asio's TLS stream.
//
// handshake(socket, params) builds a client configuration from the options of
// one connection, moves the connected socket under a TlsSocket and completes
// the TLS handshake:
//   - protocol: TLS 1.2 at least (1.3 preferred), OpenSSL's default ciphers;
//   - client authentication: the PEM chain and key of the options, given
//     together or not at all;
//   - verification, one of three levels (Verification below). OpenSSL checks
//     neither the chain nor the name unless told to, so each level sets
//     exactly what it checks: the chain against the system's root store plus
//     the extra CA file, and for the full level the host name or IP address;
//   - SNI: the host is announced only when it is a DNS name.
// Configuration problems are Error::Configuration or Error::Tls; a failed
// handshake (I/O error, alert, rejected certificate) is Error::Io.
//
// The stream under the TLS records is a StreamSocket's own Asio socket (no
// cost per operation), or any other core socket presented as an Asio stream
// through util::StdSocket. vorn_core::net::tls::handshake(socket, params,
// with), the driver's entry, is at the end of this header.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/basic_stream_socket.hpp>
#include <asio/buffer.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/this_coro.hpp>

#include "core/src/error.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/net/tls/mod.hpp"
#include "core/src/net/tls/util.hpp"
#include "core/src/rt/asio.hpp"
#include "support/co_try.hpp"

// g++ 12 takes the release of an Asio coroutine frame (aligned allocation,
// sized delete) for a mismatched pair when it inlines a coroutine here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn_core::net::tls::tls_client {

// Owners of OpenSSL objects.
struct OpenSslFree {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
  void operator()(SSL* p) const { SSL_free(p); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslFree>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslFree>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslFree>;
using SslPtr = std::unique_ptr<SSL, OpenSslFree>;

// The reason texts of OpenSSL's error queue, oldest first, joined by ": ";
// the queue is emptied. `fallback` when the queue is empty.
std::string take_openssl_errors(std::string_view fallback);

// Every certificate of the PEM text, in order (sections of other kinds are
// skipped); a section that cannot be decoded is Error::Tls.
[[nodiscard]] error::Result<std::vector<X509Ptr>> certs_from_pem(std::vector<std::uint8_t> pem);

// The first private key of the PEM text (PKCS#8, PKCS#1 RSA or SEC1 EC).
// None: Error::Configuration "no keys found pem file"; another decoder error:
// Error::Configuration with its text. No key material appears in an error.
[[nodiscard]] error::Result<PKeyPtr> private_key_from_pem(std::vector<std::uint8_t> pem);

// A new store holding the system's root certificates.
X509StorePtr certs_from_builtin_roots();

// How much of the server's certificate is checked.
enum class Verification {
  TrustAny,   // any certificate; nothing is verified
  ChainOnly,  // the chain up to a trusted root; the name is not compared
  Full,       // the chain, and the host name or IP address against the certificate
};
Verification verification_of(const TlsConnectParams& params);

// The server name of the options: a DNS name, or an IP address (IPv6 also
// written in brackets). Anything else is Error::Tls.
struct ServerName {
  std::string text;  // the DNS name, or the address without brackets
  bool is_ip = false;
};
[[nodiscard]] error::Result<ServerName> server_name(std::string_view host);

// Builds the client connection state (configuration and a fresh SSL object
// set up for `params`) without touching the network. Certificate and key
// inputs are read on the runtime's blocking work (so a runtime must be
// current); the one-sided client-authentication error comes before any file
// is read.
[[nodiscard]] rt::Awaitable<error::Result<SslPtr>> client_connection(const TlsConnectParams& params);

// The I/O error of a failed handshake step. A rejected certificate carries
// OpenSSL's verification result in the category "tls certificate"
// (message "invalid peer certificate: {reason}").
error::IoError handshake_error(std::error_code ec, SSL* ssl);
const std::error_category& certificate_category();

// The I/O error of a read or write on an established TLS stream. The peer's
// end of stream without a close notification is an error, never a clean end:
// kind UnexpectedEof, "peer closed connection without sending TLS
// close_notify".
error::IoError stream_error(std::error_code ec);

// Closes the sending half of a plain Asio socket, ignoring a failure (the TLS
// shutdown has done what matters). util::StdSocket has its own overload.
template <class Protocol, class Executor>
rt::Awaitable<void> shutdown_plain_stream(asio::basic_stream_socket<Protocol, Executor>& socket) {
  std::error_code ignored;
  socket.shutdown(asio::socket_base::shutdown_send, ignored);
  co_return;
}

// A TLS client socket over the Asio stream `Next` that carries its records,
// its handshake complete; a core socket like any other, so it can be buffered
// and boxed. Reads give the decrypted bytes (0 after the peer's close
// notification); a write encrypts and hands the records to the stream before
// it completes, so nothing is held back for a flush.
template <class Next>
class TlsSocket final : public socket::Socket {
 public:
  using Io = socket::IoResult<std::size_t>;
  using IoVoid = socket::IoResult<void>;

  TlsSocket(Next next, SslPtr ssl) : stream_(std::move(next), ssl.release()) {}
  TlsSocket(TlsSocket&&) = default;
  TlsSocket& operator=(TlsSocket&&) = default;

  asio::ssl::stream<Next>& stream() { return stream_; }
  Next& next_layer() { return stream_.next_layer(); }
  SSL* native_handle() { return stream_.native_handle(); }
  bool notify_queued() const { return notify_queued_; }

  [[nodiscard]] rt::Awaitable<IoVoid> complete_handshake() {
    auto [ec] = co_await stream_.async_handshake(asio::ssl::stream_base::client, rt::use_result);
    if (ec) co_return std::unexpected(handshake_error(ec, stream_.native_handle()));
    co_return IoVoid{};
  }

  rt::Awaitable<Io> read_some(std::span<std::uint8_t> into) override {
    if (into.empty()) co_return Io(0);
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(into.data(), into.size()), rt::use_result);
    if (ec == asio::error::eof) co_return Io(0);  // the peer's close notification
    if (ec) co_return std::unexpected(stream_error(ec));
    co_return Io(n);
  }

  rt::Awaitable<Io> write_some(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) co_return Io(0);
    auto [ec, n] = co_await stream_.async_write_some(asio::buffer(bytes.data(), bytes.size()), rt::use_result);
    if (ec) co_return std::unexpected(stream_error(ec));
    co_return Io(n);
  }

  // Sends the close notification once (a repeated call sends nothing more),
  // then closes the plain stream's sending half; a failure of that last step
  // is not reported. The peer's own notification is not waited for.
  rt::Awaitable<IoVoid> shutdown() override {
    if (!notify_queued_) {
      notify_queued_ = true;
      SSL* ssl = stream_.native_handle();
      // Marking the peer's notification as received makes OpenSSL finish the
      // shutdown once ours is written instead of reading until the peer
      // answers; the real state is put back so reading stays possible.
      const int before = SSL_get_shutdown(ssl);
      SSL_set_shutdown(ssl, before | SSL_RECEIVED_SHUTDOWN);
      auto [ec] = co_await stream_.async_shutdown(rt::use_result);
      SSL_set_shutdown(ssl, (SSL_get_shutdown(ssl) & ~SSL_RECEIVED_SHUTDOWN) | (before & SSL_RECEIVED_SHUTDOWN));
      if (ec && ec != asio::error::eof) co_return std::unexpected(stream_error(ec));
    }
    co_await shutdown_plain_stream(stream_.next_layer());
    co_return IoVoid{};
  }

 private:
  asio::ssl::stream<Next> stream_;
  bool notify_queued_ = false;
};

// The Asio stream that carries the TLS records of a core socket type: a
// StreamSocket's own Asio socket, any other socket through util::StdSocket.
template <class S>
using TransportOf =
    std::conditional_t<std::is_same_v<S, socket::StreamSocket>, socket::StreamSocket::Inner, util::StdSocket<S>>;

// Builds the connection for `params` (borrowed until the operation ends),
// moves `socket` under it and completes the handshake. On failure everything built so far is dropped, the socket
// too. A handshake failure (I/O error, alert, rejected certificate) is
// Error::Io.
template <class S>
  requires std::derived_from<S, socket::Socket>
[[nodiscard]] rt::Awaitable<error::Result<TlsSocket<TransportOf<S>>>> handshake(S socket, const TlsConnectParams& params) {
  CO_TRY_LET(ssl, co_await client_connection(params));
  auto executor = co_await asio::this_coro::executor;
  auto next = [&] {
    if constexpr (std::is_same_v<S, socket::StreamSocket>) {
      return std::move(socket).into_inner();
    } else {
      return util::StdSocket<S>(std::move(socket), executor);
    }
  }();
  TlsSocket<TransportOf<S>> tls(std::move(next), std::move(ssl));
  CO_TRY_VOID(co_await tls.complete_handshake());
  co_return error::Result<TlsSocket<TransportOf<S>>>(std::move(tls));
}

}  // namespace vorn_core::net::tls::tls_client

namespace vorn_core::net::tls {

// The TLS upgrade of a connected socket: the handshake above, then the
// continuation with the TLS socket; its output is the success value.
template <class S, class W>
  requires std::derived_from<S, socket::Socket> &&
           socket::WithSocket<W, tls_client::TlsSocket<tls_client::TransportOf<S>>>
[[nodiscard]] rt::Awaitable<error::Result<typename W::Output>> handshake(S socket, const TlsConnectParams& params, W with) {
  // Each awaited operation is made first and awaited apart: the socket is an
  // argument object (the g++ 12 rule in support/co_try.hpp).
  auto upgrade = tls_client::handshake(std::move(socket), params);
  CO_TRY_LET(tls, co_await std::move(upgrade));
  auto next = std::move(with).with_socket(std::move(tls));
  co_return co_await std::move(next);
}

}  // namespace vorn_core::net::tls

#pragma GCC diagnostic pop
