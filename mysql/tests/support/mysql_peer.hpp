#pragma once
// A scripted MySQL server for tests: no MySQL 8 server can be installed here,
// so the plug-ins only MySQL speaks (caching_sha2_password, sha256_password,
// the RSA exchange) are checked against this peer, which verifies the
// client's answers the way a server does, from what a server stores (the
// double hash of the password), not by recomputing the client's formula.
//
//   MySqlPeer peer([&](PeerConn& c) {
//     c.send(0, Greeting{.plugin = "caching_sha2_password"}.encode());
//     auto response = c.recv();                    // one packet: its id and payload
//     EXPECT_TRUE(verify_caching_sha2(HandshakeResponseView(response.payload).auth_response, nonce, "pw"));
//     c.send(2, {0x01, 0x03});
//     c.send(3, ok_packet());
//   });
//   ... connect the client to 127.0.0.1:peer.port() (or peer.unix_path()) ...
//   peer.finish();                                 // waits for the script; its failures are test failures
//
// The peer serves one connection on its own thread with blocking I/O (a
// watchdog ends a script still blocked after 20 s, so a client that stops
// answering fails the script instead of hanging the test). start_tls() runs the server side
// of a TLS handshake with the TLS fixture's "server" certificate; later sends
// and reads go through TLS. rsa_public_pem() and rsa_decrypt() use an RSA key
// made once per test process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>

#include "core/src/ext/digest.hpp"
#include "support/testing/tls_certs.hpp"

namespace vorn_test::mysql_peer {

using ByteVec = std::vector<std::uint8_t>;
namespace digest = vorn_core::ext::digest;

// A failed read or write of the peer (the client closed, or stopped
// answering): ends the script.
struct PeerClosed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PeerPacket {
  std::uint8_t sequence_id = 0;
  ByteVec payload;
};

inline ByteVec bytes_of(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// Capability bits as a server announces them.
namespace caps {
inline constexpr std::uint32_t MYSQL = 0x1, FOUND_ROWS = 0x2, CONNECT_WITH_DB = 0x8, IGNORE_SPACE = 0x100,
                               PROTOCOL_41 = 0x200, SSL = 0x800, TRANSACTIONS = 0x2000, SECURE_CONNECTION = 0x8000,
                               MULTI_STATEMENTS = 0x10000, MULTI_RESULTS = 0x20000, PS_MULTI_RESULTS = 0x40000,
                               PLUGIN_AUTH = 0x80000, PLUGIN_AUTH_LENENC = 0x200000, DEPRECATE_EOF = 0x1000000;
// What a MySQL 8 server offers (without TLS).
inline constexpr std::uint32_t MYSQL8 = MYSQL | FOUND_ROWS | CONNECT_WITH_DB | IGNORE_SPACE | PROTOCOL_41 |
                                        TRANSACTIONS | SECURE_CONNECTION | MULTI_STATEMENTS | MULTI_RESULTS |
                                        PS_MULTI_RESULTS | PLUGIN_AUTH | PLUGIN_AUTH_LENENC | DEPRECATE_EOF;
}  // namespace caps

inline ByteVec default_nonce() {
  ByteVec n(20);
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(0x21 + i * 3);  // printable, no NUL
  return n;
}

// The server's greeting payload (protocol 10).
struct Greeting {
  std::uint32_t capabilities = caps::MYSQL8;
  std::string version = "8.0.36";
  std::string plugin = "caching_sha2_password";
  ByteVec nonce = default_nonce();  // 8 bytes and the rest (with SECURE_CONNECTION)
  std::uint32_t extended = 0;       // MariaDB's extended word (sent when MYSQL is clear)
  std::uint8_t collation = 255;

  ByteVec encode() const {
    ByteVec out;
    out.push_back(10);
    out.insert(out.end(), version.begin(), version.end());
    out.push_back(0);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(7 >> (8 * i)));  // connection id
    out.insert(out.end(), nonce.begin(), nonce.begin() + 8);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(capabilities));
    out.push_back(static_cast<std::uint8_t>(capabilities >> 8));
    out.push_back(collation);
    out.push_back(0x02), out.push_back(0x00);  // status: autocommit
    out.push_back(static_cast<std::uint8_t>(capabilities >> 16));
    out.push_back(static_cast<std::uint8_t>(capabilities >> 24));
    out.push_back((capabilities & caps::PLUGIN_AUTH) ? static_cast<std::uint8_t>(nonce.size() + 1) : 0);
    out.insert(out.end(), 6, std::uint8_t{0});
    for (int i = 0; i < 4; ++i) {
      out.push_back((capabilities & caps::MYSQL) ? 0 : static_cast<std::uint8_t>(extended >> (8 * i)));
    }
    if (capabilities & caps::SECURE_CONNECTION) {
      out.insert(out.end(), nonce.begin() + 8, nonce.end());
      out.push_back(0);
    }
    if (capabilities & caps::PLUGIN_AUTH) {
      out.insert(out.end(), plugin.begin(), plugin.end());
      out.push_back(0);
    }
    return out;
  }
};

inline ByteVec ok_packet(std::uint16_t status = 0x0002) {
  return {0x00, 0x00, 0x00, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8), 0x00, 0x00};
}

inline ByteVec err_packet(std::uint16_t number, std::string_view state, std::string_view message) {
  ByteVec out = {0xFF, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8), '#'};
  out.insert(out.end(), state.begin(), state.end());
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

inline ByteVec switch_request(std::string_view plugin, const ByteVec& nonce) {
  ByteVec out = {0xFE};
  out.insert(out.end(), plugin.begin(), plugin.end());
  out.push_back(0);
  out.insert(out.end(), nonce.begin(), nonce.end());
  if (!nonce.empty()) out.push_back(0);
  return out;
}

// The fields of a client's handshake response (or of an SslRequest, whose 32
// bytes are its start), read as a server reads them with the client's
// capability word.
struct HandshakeResponseView {
  std::uint32_t capabilities = 0;
  std::uint32_t max_packet_size = 0;
  std::uint8_t collation = 0;
  std::uint32_t extended = 0;
  std::string username;
  ByteVec auth_response;
  std::optional<std::string> database;
  std::optional<std::string> plugin;
  bool well_formed = false;

  explicit HandshakeResponseView(const ByteVec& p) {
    if (p.size() < 32) return;
    auto u32 = [&](std::size_t at) { return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | std::uint32_t{p[at + 3]} << 24; };
    capabilities = u32(0);
    max_packet_size = u32(4);
    collation = p[8];
    extended = u32(28);
    std::size_t at = 32;
    auto str_nul = [&](std::string& out) {
      auto end = std::find(p.begin() + static_cast<std::ptrdiff_t>(at), p.end(), 0);
      if (end == p.end()) return false;
      out.assign(p.begin() + static_cast<std::ptrdiff_t>(at), end);
      at = static_cast<std::size_t>(end - p.begin()) + 1;
      return true;
    };
    if (p.size() == 32) return;  // an SslRequest
    if (!str_nul(username) || at >= p.size()) return;
    std::size_t len = 0;
    if (capabilities & caps::PLUGIN_AUTH_LENENC) {
      len = p[at++];
      if (len >= 0xFB) return;  // the peer's tests never need the longer forms
    } else if (capabilities & caps::SECURE_CONNECTION) {
      len = p[at++];
    } else {
      std::string text;
      if (!str_nul(text)) return;
      auth_response = bytes_of(text);
    }
    if (at + len > p.size()) return;
    if (len) auth_response.assign(p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
    if (capabilities & caps::CONNECT_WITH_DB) {
      std::string db;
      if (!str_nul(db)) return;
      database = db;
    }
    if (capabilities & caps::PLUGIN_AUTH) {
      std::string name;
      if (!str_nul(name)) return;
      plugin = name;
    }
    well_formed = at == p.size();
  }
};

// --- What a server checks.

template <std::size_t N>
ByteVec xor_bytes(const ByteVec& a, const std::array<std::uint8_t, N>& b) {
  ByteVec out = a;
  for (std::size_t i = 0; i < out.size() && i < N; ++i) out[i] ^= b[i];
  return out;
}

// mysql_native_password as the server checks it: stored = SHA1(SHA1(pw));
// SHA1(response XOR SHA1(nonce + stored)) must be stored.
inline bool verify_native(const ByteVec& response, const ByteVec& nonce, std::string_view password) {
  if (response.size() != 20) return false;
  const auto h1 = digest::sha1(password);
  const auto stored = digest::sha1(std::span<const std::uint8_t>(h1));
  ByteVec salted = nonce;
  salted.insert(salted.end(), stored.begin(), stored.end());
  const ByteVec candidate = xor_bytes(response, digest::sha1(std::span<const std::uint8_t>(salted)));
  return digest::sha1(std::span<const std::uint8_t>(candidate)) == stored;
}

// caching_sha2_password's fast path: stored = SHA256(SHA256(pw));
// SHA256(response XOR SHA256(stored + nonce)) must be stored.
inline bool verify_caching_sha2(const ByteVec& response, const ByteVec& nonce, std::string_view password) {
  if (response.size() != 32) return false;
  const auto d1 = digest::sha256(password);
  const auto stored = digest::sha256(std::span<const std::uint8_t>(d1));
  ByteVec salted(stored.begin(), stored.end());
  salted.insert(salted.end(), nonce.begin(), nonce.end());
  const ByteVec candidate = xor_bytes(response, digest::sha256(std::span<const std::uint8_t>(salted)));
  return digest::sha256(std::span<const std::uint8_t>(candidate)) == stored;
}

// The per-process RSA key of the peer.
class RsaKey {
 public:
  static const RsaKey& get() {
    static const RsaKey key;
    return key;
  }
  std::string public_pem() const { return pem_; }
  // The plain bytes of an RSA-OAEP (SHA-1) cipher text, or none.
  std::optional<ByteVec> decrypt(const ByteVec& cipher) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
    std::optional<ByteVec> out;
    std::size_t len = 0;
    if (ctx && EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
        EVP_PKEY_decrypt(ctx, nullptr, &len, cipher.data(), cipher.size()) == 1) {
      ByteVec plain(len);
      if (EVP_PKEY_decrypt(ctx, plain.data(), &len, cipher.data(), cipher.size()) == 1) {
        plain.resize(len);
        out = std::move(plain);
      }
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
  }

 private:
  RsaKey() : key_(EVP_RSA_gen(2048)) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    pem_.assign(data, static_cast<std::size_t>(n));
    BIO_free(bio);
  }
  EVP_PKEY* key_;  // never released: lives as long as the process
  std::string pem_;
};

// The RSA exchange as a server checks it: decrypt, un-XOR with the nonce,
// compare with the password and its NUL.
inline bool verify_rsa(const ByteVec& cipher, const ByteVec& nonce, std::string_view password) {
  auto plain = RsaKey::get().decrypt(cipher);
  if (!plain || nonce.empty()) return false;
  for (std::size_t i = 0; i < plain->size(); ++i) (*plain)[i] ^= nonce[i % nonce.size()];
  ByteVec expected = bytes_of(password);
  expected.push_back(0);
  return *plain == expected;
}

// The key packet a server sends on request: 0x01, then the PEM text.
inline ByteVec key_packet() {
  ByteVec out = {0x01};
  const std::string pem = RsaKey::get().public_pem();
  out.insert(out.end(), pem.begin(), pem.end());
  return out;
}

// One accepted connection, seen from the server.
class PeerConn {
 public:
  using Tcp = asio::ip::tcp::socket;
  using Local = asio::local::stream_protocol::socket;

  explicit PeerConn(Tcp s) : tcp_(std::move(s)) {}
  explicit PeerConn(Local s) : local_(std::move(s)) {}

  // One packet with this sequence id (the payload must be below 0xFFFFFF
  // bytes; larger frames are written with send_raw).
  void send(std::uint8_t sequence_id, const ByteVec& payload, std::size_t chunk = SIZE_MAX) {
    ByteVec frame = {static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8),
                     static_cast<std::uint8_t>(payload.size() >> 16), sequence_id};
    frame.insert(frame.end(), payload.begin(), payload.end());
    send_raw(frame, chunk);
  }
  // Bytes as they are, `chunk` bytes per write.
  void send_raw(const ByteVec& data, std::size_t chunk = SIZE_MAX) {
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t n = std::min(chunk, data.size() - at);
      std::error_code ec;
      write(asio::buffer(data.data() + at, n), ec);
      if (ec) throw PeerClosed("write failed: " + ec.message());
      at += n;
    }
  }
  PeerPacket recv() {
    std::uint8_t header[4];
    read(asio::buffer(header, 4));
    PeerPacket p;
    p.sequence_id = header[3];
    p.payload.resize(header[0] | header[1] << 8 | header[2] << 16);
    read(asio::buffer(p.payload));
    return p;
  }
  // True when the client closes without sending anything more.
  bool closed_by_client() {
    std::uint8_t byte;
    std::error_code ec;
    const std::size_t n = read_some(asio::buffer(&byte, 1), ec);
    return n == 0 && ec == asio::error::eof;
  }
  // The server side of a TLS handshake, with the fixture's server certificate.
  void start_tls() {
    ssl_ctx_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    const auto& certs = vorn_support::testing::TlsCerts::get();
    ssl_ctx_->use_certificate_chain_file(certs.path("server.pem").string());
    ssl_ctx_->use_private_key_file(certs.path("server.key").string(), asio::ssl::context::pem);
    if (tcp_) {
      tls_tcp_ = std::make_unique<asio::ssl::stream<Tcp&>>(*tcp_, *ssl_ctx_);
      std::error_code ec;
      tls_tcp_->handshake(asio::ssl::stream_base::server, ec);
      if (ec) throw PeerClosed("TLS handshake failed: " + ec.message());
    } else {
      tls_local_ = std::make_unique<asio::ssl::stream<Local&>>(*local_, *ssl_ctx_);
      std::error_code ec;
      tls_local_->handshake(asio::ssl::stream_base::server, ec);
      if (ec) throw PeerClosed("TLS handshake failed: " + ec.message());
    }
  }
  bool is_tls() const { return tls_tcp_ || tls_local_; }
  // Closes the connection (a server that goes away).
  void close() {
    std::error_code ignored;
    if (tcp_) tcp_->close(ignored);
    if (local_) local_->close(ignored);
  }
  int native_handle() { return tcp_ ? tcp_->native_handle() : local_->native_handle(); }
  void set_no_delay() {
    if (tcp_) tcp_->set_option(asio::ip::tcp::no_delay(true));
  }

 private:
  template <class B>
  void read(const B& buffer) {
    std::error_code ec;
    if (tls_tcp_) asio::read(*tls_tcp_, buffer, ec);
    else if (tls_local_) asio::read(*tls_local_, buffer, ec);
    else if (tcp_) asio::read(*tcp_, buffer, ec);
    else asio::read(*local_, buffer, ec);
    if (ec) throw PeerClosed("read failed: " + ec.message());
  }
  template <class B>
  std::size_t read_some(const B& buffer, std::error_code& ec) {
    if (tls_tcp_) return tls_tcp_->read_some(buffer, ec);
    if (tls_local_) return tls_local_->read_some(buffer, ec);
    if (tcp_) return tcp_->read_some(buffer, ec);
    return local_->read_some(buffer, ec);
  }
  template <class B>
  void write(const B& buffer, std::error_code& ec) {
    if (tls_tcp_) asio::write(*tls_tcp_, buffer, ec);
    else if (tls_local_) asio::write(*tls_local_, buffer, ec);
    else if (tcp_) asio::write(*tcp_, buffer, ec);
    else asio::write(*local_, buffer, ec);
  }

  std::optional<Tcp> tcp_;
  std::optional<Local> local_;
  std::unique_ptr<asio::ssl::context> ssl_ctx_;
  std::unique_ptr<asio::ssl::stream<Tcp&>> tls_tcp_;
  std::unique_ptr<asio::ssl::stream<Local&>> tls_local_;
};

// Serves one connection with a script, on its own thread.
class MySqlPeer {
 public:
  using Script = std::function<void(PeerConn&)>;

  // On 127.0.0.1 (a free port), or on the Unix socket `unix_path` when given.
  explicit MySqlPeer(Script script, std::optional<std::filesystem::path> unix_path = std::nullopt)
      : script_(std::move(script)), tcp_(io_), local_(io_), unix_path_(std::move(unix_path)) {
    if (unix_path_) {
      std::filesystem::remove(*unix_path_);
      local_.open();
      local_.bind(asio::local::stream_protocol::endpoint(unix_path_->string()));
      local_.listen();
    } else {
      const asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
      tcp_.open(ep.protocol());
      tcp_.bind(ep);
      tcp_.listen();
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~MySqlPeer() { finish(); }
  MySqlPeer(const MySqlPeer&) = delete;
  MySqlPeer& operator=(const MySqlPeer&) = delete;

  std::uint16_t port() const { return tcp_.local_endpoint().port(); }
  const std::optional<std::filesystem::path>& unix_path() const { return unix_path_; }

  // Waits for the script to end. A read or write that failed inside it (the
  // client closed early) is a test failure unless the script caught it.
  void finish() {
    if (thread_.joinable()) thread_.join();
    if (!failure_.empty()) {
      ADD_FAILURE() << "scripted peer: " << failure_;
      failure_.clear();
    }
  }

 private:
  // Runs the script on the accepted connection. A watchdog shuts the socket
  // down after kWatchdog, so a client that stops answering fails a blocked
  // read of the script instead of hanging the test.
  static constexpr auto kWatchdog = std::chrono::seconds(20);
  void run_script(PeerConn& c) {
    c.set_no_delay();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    const int fd = c.native_handle();
    std::thread watchdog([&] {
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, kWatchdog, [&] { return done; })) ::shutdown(fd, SHUT_RDWR);
    });
    try {
      script_(c);
    } catch (const std::exception& e) {
      failure_ = e.what();
    }
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_one();
    watchdog.join();
  }

  void serve() {
    std::error_code ec;
    if (unix_path_) {
      PeerConn::Local s(io_);
      local_.accept(s, ec);
      if (ec) {
        failure_ = "accept failed: " + ec.message();
        return;
      }
      PeerConn c(std::move(s));
      run_script(c);
    } else {
      asio::ip::tcp::socket s(io_);
      tcp_.accept(s, ec);
      if (ec) {
        failure_ = "accept failed: " + ec.message();
        return;
      }
      PeerConn c(std::move(s));
      run_script(c);
    }
  }

  Script script_;
  asio::io_context io_;
  asio::ip::tcp::acceptor tcp_;
  asio::local::stream_protocol::acceptor local_;
  std::optional<std::filesystem::path> unix_path_;
  std::thread thread_;
  std::string failure_;
};

}  // namespace vorn_test::mysql_peer
