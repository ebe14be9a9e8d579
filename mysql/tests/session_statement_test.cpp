// Opening a connection with its session statement: the statement's text for
// the options, and connect against the scripted peer (from a URL, as the
// query macros open it; a refused statement closes the connection).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/src/connection.hpp"
#include "core/src/rt/mod.hpp"
#include "mysql/src/collation.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/options/connect.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/tests/support/command_replies.hpp"
#include "mysql/tests/support/mysql_peer.hpp"

namespace {

using namespace vorn_test::mysql_peer;
using vorn_core::error::Error;
using vorn_core::rt::Runtime;
using vorn_mysql::collation::CharSet;
using vorn_mysql::collation::Collation;
using vorn_mysql::connection::MySqlConnection;
using vorn_mysql::options::MySqlConnectOptions;
using vorn_mysql::options::connect::session_statement;

// Pins down the SET statement that opens a session, first as text and then on the wire. The text
// tests call session_statement directly, with no connection. The connect tests start a MySqlPeer,
// whose script compares the received bytes on its own thread while the test thread blocks in the
// runtime. finish() then joins that thread and reports a script that ended in an exception. Both
// halves build their expected text around the sql_mode item below.
constexpr std::string_view MODES = "sql_mode=(SELECT CONCAT(@@sql_mode, ',PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION'))";

TEST(SessionStatement, ItemsForTheOptions) {
  struct Case {
    std::string name;
    // nullopt leaves the time_zone item out of the statement, while an empty string is still sent,
    // as time_zone=''.
    std::optional<std::string> timezone;
    CharSet charset;
    Collation collation;
    // Items keep a fixed order: sql_mode, time_zone, NAMES. Quotes and backslashes in the zone are
    // each doubled, so the two characters \' become the four \\'' between the enclosing quotes.
    std::string expected;
  };
  const std::string modes(MODES);
  for (const Case& c : {
           Case{"the defaults", "+00:00", CharSet::utf8mb4, Collation::utf8mb4_unicode_ci,
                "SET " + modes + ",time_zone='+00:00',NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;"},
           Case{"no time zone", std::nullopt, CharSet::utf8mb4, Collation::utf8mb4_unicode_ci,
                "SET " + modes + ",NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;"},
           Case{"an empty time zone", "", CharSet::latin1, Collation::latin1_swedish_ci,
                "SET " + modes + ",time_zone='',NAMES latin1 COLLATE latin1_swedish_ci;"},
           Case{"quotes and backslashes doubled", "x'; DROP TABLE t; --\\", CharSet::utf8mb4,
                Collation::utf8mb4_bin,
                "SET " + modes + ",time_zone='x''; DROP TABLE t; --\\\\',NAMES utf8mb4 COLLATE utf8mb4_bin;"},
           Case{"a backslash before a quote", "\\'", CharSet::utf8mb4, Collation::utf8mb4_bin,
                "SET " + modes + ",time_zone='\\\\''',NAMES utf8mb4 COLLATE utf8mb4_bin;"},
           Case{"non-ASCII in a character set where that is safe", "Europe/Zürich", CharSet::utf8mb4,
                Collation::utf8mb4_bin, "SET " + modes + ",time_zone='Europe/Zürich',NAMES utf8mb4 COLLATE utf8mb4_bin;"},
           Case{"ASCII in a character set with backslash trail bytes", "Asia/Shanghai", CharSet::gbk,
                Collation::gbk_chinese_ci,
                "SET " + modes + ",time_zone='Asia/Shanghai',NAMES gbk COLLATE gbk_chinese_ci;"},
       }) {
    SCOPED_TRACE(c.name);
    MySqlConnectOptions o;
    o.timezone(c.timezone);
    auto statement = session_statement(o, c.charset, c.collation);
    ASSERT_TRUE(statement) << statement.error().display();
    // The result wraps an optional: the check above rules out an error, this one an absent
    // statement. Only after both is the double dereference valid.
    ASSERT_TRUE(*statement);
    EXPECT_EQ(**statement, c.expected);
  }
}

// In gbk (and big5, cp932, gb18030, sjis) 0xBF 0x5C is one character, so the
// server would read the doubled backslash's second half as an escape of the
// closing quote, and the rest of the value as SQL.
TEST(SessionStatement, ATimeZoneThatCouldEndTheLiteralEarlyIsRefused) {
  for (const CharSet charset : {CharSet::big5, CharSet::cp932, CharSet::gb18030, CharSet::gbk, CharSet::sjis}) {
    SCOPED_TRACE(vorn_mysql::collation::as_str(charset));
    MySqlConnectOptions o;
    // Traced in gbk, doubling would give BF 5C 5C 27 27: BF 5C is one character, 5C 27 an escaped
    // quote, and the last 27 closes the literal, leaving OR 1 outside it.
    o.timezone("\xbf\\' OR 1; --");
    auto statement = session_statement(o, charset, vorn_mysql::collation::default_collation(charset));
    ASSERT_FALSE(statement);
    EXPECT_TRUE(statement.error().is<Error::Configuration>());
    EXPECT_NE(statement.error().display().find("cannot carry safely"), std::string::npos) << statement.error().display();
  }
}

// ---- connect against the peer

// The URL names a collation, which the statement names after COLLATE (the
// character set's default collation is checked live).
TEST(Connect, FromAUrlSendsTheSessionStatementThenDescribes) {
  MySqlPeer peer([&](PeerConn& c) {
    serve_login(c, caps::MYSQL8);
    auto set = c.recv();
    // Login used ids 0 to 2; a command starts a new sequence at 0, and its reply carries 1.
    EXPECT_EQ(set.sequence_id, 0);
    // 0x03 is COM_QUERY. The hex escape ends at S only because S is no hex digit: "\x03DO" would
    // be read as 0x3D and then O.
    EXPECT_EQ(set.payload,
              bytes_of(fmt::format("\x03SET {},time_zone='+00:00',NAMES utf8mb4 COLLATE utf8mb4_bin;", MODES)));
    c.send(1, ok_packet(0, 0));
    auto prepare = c.recv();
    EXPECT_EQ(prepare.payload, bytes_of("\x16SELECT 1"));
    // MYSQL8 includes DEPRECATE_EOF, so the reply is just two packets, ids 1 and 2. Flag bit
    // 0x0001 is NOT NULL, hence nullable(0) is false below.
    send_prepare_reply(c, 1, {}, {{.alias = "1", .type = 0x08, .flags = 0x0081}}, caps::MYSQL8);
    // COM_STMT_CLOSE with statement id 1 in little-endian order. The protocol gives it no reply,
    // so the script ends here.
    EXPECT_EQ(c.recv().payload, (ByteVec{0x19, 1, 0, 0, 0}));
  });
  Runtime rt;
  const std::string url = fmt::format("mysql://vorn:pw@127.0.0.1:{}/?sslmode=disabled&collation=utf8mb4_bin", peer.port());
  auto conn = rt.block_on(vorn_core::connection::connect<MySqlConnection>(url));
  ASSERT_TRUE(conn) << conn.error().display();
  auto d = rt.block_on(conn->describe("SELECT 1"));
  ASSERT_TRUE(d) << d.error().display();
  ASSERT_EQ(d->columns().size(), 1u);
  EXPECT_EQ(d->nullable(0), false);
  // Assigning an error destroys the connection held in the result, before finish() joins the
  // peer's thread.
  conn = std::unexpected(Error::PoolClosed{});
  peer.finish();
}

TEST(Connect, ARefusedSessionStatementClosesTheConnection) {
  MySqlPeer peer([&](PeerConn& c) {
    serve_login(c, caps::MYSQL8);
    auto set = c.recv();
    EXPECT_EQ(set.payload,
              bytes_of(fmt::format("\x03SET {},time_zone='',NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;", MODES)));
    c.send(1, err_packet(1298, "HY000", "Unknown or incorrect time zone: ''"));
    // Holds only if the stream ends with no further byte, so even a COM_QUIT packet before closing
    // would fail it.
    EXPECT_TRUE(c.closed_by_client());
  });
  MySqlConnectOptions o;
  o.host("127.0.0.1").port(peer.port()).username("vorn").ssl_mode(vorn_mysql::options::MySqlSslMode::Disabled);
  o.timezone(std::string());
  Runtime rt;
  auto conn = rt.block_on(o.connect());
  ASSERT_FALSE(conn);
  // The caller must get the server's own error, not an I/O error from the closing. The pointer
  // refers into conn, which has to outlive it.
  const auto* db = conn.error().get_if<Error::Database>();
  ASSERT_TRUE(db) << conn.error().display();
  EXPECT_EQ(db->error->message(), "Unknown or incorrect time zone: ''");
  peer.finish();
}

}  // namespace
