/*
 * Construction loads the certificate and key, opens the port, queues the accept loop and then
 * starts the thread, so a caller can read the port and connect once the constructor returns. Each
 * accepted socket passes to its own coroutine, which performs the handshake and then echoes or
 * closes according to the mode. The coroutines and the SNI callback update the counters and the
 * recorded name on the server thread while tests read them from theirs, hence the atomics and the
 * mutex.
 */
#pragma once
// An in-process TLS server on 127.0.0.1 for tests and benchmarks: its own
// thread and io_context, one coroutine per accepted connection. It serves
// a certificate of TlsCerts and answers by its mode. Counters let tests see
// what the server saw.
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "support/testing/tls_certs.hpp"

namespace vorn_support::testing {

enum class TlsServerMode {
  Echo,                 // echo every byte until the client's close notification, then answer it
  CloseAfterHandshake,  // send a close notification right after the handshake
  DropAfterHandshake,   // close the TCP connection right after the handshake, no notification
};
struct TlsServerOptions {
  std::string cert = "server";  // TlsCerts base name: NAME.pem / NAME.key
  TlsServerMode mode = TlsServerMode::Echo;
  bool require_client_cert = false;  // verified against ca.pem
};

class TlsServer {
 public:
  using Mode = TlsServerMode;
  using Options = TlsServerOptions;

  // Binding to port 0 lets the system pick a free port, so several servers can run side by side;
  // port() reports the one chosen.
  explicit TlsServer(Options options = {})
      : options_(std::move(options)), ssl_(asio::ssl::context::tls_server),
        acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    const auto& certs = TlsCerts::get();
    ssl_.use_certificate_chain_file(certs.path(options_.cert + ".pem").string());
    ssl_.use_private_key_file(certs.path(options_.cert + ".key").string(), asio::ssl::context::pem);
    if (options_.require_client_cert) {
      ssl_.load_verify_file(certs.path("ca.pem").string());
      // With verify_peer alone, a server asks for a certificate but still accepts a client that
      // sends none; the second flag makes that handshake fail.
      ssl_.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    }
    SSL_CTX_set_tlsext_servername_callback(ssl_.native_handle(), &TlsServer::on_sni);
    SSL_CTX_set_tlsext_servername_arg(ssl_.native_handle(), this);
    // Queued before the thread starts, because run() returns at once when the context has no work.
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TlsServer() {
    // The thread must be joined before the members it uses are destroyed, and destroying a
    // joinable std::thread would terminate the process.
    io_.stop();
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Counted on the server side, so a client may see its own handshake finish slightly before this
  // number rises.
  int handshakes() const { return handshakes_.load(); }
  int close_notifies_received() const { return close_notifies_.load(); }
  std::string last_sni() const {
    std::lock_guard lock(mutex_);
    return last_sni_;
  }
  bool saw_sni() const { return saw_sni_.load(); }

 private:
  static int on_sni(SSL* ssl, int*, void* arg) {
    auto* self = static_cast<TlsServer*>(arg);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard lock(self->mutex_);
    // A client that sends no name leaves last_sni_ empty, and this flag records that none was
    // sent.
    self->saw_sni_ = name != nullptr;
    self->last_sni_ = name ? name : "";
    return SSL_TLSEXT_ERR_OK;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      socket.set_option(asio::ip::tcp::no_delay(true));
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    auto tls = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(std::move(socket), ssl_);
    auto [hs] = co_await tls->async_handshake(asio::ssl::stream_base::server, asio::experimental::as_tuple(asio::use_awaitable));
    if (hs) co_return;
    ++handshakes_;
    if (options_.mode == Mode::DropAfterHandshake) {
      std::error_code ignored;
      tls->next_layer().close(ignored);
      co_return;
    }
    if (options_.mode == Mode::CloseAfterHandshake) {
      co_await shutdown_now(*tls);
      co_return;
    }
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
      auto [ec, n] = co_await tls->async_read_some(asio::buffer(buf), asio::experimental::as_tuple(asio::use_awaitable));
      // Asio reports eof here only after the peer's close notification; a bare TCP close gives a
      // different error and is not counted.
      if (ec == asio::error::eof) {
        ++close_notifies_;
        co_await shutdown_now(*tls);
        co_return;
      }
      if (ec) co_return;
      // Writes all n bytes before the next read reuses the buffer.
      auto [wec, w] = co_await asio::async_write(*tls, asio::buffer(buf.data(), n), asio::experimental::as_tuple(asio::use_awaitable));
      (void)w;
      if (wec) co_return;
    }
  }

  // Sends a close notification without waiting for the peer's.
  static asio::awaitable<void> shutdown_now(asio::ssl::stream<asio::ip::tcp::socket>& tls) {
    // Marking the peer's notification as already received lets the shutdown complete once ours is
    // sent; otherwise CloseAfterHandshake would wait for the client's answer.
    SSL_set_shutdown(tls.native_handle(), SSL_get_shutdown(tls.native_handle()) | SSL_RECEIVED_SHUTDOWN);
    co_await tls.async_shutdown(asio::experimental::as_tuple(asio::use_awaitable));
    std::error_code ignored;
    tls.next_layer().shutdown(asio::socket_base::shutdown_send, ignored);
  }

  Options options_;
  asio::io_context io_;
  asio::ssl::context ssl_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<int> handshakes_{0};
  std::atomic<int> close_notifies_{0};
  std::atomic<bool> saw_sni_{false};
  mutable std::mutex mutex_;
  std::string last_sni_;
};

}  // namespace vorn_support::testing
