// The TLS client against an in-process TLS server on loopback, with
// certificates generated for this run: what each verification level accepts
// and rejects, client certificates, the fixed error texts, and the stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>


#include "core/src/io/error.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/net/tls/mod.hpp"
#include "core/src/net/tls/tls_client.hpp"
#include "core/src/rt/mod.hpp"
#include "support/co_try.hpp"
#include "support/testing/temp_dir.hpp"
#include "support/testing/tls_certs.hpp"
#include "support/testing/tls_server.hpp"

namespace {

using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::net::tls::CertificateInput;
using vorn_core::net::tls::TlsConnectParams;
using vorn_support::testing::TempDir;
using vorn_support::testing::TlsCerts;
using vorn_support::testing::TlsServer;
namespace tls_client = vorn_core::net::tls::tls_client;
namespace socket = vorn_core::net::socket;
using Socket = tls_client::TlsSocket<socket::StreamSocket::Inner>;
using tls_client::SslPtr;
using vorn_core::rt::Awaitable;

// Declared ahead for the template in Client: lookup by argument type would search the socket's
// namespace, not this one.
Awaitable<std::string> echo_task(socket::Socket& s, const std::string& data);

// Only names a file and does not open it, so tests can pass a name that does not exist and see
// whether and when it is read.
CertificateInput file(const std::string& name) { return CertificateInput::file(TlsCerts::get().path(name)); }

// The client side: the core's runtime, driven on the test's thread for each
// operation, and sockets opened by the core's TCP connect. An operation whose
// arguments are objects is made first and awaited apart (the g++ 12 rule in
// support/co_try.hpp).
class Client {
 public:
  // Blocks until the operation is done, so whatever the operation borrows only has to live as long
  // as this call.
  template <class T>
  T run(Awaitable<T> op) {
    return runtime_.block_on(std::move(op));
  }

  // Opens a TCP connection and runs the TLS handshake over it in one task; a failed connect ends
  // the task before TLS starts. The captures are references, which hold because run blocks and the
  // closure lives until the whole expression is finished.
  Result<Socket> handshake(std::uint16_t port, const TlsConnectParams& params) {
    return run([&]() -> Awaitable<Result<Socket>> {
      // The connection goes to loopback whatever the parameters say. Their server_host is only the
      // name that TLS checks and announces, so a test can claim to talk to other.example.
      auto open = socket::open_tcp("127.0.0.1", port);
      CO_TRY_LET(plain, co_await std::move(open));
      auto upgrade = tls_client::handshake(std::move(plain), params);
      co_return co_await std::move(upgrade);
    }());
  }

  // Prepares the TLS client state from the parameters without any connection, so a failure here
  // comes from the configuration alone.
  Result<SslPtr> configure(const TlsConnectParams& params) { return run(tls_client::client_connection(params)); }

  // Writes `data` and reads back as many bytes.
  template <class S>
  std::string echo(S& s, const std::string& data) {
    return run(echo_task(s, data));
  }

  // A single read without a loop, so that a count of zero, the end of the stream, can be told
  // apart from an error.
  std::expected<std::size_t, vorn_core::error::IoError> read_once(socket::Socket& s) {
    std::vector<std::uint8_t> buf(256);
    return run(s.read_some(buf));
  }

 private:
  // Sockets returned by handshake run on this runtime, so a Client must outlive them; the tests
  // declare it before the socket, which is then destroyed first.
  vorn_core::rt::Runtime runtime_;
};

// Reports a failure as text in place of the echoed data, so the caller's comparison fails and
// shows the reason. Both arguments are references and must live until the task ends.
Awaitable<std::string> echo_task(socket::Socket& s, const std::string& data) {
  std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  // A write may take only part of the data, so the span moves on by the count that was accepted.
  while (!rest.empty()) {
    auto n = co_await s.write(rest);
    if (!n) co_return "write failed: " + n.error().display();
    rest = rest.subspan(*n);
  }
  std::string back;
  std::vector<std::uint8_t> buf(8192);
  while (back.size() < data.size()) {
    auto n = co_await s.read_some(buf);
    if (!n) co_return "read failed: " + n.error().display();
    // Without this check, a stream that ended early would give zero-byte reads for ever and the
    // loop would never finish.
    if (*n == 0) co_return "early end of stream";
    back.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  co_return back;
}

// From weakest to strictest: no certificate check, then chain and validity dates, then the host
// name as well. Test traces print them as 0, 1 and 2.
enum class Level { TrustAny, ChainOnly, Full };

// TrustAny sets both flags, ChainOnly just the host one, and Full neither. The CA is kept as a
// pointer, so it must outlive the returned parameters; null adds no extra root.
TlsConnectParams params(Level level, std::string_view host, const CertificateInput* ca) {
  TlsConnectParams p;
  p.server_host = host;
  p.extra_root_certs = ca;
  p.trust_any_certificate = level == Level::TrustAny;
  p.ignore_host_mismatch = level != Level::Full;
  return p;
}

struct MatrixRow {
  const char* cert;
  Level level;
  const char* host;
  const char* rejection;  // nullptr: accepted; else a text the error shows
};

TEST(TlsClient, VerificationMatrix) {
  const CertificateInput ca = file("ca.pem");
  // The "other" certificate comes from the accepted CA but names another host, so only Full
  // rejects it. "self" and "expired" fail the chain check and are already rejected at ChainOnly.
  // Host names match in any letter case, and the brackets around an IPv6 address are ignored.
  const std::vector<MatrixRow> rows = {
      {"server", Level::TrustAny, "localhost", nullptr},
      {"server", Level::ChainOnly, "localhost", nullptr},
      {"server", Level::Full, "localhost", nullptr},
      {"server", Level::Full, "LOCALHOST", nullptr},
      {"server", Level::Full, "127.0.0.1", nullptr},
      {"server", Level::Full, "::1", nullptr},
      {"server", Level::Full, "[::1]", nullptr},
      {"server", Level::Full, "127.0.0.2", "IP address mismatch"},
      {"server", Level::Full, "db.localhost", "hostname mismatch"},
      {"other", Level::TrustAny, "localhost", nullptr},
      {"other", Level::ChainOnly, "localhost", nullptr},
      {"other", Level::ChainOnly, "127.0.0.1", nullptr},
      {"other", Level::Full, "other.example", nullptr},
      {"other", Level::Full, "localhost", "hostname mismatch"},
      {"other", Level::Full, "127.0.0.1", "IP address mismatch"},
      {"self", Level::TrustAny, "localhost", nullptr},
      {"self", Level::ChainOnly, "localhost", "self-signed certificate"},
      {"self", Level::Full, "localhost", "self-signed certificate"},
      {"expired", Level::TrustAny, "localhost", nullptr},
      {"expired", Level::ChainOnly, "localhost", "certificate has expired"},
      {"expired", Level::Full, "localhost", "certificate has expired"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.cert) + " level " + std::to_string(static_cast<int>(row.level)) + " host " +
                 row.host);
    // Each row gets its own server and client, so no session or trust setting carries over from
    // the row before.
    TlsServer server({.cert = row.cert});
    Client client;
    auto socket = client.handshake(server.port(), params(row.level, row.host, &ca));
    if (row.rejection == nullptr) {
      ASSERT_TRUE(socket.has_value()) << socket.error().display();
      // Sends data as well, since a finished handshake alone does not show that the connection
      // works in both directions.
      EXPECT_EQ(client.echo(*socket, "ping"), "ping");
    } else {
      ASSERT_FALSE(socket.has_value());
      // A rejected certificate counts as an I/O error; the Tls kind is what ConfigurationErrors
      // expects for bad certificate input.
      EXPECT_TRUE(socket.error().is<Error::Io>());
      EXPECT_THAT(socket.error().display(),
                  testing::HasSubstr(std::string("invalid peer certificate: ") + row.rejection));
    }
  }
}

TEST(TlsClient, ChainLevelsNeedTheExtraCaForAPrivateCa) {
  TlsServer server;
  // Both levels must fail: leaving out the host check does not leave out the chain check, and the
  // test CA is not among the built-in roots.
  for (Level level : {Level::ChainOnly, Level::Full}) {
    Client client;
    auto socket = client.handshake(server.port(), params(level, "localhost", nullptr));
    ASSERT_FALSE(socket.has_value());
    EXPECT_THAT(socket.error().display(), testing::HasSubstr("invalid peer certificate: unable to get local issuer"));
  }
}

TEST(TlsClient, ExtraRootFileAddsEveryCertificate) {
  // cas.pem holds another CA first and the server's CA second.
  TlsServer server;
  const CertificateInput cas = file("cas.pem");
  Client client;
  // Succeeds only if reading goes on past the first certificate, since that one did not sign the
  // server's.
  auto socket = client.handshake(server.port(), params(Level::Full, "localhost", &cas));
  ASSERT_TRUE(socket.has_value()) << socket.error().display();

  // A file without any certificate adds no roots and is not an error. Only the configuration is
  // tried, as a handshake would have nothing to trust.
  const CertificateInput empty = file("empty.pem");
  EXPECT_TRUE(client.configure(params(Level::Full, "localhost", &empty)).has_value());
}

TEST(TlsClient, TrustAnyNeverOpensTheExtraRootFile) {
  TlsServer server({.cert = "self"});
  // Reading this file would fail with an I/O error, as the "unreadable extra root" row in
  // ConfigurationErrors shows, so a successful handshake means it was never opened.
  const CertificateInput missing = file("no-such-ca.pem");
  Client client;
  auto socket = client.handshake(server.port(), params(Level::TrustAny, "localhost", &missing));
  ASSERT_TRUE(socket.has_value()) << socket.error().display();
}

TEST(TlsClient, ConfigurationErrors) {
  const CertificateInput missing = file("no-such-file.pem");
  const CertificateInput damaged = file("damaged.pem");
  // The same damage given as text. There is no path to name, so the expected error uses the
  // input's display form.
  const CertificateInput inline_damaged = CertificateInput::contents(TlsCerts::get().text("damaged.pem"));
  const CertificateInput client_pem = file("client.pem");
  const CertificateInput client_key = file("client.key");
  const CertificateInput server_key = file("server.key");
  // Holds no certificate, so it serves as a readable chain file that has nothing to offer.
  const CertificateInput key_only = file("key-only.pem");
  // The client's certificate file used in the place of the key: readable and well formed, but
  // without a key in it.
  const CertificateInput no_key = file("client.pem");
  const CertificateInput empty = file("empty.pem");
  Client client;
  struct Row {
    const char* what;
    TlsConnectParams p;
    Error::Kind kind;
    // Left empty where only the kind of the error is compared.
    std::string display;
  };
  // Works on its own copy, so `base` stays as it is for the other rows. The pointers refer to the
  // inputs above, which live until the end of the test.
  auto with = [](TlsConnectParams p, const CertificateInput* chain, const CertificateInput* key) {
    p.client_cert_chain = chain;
    p.client_private_key = key;
    return p;
  };
  const TlsConnectParams base = params(Level::Full, "localhost", nullptr);
  const std::string tls = "error occurred while attempting to establish a TLS connection: ";
  const std::string config = "error with configuration: ";
  // Each row breaks one thing and leaves the rest valid, so the error can be pinned to it. The
  // last row uses TrustAny: a server name is required even when nothing will be checked against
  // it.
  const std::vector<Row> rows = {
      // Checked before any file is read: both inputs here do not exist.
      {"key without chain", with(base, nullptr, &missing), Error::Kind::Configuration,
       config + "user auth key and certs must be given together"},
      {"chain without key", with(base, &missing, nullptr), Error::Kind::Configuration,
       config + "user auth key and certs must be given together"},
      {"unreadable chain", with(base, &missing, &client_key), Error::Kind::Io,
       "error communicating with database: No such file or directory (os error 2)"},
      {"unreadable key", with(base, &client_pem, &missing), Error::Kind::Io,
       "error communicating with database: No such file or directory (os error 2)"},
      {"unreadable extra root", params(Level::ChainOnly, "localhost", &missing), Error::Kind::Io,
       "error communicating with database: No such file or directory (os error 2)"},
      {"damaged extra root", params(Level::ChainOnly, "localhost", &damaged), Error::Kind::Tls,
       tls + "Invalid certificate file: " + TlsCerts::get().path("damaged.pem").string()},
      {"damaged inline extra root", params(Level::Full, "localhost", &inline_damaged), Error::Kind::Tls,
       tls + "Invalid certificate " + inline_damaged.display()},
      {"no key in key file", with(base, &client_pem, &no_key), Error::Kind::Configuration,
       config + "no keys found pem file"},
      {"empty key file", with(base, &client_pem, &empty), Error::Kind::Configuration,
       config + "no keys found pem file"},
      {"key that does not fit", with(base, &client_pem, &server_key), Error::Kind::Tls, ""},
      {"chain without certificate", with(base, &key_only, &client_key), Error::Kind::Tls,
       tls + "the client certificate chain holds no certificate"},
      {"damaged client chain", with(base, &damaged, &client_key), Error::Kind::Tls, ""},
      {"invalid server name", params(Level::Full, "not a host!", nullptr), Error::Kind::Tls,
       tls + "invalid server name \"not a host!\""},
      {"empty server name", params(Level::TrustAny, "", nullptr), Error::Kind::Tls,
       tls + "invalid server name \"\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto r = client.configure(row.p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), row.kind) << r.error().display();
    if (!row.display.empty()) {
      EXPECT_EQ(r.error().display(), row.display);
    }
  }
}

TEST(TlsClient, InlineKeyMaterialNeverAppearsInErrors) {
  const std::string key = TlsCerts::get().text("client.key");
  std::string broken = key;
  // The first newline ends the header line, so this changes a character inside the first line of
  // encoded data. The text still looks like a key but cannot be decoded, since '*' is not a base64
  // character.
  broken[broken.find('\n') + 5] = '*';
  const CertificateInput chain = file("client.pem");
  const CertificateInput inline_key = CertificateInput::contents(broken);
  TlsConnectParams p = params(Level::Full, "localhost", nullptr);
  p.client_cert_chain = &chain;
  p.client_private_key = &inline_key;
  Client client;
  auto r = client.configure(p);
  ASSERT_FALSE(r.has_value());
  // A key that cannot be decoded is a configuration error, the same kind as a file with no key at
  // all.
  EXPECT_TRUE(r.error().is<Error::Configuration>());
  const std::string body = key.substr(key.find('\n') + 1, 40);
  for (const std::string& shown : {r.error().display(), r.error().debug()}) {
    EXPECT_EQ(shown.find(body), std::string::npos) << shown;
    EXPECT_EQ(shown.find("BEGIN"), std::string::npos) << shown;
  }
}

TEST(TlsClient, PemReaders) {
  auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const auto& certs = TlsCerts::get();
  auto two = tls_client::certs_from_pem(bytes(certs.text("cas.pem") + certs.text("client.key")));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->size(), 2u);
  auto none = tls_client::certs_from_pem(bytes("just text"));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto damaged = tls_client::certs_from_pem(bytes(certs.text("damaged.pem")));
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(damaged.error().is<Error::Tls>());

  // The first key of the text, after any certificate.
  auto key = tls_client::private_key_from_pem(bytes(certs.text("client.pem") + certs.text("client.key")));
  ASSERT_TRUE(key.has_value()) << key.error().display();
  auto missing = tls_client::private_key_from_pem(bytes(certs.text("client.pem")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "error with configuration: no keys found pem file");

  // An empty text is a text without sections (OpenSSL refuses a buffer over no bytes).
  auto no_certs = tls_client::certs_from_pem({});
  ASSERT_TRUE(no_certs.has_value()) << no_certs.error().display();
  EXPECT_TRUE(no_certs->empty());
  auto no_key = tls_client::private_key_from_pem({});
  ASSERT_FALSE(no_key.has_value());
  EXPECT_EQ(no_key.error().display(), "error with configuration: no keys found pem file");
}

TEST(TlsClient, AnEmptyExtraRootFileAddsNothing) {
  TempDir dir;
  const auto path = dir.path() / "empty-ca.pem";
  std::ofstream(path).flush();
  const CertificateInput cas = CertificateInput::file(path);
  Client client;
  EXPECT_TRUE(client.configure(params(Level::Full, "localhost", &cas)).has_value());
}

TEST(TlsClient, ServerNames) {
  struct Row {
    const char* host;
    // The expected text and whether it is an IP address; empty when the host must be refused.
    std::optional<std::pair<const char*, bool>> name;
  };
  // Brackets are removed from an IPv6 address but make an IPv4 address invalid. Underscores and a
  // final dot are accepted, while an empty label, a leading hyphen, a space or a port is not.
  // "1.2.3" is too short for an address and is not taken as a name either.
  const std::vector<Row> rows = {
      {"localhost", {{"localhost", false}}},
      {"db-1.example.com", {{"db-1.example.com", false}}},
      {"_srv.example.", {{"_srv.example.", false}}},
      {"127.0.0.1", {{"127.0.0.1", true}}},
      {"::1", {{"::1", true}}},
      {"[fe80::1]", {{"fe80::1", true}}},
      {"[127.0.0.1]", std::nullopt},
      {"1.2.3", std::nullopt},
      {"-db.example", std::nullopt},
      {"db..example", std::nullopt},
      {"db example", std::nullopt},
      {"", std::nullopt},
      {"a.b:3306", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    auto n = tls_client::server_name(row.host);
    // Has to stop the test on a mismatch, because the lines below read the expected name without
    // checking it.
    ASSERT_EQ(n.has_value(), row.name.has_value());
    if (n) {
      EXPECT_EQ(n->text, row.name->first);
      EXPECT_EQ(n->is_ip, row.name->second);
    }
  }
  // A DNS label holds at most 63 characters, so 64 is one too many.
  EXPECT_FALSE(tls_client::server_name(std::string(64, 'a') + ".example").has_value());
}

TEST(TlsClient, SniOnlyForDnsNames) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    TlsServer server;
    Client client;
    // TrustAny needs no CA and accepts both hosts, so the only difference between the two rounds
    // is the kind of name.
    auto socket = client.handshake(server.port(), params(Level::TrustAny, host, nullptr));
    ASSERT_TRUE(socket.has_value()) << socket.error().display();
    // A completed echo shows that the server has finished its handshake, so what it recorded about
    // SNI is settled before it is read.
    EXPECT_EQ(client.echo(*socket, "x"), "x");
    EXPECT_EQ(server.saw_sni(), std::string(host) == "localhost") << host;
    if (server.saw_sni()) {
      EXPECT_EQ(server.last_sni(), "localhost");
    }
  }
}

TEST(TlsClient, EchoLargerThanOneRecord) {
  TlsServer server;
  const CertificateInput ca = file("ca.pem");
  Client client;
  auto socket = client.handshake(server.port(), params(Level::Full, "localhost", &ca));
  ASSERT_TRUE(socket.has_value()) << socket.error().display();
  // A TLS record carries at most 16 KiB of data, so 300 KiB needs at least 19 records in each
  // direction.
  std::string data(300 * 1024, '\0');
  // i * 7 alone repeats every 256 bytes. Adding i / 4096 shifts the pattern in each 4 KiB block,
  // so a lost or swapped block is noticed: byte 0 is 0, while byte 4096 is 28672 + 1, which is 1
  // after the cast.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 300 KiB.
  EXPECT_TRUE(client.echo(*socket, data) == data);
  // TLS 1.3 unless the server refuses it; never below 1.2.
  EXPECT_GE(SSL_version(socket->native_handle()), TLS1_2_VERSION);
}

TEST(TlsClient, PeerCloseIsEndOfStreamTruncationIsAnError) {
  {
    // The server ends the TLS session properly here, which the client must see as a read of zero
    // bytes.
    TlsServer server({.mode = TlsServer::Mode::CloseAfterHandshake});
    Client client;
    auto socket = client.handshake(server.port(), params(Level::TrustAny, "localhost", nullptr));
    ASSERT_TRUE(socket.has_value()) << socket.error().display();
    auto n = client.read_once(*socket);
    ASSERT_TRUE(n.has_value()) << n.error().display();
    EXPECT_EQ(*n, 0u);
  }
  {
    // Here the connection goes away without a close notification. The end of the TCP stream alone
    // does not say that the peer had finished, so it must not look like the ordinary end above.
    TlsServer server({.mode = TlsServer::Mode::DropAfterHandshake});
    Client client;
    auto socket = client.handshake(server.port(), params(Level::TrustAny, "localhost", nullptr));
    ASSERT_TRUE(socket.has_value()) << socket.error().display();
    auto n = client.read_once(*socket);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().code(), vorn_core::io::error::ErrorKind::UnexpectedEof);
    EXPECT_EQ(n.error().display(), "peer closed connection without sending TLS close_notify");
  }
}

TEST(TlsClient, ShutdownSendsOneCloseNotify) {
  TlsServer server;
  Client client;
  auto socket = client.handshake(server.port(), params(Level::TrustAny, "localhost", nullptr));
  ASSERT_TRUE(socket.has_value()) << socket.error().display();
  EXPECT_EQ(client.echo(*socket, "before"), "before");
  auto first = client.run(socket->shutdown());
  ASSERT_TRUE(first.has_value()) << first.error().display();
  // The second shutdown must succeed without sending anything more; the server's count at the end
  // of the test checks that.
  auto second = client.run(socket->shutdown());
  ASSERT_TRUE(second.has_value()) << second.error().display();
  // Reading stays possible: the server answers with its own notification.
  auto n = client.read_once(*socket);
  ASSERT_TRUE(n.has_value()) << n.error().display();
  EXPECT_EQ(*n, 0u);
  // The server's answer has been read by now, so it has handled the client's notification and its
  // count can be relied on.
  EXPECT_EQ(server.close_notifies_received(), 1);
}

TEST(TlsClient, ServerRequiringAClientCertificate) {
  TlsServer server({.require_client_cert = true});
  const CertificateInput ca = file("ca.pem");
  {
    // Given inline, as a caller of the library may.
    const CertificateInput chain = CertificateInput::contents(TlsCerts::get().text("client.pem"));
    const CertificateInput key = CertificateInput::contents(TlsCerts::get().text("client.key"));
    // The parameters only point to the CA, chain and key, which is why all three are declared
    // before them and kept until the handshake is over.
    TlsConnectParams p = params(Level::Full, "localhost", &ca);
    p.client_cert_chain = &chain;
    p.client_private_key = &key;
    Client client;
    auto socket = client.handshake(server.port(), p);
    ASSERT_TRUE(socket.has_value()) << socket.error().display();
    EXPECT_EQ(client.echo(*socket, "with a certificate"), "with a certificate");
  }
  {
    // Without one the server refuses: during the handshake (TLS 1.2) or with
    // the first record after it (TLS 1.3).
    Client client;
    auto socket = client.handshake(server.port(), params(Level::Full, "localhost", &ca));
    // In TLS 1.3 the client finishes its side before the server has judged its certificate, so the
    // handshake may succeed and the refusal arrives as an alert on the first read. Either outcome
    // is accepted.
    if (socket.has_value()) {
      auto n = client.read_once(*socket);
      ASSERT_FALSE(n.has_value());
      EXPECT_THAT(n.error().display(), testing::HasSubstr("certificate required"));
    } else {
      EXPECT_TRUE(socket.error().is<Error::Io>());
    }
  }
}

}  // namespace

namespace {

TEST(TlsClient, BuiltInRootsAreTheSystemStore) {
  // SSL_CERT_DIR names the system's certificate directory; pointing it at
  // one holding the test CA makes the private CA a built-in root.
  vorn_support::testing::ScopedEnv dir("SSL_CERT_DIR", TlsCerts::get().path("hashed").string());
  TlsServer server;
  Client client;
  // No extra CA is passed, so only the built-in roots can vouch for the server.
  // ChainLevelsNeedTheExtraCaForAPrivateCa makes the same call without the variable and is
  // refused.
  auto socket = client.handshake(server.port(), params(Level::Full, "localhost", nullptr));
  ASSERT_TRUE(socket.has_value()) << socket.error().display();
  EXPECT_EQ(client.echo(*socket, "trusted"), "trusted");
}

}  // namespace

namespace {

TEST(TlsClient, BuiltInStoreTrustsTheSystemBundle) {
  // Asks OpenSSL for both the variable's name and the default path, so the test follows the
  // library's own setting on each system; the variable wins if it is set.
  const char* env = std::getenv(X509_get_default_cert_file_env());
  const std::string bundle = env ? env : X509_get_default_cert_file();
  auto pem = CertificateInput::file(bundle).data_blocking();
  // A machine without a bundle has nothing to compare, so the test is skipped there and does not
  // fail.
  if (!pem) GTEST_SKIP() << "no system bundle at " << bundle;
  auto roots = tls_client::certs_from_pem(std::move(*pem));
  ASSERT_TRUE(roots.has_value());
  if (roots->empty()) GTEST_SKIP() << "empty system bundle";
  auto store = tls_client::certs_from_builtin_roots();
  ASSERT_NE(store, nullptr);
  // The reference store: OpenSSL loads the same bundle by itself, without going through the
  // client's code.
  tls_client::X509StorePtr standard(X509_STORE_new());
  ASSERT_EQ(X509_STORE_load_file(standard.get(), bundle.c_str()), 1);
  // True if the certificate verifies against the store on its own. No intermediates are supplied,
  // so the store has to trust it directly.
  auto verifies = [](X509_STORE* s, X509* cert) {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, s, cert, nullptr);
    // A system bundle may hold roots that have expired; ignoring the dates keeps the result
    // independent of the day the test runs.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), X509_V_FLAG_NO_CHECK_TIME);
    const bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    return ok;
  };
  // Each root of the bundle is trusted as a chain of its own exactly when a
  // store loaded from the bundle the usual way trusts it (a root that shares
  // its subject with another may be shadowed in both).
  int trusted = 0;
  for (const auto& root : *roots) {
    // Only used to label a failure; a longer subject is cut to fit.
    char name[256];
    X509_NAME_oneline(X509_get_subject_name(root.get()), name, sizeof name);
    const bool ok = verifies(store.get(), root.get());
    EXPECT_EQ(ok, verifies(standard.get(), root.get())) << name;
    trusted += ok;
  }
  // Two stores that trust nothing would agree on every root above. With 100 roots, at least 51
  // must verify.
  EXPECT_GT(trusted, static_cast<int>(roots->size()) / 2);
}

}  // namespace

namespace {

// The continuation after the upgrade: echoes a text through the TLS socket.
struct EchoAfterUpgrade {
  using Output = std::string;
  std::string text;
  // Takes the socket by value, so this coroutine owns it while echo_task works on references to it
  // and to `text`.
  Awaitable<std::string> with_socket(Socket tls) {
    auto echo = echo_task(tls, text);
    co_return co_await std::move(echo);
  }
};

// The continuation of the TCP connect: upgrades, then hands on.
struct Upgrade {
  using Output = Result<std::string>;
  // Holds a pointer to the test's CA, which stays alive because the test blocks until the whole
  // chain has ended.
  TlsConnectParams params;
  std::string text;
  Awaitable<Result<std::string>> with_socket(socket::StreamSocket plain) {
    // The inner continuation yields a plain string; the handshake wraps it in a Result so that its
    // own failure has a place to go.
    auto upgrade = vorn_core::net::tls::handshake(std::move(plain), params, EchoAfterUpgrade{text});
    co_return co_await std::move(upgrade);
  }
};

TEST(TlsSocket, UpgradeThroughContinuations) {
  TlsServer server;
  const CertificateInput ca = file("ca.pem");
  Client client;
  auto out = client.run(
      socket::connect_tcp("127.0.0.1", server.port(), Upgrade{params(Level::Full, "localhost", &ca), "upgraded"}));
  // Two results are nested: the outer is the TCP connect, the inner the TLS upgrade. That is why
  // the text is reached with two dereferences.
  ASSERT_TRUE(out.has_value()) << out.error().display();
  ASSERT_TRUE(out->has_value()) << (*out).error().display();
  EXPECT_EQ(**out, "upgraded");

  // A failed handshake is the upgrade's error; the continuation never runs.
  auto rejected = client.run(
      socket::connect_tcp("127.0.0.1", server.port(), Upgrade{params(Level::Full, "other.example", &ca), "x"}));
  // The TCP connect itself worked, so the outer result holds a value and the rejection sits inside
  // it.
  ASSERT_TRUE(rejected.has_value());
  ASSERT_FALSE(rejected->has_value());
  EXPECT_THAT((*rejected).error().display(), testing::HasSubstr("invalid peer certificate: hostname mismatch"));
}

TEST(TlsSocket, BoxedLikeAnyOtherSocket) {
  TlsServer server;
  Client client;
  auto tls = client.handshake(server.port(), params(Level::TrustAny, "localhost", nullptr));
  ASSERT_TRUE(tls.has_value()) << tls.error().display();
  // The box takes over the TLS socket, and from here on it is used only through the common socket
  // interface.
  socket::BoxedSocket boxed(std::move(*tls));
  EXPECT_EQ(client.echo(boxed, "boxed"), "boxed");
  // A growable buffer with room reserved gets the bytes after what it holds.
  std::vector<std::uint8_t> buf = {'>'};
  // One byte is in use and at least 15 are free, so the three echoed bytes fit without the buffer
  // having to grow.
  buf.reserve(16);
  // The length of 3 leaves out the literal's closing zero byte.
  auto sent = client.run(boxed.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("abc"), 3)));
  ASSERT_TRUE(sent.has_value());
  std::size_t got = 0;
  // The echo may arrive in pieces, so the counts are added up; a read of zero stops the test, as
  // the loop would otherwise never end.
  while (got < 3) {
    auto n = client.run(boxed.read(buf));
    ASSERT_TRUE(n.has_value()) << n.error().display();
    ASSERT_GT(*n, 0u);
    got += *n;
  }
  EXPECT_EQ(std::string(buf.begin(), buf.end()), ">abc");
}

// A socket whose shutdown always fails, over a real stream.
class FailingShutdown final : public socket::Socket {
 public:
  explicit FailingShutdown(socket::StreamSocket inner) : inner_(std::move(inner)) {}
  FailingShutdown(FailingShutdown&&) = default;
  Awaitable<socket::IoResult<std::size_t>> read_some(std::span<std::uint8_t> into) override {
    // Passes the call on unchanged, so reads behave as on the plain stream and only shutdown
    // differs.
    return inner_.read_some(into);
  }
  Awaitable<socket::IoResult<std::size_t>> write_some(std::span<const std::uint8_t> bytes) override {
    return inner_.write_some(bytes);
  }
  Awaitable<socket::IoResult<void>> shutdown() override {
    // Counted before failing, so the test can see how often the TLS layer reached this socket.
    ++shutdowns;
    co_return std::unexpected(vorn_core::error::IoError(std::make_error_code(std::errc::not_connected)));
  }
  int shutdowns = 0;

 private:
  socket::StreamSocket inner_;
};

TEST(TlsSocket, OverAnyCoreSocket) {
  // A socket type other than the plain stream goes through the adapter.
  TlsServer server;
  const CertificateInput ca = file("ca.pem");
  Client client;
  // The return type shows the layers: TLS on top, the StdSocket adapter below it, and the socket
  // type under test at the bottom.
  auto tls = client.run([&]() -> Awaitable<Result<tls_client::TlsSocket<vorn_core::net::tls::util::StdSocket<FailingShutdown>>>> {
    auto open = socket::open_tcp("127.0.0.1", server.port());
    CO_TRY_LET(plain, co_await std::move(open));
    const TlsConnectParams p = params(Level::Full, "localhost", &ca);  // borrowed until the handshake ends
    auto upgrade = tls_client::handshake(FailingShutdown(std::move(plain)), p);
    co_return co_await std::move(upgrade);
  }());
  ASSERT_TRUE(tls.has_value()) << tls.error().display();
  // 200 KiB again spans many TLS records, so the adapter is called repeatedly in both directions.
  std::string big(200 * 1024, 'z');
  EXPECT_TRUE(client.echo(*tls, big) == big);

  // The close notification goes out once; the plain socket's failing
  // shutdown does not fail the TLS shutdown.
  for (int i = 0; i < 2; ++i) {
    auto done = client.run(tls->shutdown());
    EXPECT_TRUE(done.has_value()) << done.error().display();
  }
  // next_layer is the adapter, and socket() the object inside it. Both shutdowns got this far, so
  // only the close notification is limited to one, not the call to the socket below.
  EXPECT_EQ(tls->next_layer().socket().shutdowns, 2);
  // The failed shutdown below left the connection open, so the server's own close notification can
  // still be read.
  auto n = client.read_once(*tls);
  ASSERT_TRUE(n.has_value()) << n.error().display();
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(server.close_notifies_received(), 1);

  // A rejected certificate over the adapter is the same I/O error.
  auto rejected = client.run([&]() -> Awaitable<Result<tls_client::TlsSocket<vorn_core::net::tls::util::StdSocket<socket::BoxedSocket>>>> {
    auto open = socket::open_tcp("127.0.0.1", server.port());
    CO_TRY_LET(plain, co_await std::move(open));
    const TlsConnectParams p = params(Level::Full, "db.example", &ca);  // borrowed until the handshake ends
    // The box hides the concrete stream type, so this goes through the adapter too, with a
    // different socket inside.
    auto upgrade = tls_client::handshake(socket::BoxedSocket(std::move(plain)), p);
    co_return co_await std::move(upgrade);
  }());
  ASSERT_FALSE(rejected.has_value());
  EXPECT_THAT(rejected.error().display(), testing::HasSubstr("invalid peer certificate: hostname mismatch"));
}

TEST(TlsSocket, TruncationOverTheAdapterIsAnError) {
  // The server drops the connection without a close notification, as in the test over the plain
  // stream.
  TlsServer server({.mode = TlsServer::Mode::DropAfterHandshake});
  Client client;
  auto tls = client.run([&]() -> Awaitable<Result<tls_client::TlsSocket<vorn_core::net::tls::util::StdSocket<socket::BoxedSocket>>>> {
    auto open = socket::open_tcp("127.0.0.1", server.port());
    CO_TRY_LET(plain, co_await std::move(open));
    const TlsConnectParams p = params(Level::TrustAny, "localhost", nullptr);  // borrowed until the handshake ends
    auto upgrade = tls_client::handshake(socket::BoxedSocket(std::move(plain)), p);
    co_return co_await std::move(upgrade);
  }());
  ASSERT_TRUE(tls.has_value()) << tls.error().display();
  auto n = client.read_once(*tls);
  ASSERT_FALSE(n.has_value());
  // The adapter must hand the abrupt end up to the TLS layer in a form it recognises; a read of
  // zero here would pass lost data off as a finished stream.
  EXPECT_EQ(n.error().code(), vorn_core::io::error::ErrorKind::UnexpectedEof);
}

}  // namespace
