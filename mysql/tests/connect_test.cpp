// The connection phase against the scripted MySQL peer: plug-ins, switches,
// the TLS decision, sequence ids, framing at the socket, and a stream that
// breaks.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/rt/mod.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/src/protocol/text/query.hpp"
#include "mysql/tests/support/mysql_peer.hpp"
#include "mysql/tests/wire_support.hpp"
#include "support/testing/temp_dir.hpp"
#include "support/testing/tls_certs.hpp"

namespace {

using namespace vorn_test::mysql_peer;
using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
using vorn_mysql::connection::MySqlConnection;
using vorn_mysql::connection::stream::Packet;
using vorn_mysql::options::MySqlConnectOptions;
using vorn_mysql::options::MySqlSslMode;
using wire_test::protocol_text;

// options_for sets this by default, and the peer's verify calls check the client's scrambles
// against the same constant.
constexpr const char* PASSWORD = "s3cret pw";

// Gives the client the peer's Unix socket path when there is one, and otherwise loopback TCP with
// the peer's port. Leaving out the last argument means PASSWORD; a test that wants no password at
// all has to pass std::nullopt.
MySqlConnectOptions options_for(const MySqlPeer& peer, MySqlSslMode mode = MySqlSslMode::Disabled,
                                std::optional<std::string> password = PASSWORD) {
  MySqlConnectOptions o;
  if (peer.unix_path()) {
    o.socket(*peer.unix_path());
  } else {
    o.host("127.0.0.1").port(peer.port());
  }
  o.username("vorn").ssl_mode(mode);
  if (password) o.password(*password);
  return o;
}

// A client run: the runtime outlives the connection it opened.
struct Client {
  // Members are destroyed in reverse order of declaration, so rt has to stand before conn for the
  // connection to go first.
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
  // PoolClosed is a mere placeholder: the member needs some value until the constructor body has
  // run establish.
  Result<MySqlConnection> conn = std::unexpected(Error::PoolClosed{});

  // Blocks until the connection phase has ended either way. A failure is kept in conn and not
  // thrown, so the tests can look at the error itself.
  explicit Client(const MySqlConnectOptions& o) { conn = rt->block_on(MySqlConnection::establish(o)); }
  std::string error() const { return conn ? "connected" : conn.error().display(); }
};

// Sends one text query and hands back the first packet of the reply, which is the whole reply when
// the peer answers with OK. The stream is taken by reference and must outlive the awaitable; sql
// is taken by value, so it lives in the coroutine frame.
Awaitable<Result<Packet>> statement(vorn_mysql::connection::stream::MySqlStream<vorn_core::net::socket::BoxedSocket>& s,
                                    std::string sql) {
  auto send = s.send_packet(vorn_mysql::protocol::text::query::Query{sql});
  CO_TRY_VOID(co_await std::move(send));
  auto read = s.recv_packet();
  co_return co_await std::move(read);
}

// The peer answers one COM_QUERY with OK: the client is in step after the
// connection phase.
void answer_one_statement(PeerConn& c) {
  auto q = c.recv();
  // A command restarts the sequence at 0 whatever id the connection phase ended with, and the
  // answer below therefore carries 1. A client that went on counting would fail here.
  EXPECT_EQ(q.sequence_id, 0);
  EXPECT_EQ(q.payload.front(), 0x03);
  ByteVec ok = ok_packet();
  ok[1] = 42;  // affected rows: this answer and no leftover of the connection phase
  c.send(1, ok);
}

// The client's half of answer_one_statement: byte 0 is the OK header and byte 1 the affected rows,
// 42, which fit in one length-encoded byte. An ASSERT that fails in here leaves just this helper,
// so the calling test goes on and must check client.conn itself before it uses it.
void expect_statement_ok(Client& client) {
  ASSERT_TRUE(client.conn) << client.error();
  auto r = client.rt->block_on(statement(client.conn->stream(), "DO 1"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->byte_at(0), 0x00);
  EXPECT_EQ(r->byte_at(1), 42);
}

// Takes the handshake response, which carries id 1 after a plain greeting and id 2 after an SSL
// request. The checks are EXPECT because a fatal gtest assertion cannot be used in a function that
// returns a value.
HandshakeResponseView read_response(PeerConn& c, std::uint8_t expected_id) {
  auto p = c.recv();
  EXPECT_EQ(p.sequence_id, expected_id);
  HandshakeResponseView r(p.payload);
  EXPECT_TRUE(r.well_formed);
  return r;
}

// ---- caching_sha2_password, fast and full, with and without TLS

TEST(ConnectionPhase, CachingSha2FastAndFullAuthentication) {
  // Four runs, from both values of tls and full. The script captures these and nonce by reference;
  // they are declared before the peer, so they are destroyed after it.
  for (bool tls : {false, true}) {
    for (bool full : {false, true}) {
      SCOPED_TRACE(std::string(tls ? "TLS" : "plain") + (full ? ", full" : ", fast"));
      const ByteVec nonce = default_nonce();
      MySqlPeer peer([&](PeerConn& c) {
        Greeting g;
        if (tls) g.capabilities |= caps::SSL;
        c.send(0, g.encode());
        std::uint8_t id = 1;
        if (tls) {
          auto ssl = c.recv();
          EXPECT_EQ(ssl.sequence_id, 1);
          // The SSL request is the fixed head of a handshake response: 4 bytes of capabilities, 4
          // of maximum packet size, 1 of character set and 23 of filler make 32. The user name
          // must not be in it, since it still travels in the clear.
          EXPECT_EQ(ssl.payload.size(), 32u);
          EXPECT_TRUE(HandshakeResponseView(ssl.payload).capabilities & caps::SSL);
          c.start_tls();
          // The SSL request used id 1, so the response has id 2. The ids below count from here:
          // full authentication over TLS runs response 2, 0x04 packet 3, password 4, OK 5.
          id = 2;
        }
        auto r = read_response(c, id);
        EXPECT_EQ(r.plugin, "caching_sha2_password");
        EXPECT_TRUE(verify_caching_sha2(r.auth_response, nonce, PASSWORD));
        if (!full) {
          c.send(id + 1, {0x01, 0x03});  // fast authentication passed; the OK follows
          c.send(id + 2, ok_packet());
        } else {
          // 0x04 after the 0x01 marker asks for full authentication. Without TLS the ids then run
          // 0x04 packet 2, key request 3, key 4, encrypted password 5, OK 6.
          c.send(id + 1, {0x01, 0x04});
          if (tls) {
            auto clear = c.recv();  // inside TLS: the password and a NUL, no key request
            EXPECT_EQ(clear.sequence_id, id + 2);
            ByteVec expected = bytes_of(PASSWORD);
            expected.push_back(0);
            EXPECT_EQ(clear.payload, expected);
            c.send(id + 3, ok_packet());
          } else {
            auto request = c.recv();
            // caching_sha2_password asks for the public key with 0x02, while sha256_password uses
            // 0x01 for the same purpose; the two must not be mixed up.
            EXPECT_EQ(request.payload, ByteVec{0x02});
            c.send(id + 3, key_packet());
            auto encrypted = c.recv();
            EXPECT_EQ(encrypted.sequence_id, id + 4);
            EXPECT_TRUE(verify_rsa(encrypted.payload, nonce, PASSWORD));
            c.send(id + 5, ok_packet());
          }
        }
        answer_one_statement(c);
      });
      // The plain runs use Preferred and not Disabled, so they also cover the fall back to an
      // unencrypted stream when the greeting does not offer SSL.
      Client client(options_for(peer, tls ? MySqlSslMode::Required : MySqlSslMode::Preferred));
      expect_statement_ok(client);
      // Needed because expect_statement_ok returns here even after its ASSERT on the connection
      // has failed.
      if (client.conn) {
        EXPECT_EQ(client.conn->stream().is_tls, tls);
      }
      peer.finish();
    }
  }
}

// ---- sha256_password, from the greeting and after a switch

TEST(ConnectionPhase, Sha256PasswordFromTheGreetingAndAfterASwitch) {
  // The switch brings a nonce of its own, and after a switch the encrypted password is checked
  // against this one.
  const ByteVec switch_nonce(20, 0x5A);
  for (bool after_switch : {false, true}) {
    for (bool tls : {false, true}) {
      SCOPED_TRACE(std::string(after_switch ? "switch" : "greeting") + (tls ? ", TLS" : ", plain"));
      MySqlPeer peer([&](PeerConn& c) {
        Greeting g;
        // In the switch runs the greeting names a different plug-in, so the first response belongs
        // to mysql_native_password and its scramble is not looked at.
        g.plugin = after_switch ? "mysql_native_password" : "sha256_password";
        if (tls) g.capabilities |= caps::SSL;
        c.send(0, g.encode());
        std::uint8_t id = 1;
        if (tls) {
          c.recv();
          c.start_tls();
          id = 2;
        }
        auto r = read_response(c, id);
        // Both start from the greeting and are replaced after a switch, so the checks below serve
        // the two ways in.
        ByteVec nonce = g.nonce;
        ByteVec answer = r.auth_response;
        if (after_switch) {
          c.send(id + 1, switch_request("sha256_password", switch_nonce));
          auto a = c.recv();
          EXPECT_EQ(a.sequence_id, id + 2);
          answer = a.payload;
          nonce = switch_nonce;
          // The switch request and its answer used two ids. Over TLS: response 2, switch 3, answer
          // 4, so id becomes 4 and the OK goes out with 5.
          id += 2;
        }
        // Inside TLS the plug-in sends the password itself with a closing NUL. No scramble is
        // made, so the nonce plays no part in this branch.
        if (tls) {
          ByteVec expected = bytes_of(PASSWORD);
          expected.push_back(0);
          EXPECT_EQ(answer, expected);
          c.send(id + 1, ok_packet());
        } else {
          EXPECT_EQ(answer, ByteVec{0x01});  // the public-key request
          // From the greeting (id 1) this gives key 2, encrypted password 3, OK 4; after a switch
          // (id 3) it gives 4, 5 and 6.
          c.send(id + 1, key_packet());
          auto encrypted = c.recv();
          EXPECT_EQ(encrypted.sequence_id, id + 2);
          EXPECT_TRUE(verify_rsa(encrypted.payload, nonce, PASSWORD));
          c.send(id + 3, ok_packet());
        }
        answer_one_statement(c);
      });
      Client client(options_for(peer, tls ? MySqlSslMode::Required : MySqlSslMode::Disabled));
      expect_statement_ok(client);
      peer.finish();
    }
  }
}

// ---- switch requests

TEST(ConnectionPhase, SwitchesUseTheSwitchNonce) {
  const ByteVec switch_nonce(20, 0x33);
  struct Case {
    const char* to;
    bool full;  // caching_sha2: full authentication after the switch
  };
  for (const Case& k : {Case{"mysql_native_password", false}, Case{"caching_sha2_password", false},
                        Case{"caching_sha2_password", true}}) {
    SCOPED_TRACE(std::string(k.to) + (k.full ? " full" : ""));
    MySqlPeer peer([&](PeerConn& c) {
      Greeting g;
      // The greeting names a plug-in other than the target, so the client has to change its method
      // and cannot just repeat the first one with a new nonce.
      g.plugin = std::string(k.to) == "mysql_native_password" ? "caching_sha2_password" : "mysql_native_password";
      c.send(0, g.encode());
      read_response(c, 1);
      c.send(2, switch_request(k.to, switch_nonce));
      auto a = c.recv();
      EXPECT_EQ(a.sequence_id, 3);
      if (std::string(k.to) == "mysql_native_password") {
        EXPECT_TRUE(verify_native(a.payload, switch_nonce, PASSWORD));
        c.send(4, ok_packet());
      } else if (!k.full) {
        EXPECT_TRUE(verify_caching_sha2(a.payload, switch_nonce, PASSWORD));
        c.send(4, {0x01, 0x03});
        c.send(5, ok_packet());
      } else {
        // The longest path here: 0x04 packet 4, key request 5, key 6, encrypted password 7, OK 8.
        // The ids of the two client packets are implied by the server's 6 and 8.
        c.send(4, {0x01, 0x04});
        EXPECT_EQ(c.recv().payload, ByteVec{0x02});
        c.send(6, key_packet());
        // The server decrypts with the nonce of the switch, not the greeting's.
        EXPECT_TRUE(verify_rsa(c.recv().payload, switch_nonce, PASSWORD));
        c.send(8, ok_packet());
      }
      answer_one_statement(c);
    });
    Client client(options_for(peer));
    expect_statement_ok(client);
    peer.finish();
  }
}

// With no password there is nothing to scramble, but the switch must still be answered: an empty
// packet goes out and uses up id 3. Were it left out, the server would wait for it and its OK with
// id 4 would never come.
TEST(ConnectionPhase, ASwitchWithoutPasswordAnswersEmpty) {
  MySqlPeer peer([&](PeerConn& c) {
    c.send(0, Greeting{.plugin = "mysql_native_password"}.encode());
    auto r = read_response(c, 1);
    EXPECT_TRUE(r.auth_response.empty());
    c.send(2, switch_request("caching_sha2_password", ByteVec(20, 0x41)));
    auto a = c.recv();
    EXPECT_EQ(a.sequence_id, 3);
    EXPECT_TRUE(a.payload.empty());
    c.send(4, ok_packet());
    answer_one_statement(c);
  });
  Client client(options_for(peer, MySqlSslMode::Disabled, std::nullopt));
  expect_statement_ok(client);
}

TEST(ConnectionPhase, TheClearTextPluginIsRefused) {
  // Named in the greeting: refused before anything is written.
  MySqlPeer in_greeting([&](PeerConn& c) {
    c.send(0, Greeting{.plugin = "mysql_clear_password"}.encode());
    // Holds just when the client closes without having sent a response, so the refusal must come
    // from reading the plug-in's name in the greeting.
    EXPECT_TRUE(c.closed_by_client());
  });
  Client first(options_for(in_greeting));
  ASSERT_FALSE(first.conn);
  EXPECT_EQ(protocol_text(first.conn.error(), "vorn_mysql::protocol::connect::auth_switch"),
            "mysql_cleartext_plugin disabled");
  first.conn = std::unexpected(Error::PoolClosed{});  // closes the socket
  in_greeting.finish();

  MySqlPeer in_switch([&](PeerConn& c) {
    c.send(0, Greeting{.plugin = "mysql_native_password"}.encode());
    read_response(c, 1);
    // Here the response to mysql_native_password has already gone out. What must not follow is the
    // answer to the switch, which would be the password in the clear.
    c.send(2, switch_request("mysql_clear_password", {}));
    EXPECT_TRUE(c.closed_by_client());
  });
  Client second(options_for(in_switch));
  ASSERT_FALSE(second.conn);
  EXPECT_EQ(protocol_text(second.conn.error(), "vorn_mysql::protocol::connect::auth_switch"),
            "mysql_cleartext_plugin disabled");
  second.conn = std::unexpected(Error::PoolClosed{});
}

// ---- the TLS decision against a server without TLS

TEST(ConnectionPhase, AServerWithoutTlsUnderEachMode) {
  for (MySqlSslMode mode : {MySqlSslMode::Disabled, MySqlSslMode::Preferred, MySqlSslMode::Required,
                            MySqlSslMode::VerifyCa, MySqlSslMode::VerifyIdentity}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Relies on the order of the enumerators: Disabled and Preferred compare lowest, and the three
    // modes above them insist on TLS. A mode inserted among them changes which branch the loop
    // expects.
    const bool plain = mode <= MySqlSslMode::Preferred;
    MySqlPeer peer([&](PeerConn& c) {
      c.send(0, Greeting{.plugin = "mysql_native_password"}.encode());
      if (!plain) {
        EXPECT_TRUE(c.closed_by_client());  // nothing was sent
        return;
      }
      auto r = read_response(c, 1);
      // The client must not claim SSL in its response when the server did not offer it, even under
      // Preferred.
      EXPECT_FALSE(r.capabilities & caps::SSL);
      EXPECT_TRUE(verify_native(r.auth_response, default_nonce(), PASSWORD));
      c.send(2, ok_packet());
    });
    Client client(options_for(peer, mode));
    if (plain) {
      EXPECT_TRUE(client.conn) << client.error();
    } else {
      ASSERT_FALSE(client.conn);
      // The failure is reported as a Tls error and not as a protocol or I/O error, so a caller can
      // tell it from a broken connection.
      EXPECT_TRUE(client.conn.error().is<Error::Tls>());
      EXPECT_EQ(client.error(), "error occurred while attempting to establish a TLS connection: server does not support TLS");
      client.conn = std::unexpected(Error::PoolClosed{});
    }
    peer.finish();
  }
}

// The server offers TLS here, so the mode alone decides: the packet with id 1 must be the full
// response. Had an SSL request been sent, read_response would find a packet that stops before the
// user name.
TEST(ConnectionPhase, DisabledAgainstAServerWithTlsSendsNoRequest) {
  MySqlPeer peer([&](PeerConn& c) {
    Greeting g{.plugin = "mysql_native_password"};
    g.capabilities |= caps::SSL;
    c.send(0, g.encode());
    auto r = read_response(c, 1);  // the response itself, no SslRequest first
    EXPECT_FALSE(r.capabilities & caps::SSL);
    c.send(2, ok_packet());
  });
  Client client(options_for(peer, MySqlSslMode::Disabled));
  EXPECT_TRUE(client.conn) << client.error();
}

TEST(ConnectionPhase, VerifyIdentityChecksThePeersCertificate) {
  const auto& certs = vorn_support::testing::TlsCerts::get();
  MySqlPeer peer([&](PeerConn& c) {
    Greeting g{.plugin = "mysql_native_password"};
    g.capabilities |= caps::SSL;
    c.send(0, g.encode());
    c.recv();
    c.start_tls();
    auto r = read_response(c, 2);
    EXPECT_TRUE(verify_native(r.auth_response, g.nonce, PASSWORD));
    c.send(3, ok_packet());
  });
  auto o = options_for(peer, MySqlSslMode::VerifyIdentity);
  o.ssl_ca(certs.path("ca.pem"));
  Client client(o);
  EXPECT_TRUE(client.conn) << client.error();
}

// Bytes that arrive in the clear after the greeting must never be read as if
// they came through TLS.
TEST(ConnectionPhase, BytesBeforeTheTlsHandshakeFailTheConnection) {
  MySqlPeer peer([&](PeerConn& c) {
    Greeting g{.plugin = "mysql_native_password"};
    g.capabilities |= caps::SSL;
    // The header is built by hand so that greeting and injected packet leave in a single write: a
    // 3-byte little-endian length, then sequence id 0. Only the lowest length byte is filled in,
    // so the encoded greeting must stay below 256 bytes.
    ByteVec frame = {static_cast<std::uint8_t>(g.encode().size()), 0, 0, 0};
    const ByteVec payload = g.encode();
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Four header bytes, announcing a payload of 7 with id 2, and those 7 bytes: together the 11
    // bytes that the error text below counts.
    const ByteVec injected = {0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};  // an OK packet
    frame.insert(frame.end(), injected.begin(), injected.end());
    c.send_raw(frame);
    // The client still sends its SSL request, then finds the extra bytes and closes in place of
    // starting the handshake.
    auto ssl = c.recv();
    EXPECT_EQ(ssl.payload.size(), 32u);
    EXPECT_TRUE(c.closed_by_client());
  });
  Client client(options_for(peer, MySqlSslMode::Required));
  ASSERT_FALSE(client.conn);
  EXPECT_EQ(client.error(),
            "error occurred while attempting to establish a TLS connection: the server sent 11 bytes before the TLS "
            "handshake");
  client.conn = std::unexpected(Error::PoolClosed{});
}

// ---- greetings and responses

TEST(ConnectionPhase, GreetingsWithoutPluginAuthOrSecureConnection) {
  // Without PLUGIN_AUTH: no plug-in, no scramble; a later 0x01 is unexpected.
  MySqlPeer no_plugin([&](PeerConn& c) {
    Greeting g;
    g.capabilities &= ~caps::PLUGIN_AUTH;
    c.send(0, g.encode());
    auto r = read_response(c, 1);
    EXPECT_FALSE(r.capabilities & caps::PLUGIN_AUTH);
    EXPECT_FALSE(r.plugin);
    EXPECT_TRUE(r.auth_response.empty());
    // With no plug-in agreed there is no exchange that a 0x01 packet could continue, so even the
    // bytes that mean success in caching_sha2_password end the connection with an error.
    c.send(2, {0x01, 0x03});
  });
  Client first(options_for(no_plugin));
  ASSERT_FALSE(first.conn);
  EXPECT_EQ(protocol_text(first.conn.error(), "vorn_mysql::connection::establish"),
            "unexpected packet 0x01 during authentication");
  no_plugin.finish();

  // Without SECURE_CONNECTION the nonce is the first 8 bytes alone.
  MySqlPeer short_nonce([&](PeerConn& c) {
    Greeting g{.plugin = "mysql_native_password"};
    // These two flags choose how the length of the auth response is written: one byte, or
    // length-encoded. With both cleared neither form applies.
    g.capabilities &= ~(caps::SECURE_CONNECTION | caps::PLUGIN_AUTH_LENENC);
    c.send(0, g.encode());
    // Reads the packet directly because read_response also demands a well-formed view; here just
    // the user name, which stands before the auth response, is checked.
    auto p = c.recv();
    // Neither length form: the response is written as a single zero byte.
    HandshakeResponseView r(p.payload);
    EXPECT_EQ(r.username, "vorn");
    c.send(2, ok_packet());
  });
  Client second(options_for(short_nonce));
  EXPECT_TRUE(second.conn) << second.error();
}

TEST(ConnectionPhase, NativeScrambleWithAnEightByteNonce) {
  MySqlPeer peer([&](PeerConn& c) {
    Greeting g{.plugin = "mysql_native_password"};
    // PLUGIN_AUTH_LENENC is left as the greeting has it, so the response still carries a scramble,
    // and the 8 bytes it was made from can be checked.
    g.capabilities &= ~caps::SECURE_CONNECTION;
    c.send(0, g.encode());
    auto r = read_response(c, 1);
    EXPECT_TRUE(verify_native(r.auth_response, ByteVec(g.nonce.begin(), g.nonce.begin() + 8), PASSWORD));
    c.send(2, ok_packet());
  });
  Client client(options_for(peer));
  EXPECT_TRUE(client.conn) << client.error();
}

TEST(ConnectionPhase, ServerErrorsAreDatabaseErrors) {
  // An ERR as the greeting, and a wrong password.
  for (bool greeting : {true, false}) {
    MySqlPeer peer([&](PeerConn& c) {
      if (greeting) {
        // The ERR takes the greeting's place with id 0, so the client has to recognise it before
        // it tries to parse a greeting.
        c.send(0, err_packet(1040, "08004", "Too many connections"));
        return;
      }
      c.send(0, Greeting{.plugin = "mysql_native_password"}.encode());
      auto r = read_response(c, 1);
      // The client scrambled PASSWORD, so a check against another password must fail, just as it
      // would on a server that then sends 1045.
      EXPECT_FALSE(verify_native(r.auth_response, default_nonce(), "the right password"));
      c.send(2, err_packet(1045, "28000", "Access denied for user 'vorn'@'localhost' (using password: YES)"));
    });
    Client client(options_for(peer));
    ASSERT_FALSE(client.conn);
    const auto* db = client.conn.error().get_if<Error::Database>();
    ASSERT_TRUE(db) << client.error();
    // Error::Database holds the driver's error behind a base type; the cast gets at the MySQL
    // error number, which the test needs to tell 1040 from 1045.
    const auto* mysql = dynamic_cast<const vorn_mysql::error::MySqlDatabaseError*>(db->error.get());
    ASSERT_TRUE(mysql);
    EXPECT_EQ(mysql->number(), greeting ? 1040 : 1045);
    peer.finish();
  }
}

TEST(ConnectionPhase, SequenceIdsWrapPast255) {
  MySqlPeer peer([&](PeerConn& c) {
    // An id is one byte, so the response to 255 must carry 0 and the OK then 1. Arithmetic in a
    // wider type would expect 256 and reject the packet.
    c.send(255, Greeting{.plugin = "mysql_native_password"}.encode());
    read_response(c, 0);
    c.send(1, ok_packet());
    answer_one_statement(c);
  });
  Client client(options_for(peer));
  expect_statement_ok(client);
}

TEST(ConnectionPhase, AResponseInOneByteChunks) {
  MySqlPeer peer([&](PeerConn& c) {
    // The last argument sends the packet in pieces of one byte, so the 4-byte header itself
    // arrives split. The client has to gather header and payload over many reads.
    c.send(0, Greeting{.plugin = "mysql_native_password"}.encode(), 1);
    auto r = read_response(c, 1);
    EXPECT_TRUE(verify_native(r.auth_response, default_nonce(), PASSWORD));
    c.send(2, ok_packet(), 1);
    answer_one_statement(c);
  });
  Client client(options_for(peer));
  expect_statement_ok(client);
}

TEST(ConnectionPhase, APayloadOfExactly0xFFFFFFBytesThenAnEmptyPacket) {
  MySqlPeer peer([&](PeerConn& c) {
    c.send(0, Greeting{.plugin = "mysql_native_password"}.encode());
    read_response(c, 1);
    c.send(2, ok_packet());
    c.recv();
    // One whole frame, header included: the length bytes FF FF FF stand for 16,777,215 and the id
    // is 1. A payload of exactly that length says that more follows.
    ByteVec big(4 + 0xFFFFFF, 0x61);
    big[0] = big[1] = big[2] = 0xFF;
    big[3] = 1;
    c.send_raw(big);
    // The empty packet ends the long payload. A client that stopped after the first frame would
    // take this one as the answer to its next statement.
    c.send(2, {});
    answer_one_statement(c);
  });
  Client client(options_for(peer));
  ASSERT_TRUE(client.conn) << client.error();
  auto& stream = client.conn->stream();
  auto big = client.rt->block_on(statement(stream, "SELECT big"));
  ASSERT_TRUE(big) << big.error().display();
  EXPECT_EQ(big->size(), 0xFFFFFFu);
  // The command had id 0 and the two frames 1 and 2, so the next expected id is 3: the empty
  // packet was read and counted too.
  EXPECT_EQ(stream.sequence_id, 3);
  expect_statement_ok(client);
}

// ---- a peer that goes away

TEST(ConnectionPhase, AfterThePeerClosesEveryStatementFailsAtOnce) {
  vorn_support::testing::TempDir dir("vorn-peer");
  for (int transport = 0; transport < 3; ++transport) {
    SCOPED_TRACE(transport == 0 ? "TCP" : transport == 1 ? "Unix socket" : "TLS");
    const bool tls = transport == 2;
    std::optional<std::filesystem::path> path;
    // Set for the Unix run alone; with no path the peer listens on a port and options_for picks
    // TCP.
    if (transport == 1) path = dir.path() / "peer.sock";
    MySqlPeer peer(
        [&](PeerConn& c) {
          Greeting g{.plugin = "mysql_native_password"};
          if (tls) g.capabilities |= caps::SSL;
          c.send(0, g.encode());
          if (tls) {
            c.recv();
            c.start_tls();
          }
          read_response(c, tls ? 2 : 1);
          c.send(tls ? 3 : 2, ok_packet());
          // The close comes after the OK, so the client has a working connection in hand and first
          // meets the loss in a statement.
          c.close();
        },
        path);
    Client client(options_for(peer, tls ? MySqlSslMode::Required : MySqlSslMode::Disabled));
    ASSERT_TRUE(client.conn) << client.error();
    // Finished before the first statement, unlike in the tests above, because the statements are
    // to meet a connection that is already closed.
    peer.finish();
    std::string first;
    // Three tries, since the first failure may show on the write or on the read. The later ones
    // must give the same Io error with the same text, and not hang or report something new.
    for (int i = 0; i < 3; ++i) {
      auto r = client.rt->block_on(statement(client.conn->stream(), "DO 1"));
      ASSERT_FALSE(r) << "statement " << i;
      EXPECT_TRUE(r.error().is<Error::Io>()) << r.error().display();
      if (i == 0) first = r.error().display();
      EXPECT_EQ(r.error().display(), first) << "statement " << i;
    }
  }
}

}  // namespace
