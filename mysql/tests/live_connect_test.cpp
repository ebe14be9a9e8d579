// Opening connections to the MariaDB server of scripts/with-mariadb.sh
// (scripts/test.sh runs every test next to one); skipped when no server is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/src/rt/mod.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/src/protocol/text/query.hpp"
#include "mysql/tests/support/live_server.hpp"

namespace {

using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
using vorn_mysql::connection::MySqlConnection;
using vorn_mysql::options::MySqlConnectOptions;
using vorn_mysql::options::MySqlSslMode;

using vorn_test::live_server::setting;


// Fixture for the tests that open connections: setting() supplies the server's address and
// accounts, tcp() and uds() turn them into options, connect() drives establish to its end on rt_,
// and expect_usable() proves the result with one round trip. Tests copy the options and change
// only the part under test. SetUp skips the test when no port is set, so the bodies can parse the
// port without checking for an empty string.
class LiveConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (setting("VORN_TEST_MYSQL_PORT").empty()) GTEST_SKIP() << "no test server (run through scripts/test.sh)";
  }

  static MySqlConnectOptions tcp(std::string host = setting("VORN_TEST_MYSQL_HOST")) {
    MySqlConnectOptions o;
    o.host(host)
        .port(static_cast<std::uint16_t>(std::stoi(setting("VORN_TEST_MYSQL_PORT"))))
        .username(setting("VORN_TEST_MYSQL_USER"))
        .password(setting("VORN_TEST_MYSQL_PASSWORD"))
        .database(setting("VORN_TEST_MYSQL_DATABASE"));
    return o;
  }
  // Keeps the host and port that tcp() set and adds the socket path, so an expected host name is
  // still present for certificate checks.
  static MySqlConnectOptions uds() {
    MySqlConnectOptions o = tcp();
    o.socket(setting("VORN_TEST_MYSQL_SOCKET"));
    return o;
  }

  Result<MySqlConnection> connect(const MySqlConnectOptions& o) { return rt_.block_on(MySqlConnection::establish(o)); }

  // The server answers a statement on the connection.
  void expect_usable(MySqlConnection& c) {
    // DO returns no rows, so its whole reply is one OK packet, whose first byte is 0x00. Reading
    // that packet leaves nothing behind, and the check can be repeated on the same connection.
    auto r = rt_.block_on(statement(c, "DO 1"));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->byte_at(0), 0x00);
  }

  // Reduces a connect result to one number for EXPECT_EQ: 0 when it connected, 1 for an error that
  // is not from a database, 2 for a database error of another type, otherwise the server's code.
  // Server codes start at 1000, so the small values cannot be mistaken for one.
  static std::uint16_t server_error(const Result<MySqlConnection>& r) {
    if (r) return 0;
    const auto* db = r.error().get_if<Error::Database>();
    if (!db) return 1;
    const auto* e = dynamic_cast<const vorn_mysql::error::MySqlDatabaseError*>(db->error.get());
    return e ? e->number() : 2;
  }

 private:
  // Takes sql by value so the coroutine frame owns the text while it is suspended; c is only
  // borrowed and must outlive the await. A failed send returns before the read, which would
  // otherwise wait for a reply to nothing.
  static Awaitable<Result<vorn_mysql::connection::stream::Packet>> statement(MySqlConnection& c, std::string sql) {
    auto send = c.stream().send_packet(vorn_mysql::protocol::text::query::Query{sql});
    CO_TRY_VOID(co_await std::move(send));
    auto read = c.stream().recv_packet();
    co_return co_await std::move(read);
  }

 protected:
  Runtime rt_;  // declared before every connection a test opens, so it outlives them
};

TEST_F(LiveConnect, NativePasswordOverTcpAndTheUnixSocket) {
  for (const auto& o : {tcp(), uds()}) {
    auto c = connect(o);
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_GE(c->stream().server_version.major, 5);
    expect_usable(*c);
  }
}

TEST_F(LiveConnect, AUserWithoutPassword) {
  // Built from scratch because tcp() sets a password, and this account must log in with none set.
  MySqlConnectOptions o;
  o.host(setting("VORN_TEST_MYSQL_HOST"))
      .port(static_cast<std::uint16_t>(std::stoi(setting("VORN_TEST_MYSQL_PORT"))))
      .username(setting("VORN_TEST_MYSQL_NOPASS_USER"))
      .database(setting("VORN_TEST_MYSQL_DATABASE"));
  auto c = connect(o);
  ASSERT_TRUE(c) << c.error().display();
  expect_usable(*c);
}

TEST_F(LiveConnect, EveryTlsMode) {
  for (MySqlSslMode mode : {MySqlSslMode::Disabled, MySqlSslMode::Preferred, MySqlSslMode::Required,
                            MySqlSslMode::VerifyCa, MySqlSslMode::VerifyIdentity}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // VerifyIdentity compares the certificate with the host name, so all modes connect by name and
    // not by the configured address.
    MySqlConnectOptions o = tcp("localhost");
    o.ssl_mode(mode).ssl_ca(setting("VORN_TEST_MYSQL_SSL_CA"));
    auto c = connect(o);
    ASSERT_TRUE(c) << c.error().display();
    // Preferred is expected to end up encrypted too, so the test server has to offer TLS.
    EXPECT_EQ(c->stream().is_tls, mode != MySqlSslMode::Disabled);
    expect_usable(*c);
  }
}

TEST_F(LiveConnect, OverTheUnixSocketTheCertificateIsCheckedAgainstTheHost) {
  MySqlConnectOptions o = uds();
  // The .invalid domain is reserved and never resolves, so a successful connection must have gone
  // through the socket. The name then serves only as the one to check: VerifyCa ignores it,
  // VerifyIdentity rejects it.
  o.host("db.invalid").ssl_ca(setting("VORN_TEST_MYSQL_SSL_CA"));
  o.ssl_mode(MySqlSslMode::VerifyCa);
  auto ca = connect(o);
  ASSERT_TRUE(ca) << ca.error().display();
  EXPECT_TRUE(ca->stream().is_tls);
  o.ssl_mode(MySqlSslMode::VerifyIdentity);
  auto identity = connect(o);
  ASSERT_FALSE(identity);
  EXPECT_NE(identity.error().display().find("hostname mismatch"), std::string::npos) << identity.error().display();
}

TEST_F(LiveConnect, AClientCertificate) {
  MySqlConnectOptions o = tcp("localhost");
  o.ssl_mode(MySqlSslMode::VerifyIdentity)
      .ssl_ca(setting("VORN_TEST_MYSQL_SSL_CA"))
      .ssl_client_cert(setting("VORN_TEST_MYSQL_SSL_CERT"))
      .ssl_client_key(setting("VORN_TEST_MYSQL_SSL_KEY"));
  auto c = connect(o);
  ASSERT_TRUE(c) << c.error().display();
  expect_usable(*c);
}

TEST_F(LiveConnect, RefusalsAreServerErrorsAndOtherConnectionsGoOn) {
  // Stays open on the same runtime while two other logins fail, and is used only afterwards.
  auto kept = connect(tcp());
  ASSERT_TRUE(kept) << kept.error().display();

  MySqlConnectOptions wrong = tcp();
  wrong.password("not the password");
  // 1045 is access denied and 1049 is unknown database; the second login has valid credentials and
  // fails only on the schema.
  EXPECT_EQ(server_error(connect(wrong)), 1045);
  MySqlConnectOptions unknown = tcp();
  unknown.database("vorn_no_such_database");
  EXPECT_EQ(server_error(connect(unknown)), 1049);

  expect_usable(*kept);
}

}  // namespace
