#pragma once
// The TLS client built on OpenSSL through Asio's TLS stream.
//
// handshake(stream, params) builds a client configuration from the options of
// one connection, wraps the connected stream in a TlsSocket and completes the
// TLS handshake:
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
// The stream under the TLS records is any Asio asynchronous stream: the plain
// TCP socket, or a core socket presented through util::StdSocket.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/awaitable.hpp>
#include <asio/basic_stream_socket.hpp>
#include <asio/buffer.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/use_awaitable.hpp>

#include "core/src/error.hpp"
#include "core/src/net/tls/mod.hpp"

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
error::Result<std::vector<X509Ptr>> certs_from_pem(std::vector<std::uint8_t> pem);

// The first private key of the PEM text (PKCS#8, PKCS#1 RSA or SEC1 EC).
// None: Error::Configuration "no keys found pem file"; another decoder error:
// Error::Configuration with its text. No key material appears in an error.
error::Result<PKeyPtr> private_key_from_pem(std::vector<std::uint8_t> pem);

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
error::Result<ServerName> server_name(std::string_view host);

// Builds the client connection state (configuration and a fresh SSL object
// set up for `params`) without touching the network. Certificate and key
// inputs are read here; the one-sided client-authentication error comes
// before any file is read.
error::Result<SslPtr> client_connection(const TlsConnectParams& params);

// The I/O error of a failed handshake step. A rejected certificate carries
// OpenSSL's verification result in the category "tls certificate"
// (message "invalid peer certificate: {reason}").
error::IoError handshake_error(std::error_code ec, SSL* ssl);
const std::error_category& certificate_category();

// The I/O error of a read or write on an established TLS stream: the peer's
// end of stream without a close notification becomes UnexpectedEof-like
// "peer closed connection without sending TLS close_notify".
error::IoError stream_error(std::error_code ec);
const std::error_category& tls_stream_category();
enum class TlsStreamError { Truncated = 1 };

// Closes the sending half of a plain Asio socket, ignoring a failure (the TLS
// shutdown has done what matters). Other stream types supply their own
// overload, found by argument-dependent lookup.
template <class Protocol, class Executor>
asio::awaitable<void> shutdown_plain_stream(asio::basic_stream_socket<Protocol, Executor>& socket) {
  std::error_code ignored;
  socket.shutdown(asio::socket_base::shutdown_send, ignored);
  co_return;
}

// A TLS client stream over `Stream`, its handshake complete. Reads give the
// decrypted bytes (0 after the peer's close notification); writes encrypt
// and send at once, so there is nothing held back to flush.
template <class Stream>
class TlsSocket {
 public:
  using Io = std::expected<std::size_t, error::IoError>;
  using IoVoid = std::expected<void, error::IoError>;

  TlsSocket(Stream stream, SslPtr ssl) : stream_(std::move(stream), ssl.release()) {}
  TlsSocket(TlsSocket&&) = default;
  TlsSocket& operator=(TlsSocket&&) = default;

  asio::ssl::stream<Stream>& stream() { return stream_; }
  Stream& next_layer() { return stream_.next_layer(); }
  SSL* native_handle() { return stream_.native_handle(); }

  asio::awaitable<IoVoid> complete_handshake() {
    auto [ec] = co_await stream_.async_handshake(asio::ssl::stream_base::client,
                                                  asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(handshake_error(ec, stream_.native_handle()));
    co_return IoVoid{};
  }

  // Some decrypted bytes into `out`; 0 at the peer's close notification (or
  // when `out` is empty).
  asio::awaitable<Io> read_some(std::span<std::uint8_t> out) {
    if (out.empty()) co_return Io(0);
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(out.data(), out.size()),
                                                    asio::experimental::as_tuple(asio::use_awaitable));
    if (ec == asio::error::eof) co_return Io(0);  // close_notify received
    if (ec) co_return std::unexpected(stream_error(ec));
    co_return Io(n);
  }

  // Encrypts and sends a prefix of `bytes`; the count taken.
  asio::awaitable<Io> write_some(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) co_return Io(0);
    auto [ec, n] = co_await stream_.async_write_some(asio::buffer(bytes.data(), bytes.size()),
                                                     asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(stream_error(ec));
    co_return Io(n);
  }

  // Sends the close notification once (a repeated call sends nothing more),
  // then closes the plain stream's sending half; a failure of that last step
  // is not reported. The peer's own close notification is not waited for.
  asio::awaitable<IoVoid> shutdown() {
    if (!notify_queued_) {
      notify_queued_ = true;
      SSL* ssl = stream_.native_handle();
      // Marking the peer's notification as received makes OpenSSL finish the
      // shutdown after writing ours instead of reading until the peer answers;
      // the real state is put back so reading stays possible afterwards.
      const int before = SSL_get_shutdown(ssl);
      SSL_set_shutdown(ssl, before | SSL_RECEIVED_SHUTDOWN);
      auto [ec] = co_await stream_.async_shutdown(asio::experimental::as_tuple(asio::use_awaitable));
      SSL_set_shutdown(ssl, (SSL_get_shutdown(ssl) & ~SSL_RECEIVED_SHUTDOWN) | (before & SSL_RECEIVED_SHUTDOWN));
      if (ec && ec != asio::error::eof) co_return std::unexpected(stream_error(ec));
    }
    co_await shutdown_plain_stream(stream_.next_layer());
    co_return IoVoid{};
  }

  bool notify_queued() const { return notify_queued_; }

 private:
  asio::ssl::stream<Stream> stream_;
  bool notify_queued_ = false;
};

// Builds the connection for `params`, wraps `stream` in it and completes the
// handshake. On failure everything built so far is dropped, `stream` too.
template <class Stream>
asio::awaitable<error::Result<TlsSocket<Stream>>> handshake(Stream stream, const TlsConnectParams& params) {
  auto ssl = client_connection(params);
  if (!ssl) co_return std::unexpected(std::move(ssl).error());
  TlsSocket<Stream> socket(std::move(stream), std::move(*ssl));
  auto done = co_await socket.complete_handshake();
  if (!done) co_return std::unexpected(error::Error(std::move(done).error()));
  co_return error::Result<TlsSocket<Stream>>(std::move(socket));
}

}  // namespace vorn_core::net::tls::tls_client

#pragma GCC diagnostic pop

template <>
struct std::is_error_code_enum<vorn_core::net::tls::tls_client::TlsStreamError> : std::true_type {};

namespace vorn_core::net::tls::tls_client {
inline std::error_code make_error_code(TlsStreamError e) { return {static_cast<int>(e), tls_stream_category()}; }
}  // namespace vorn_core::net::tls::tls_client
