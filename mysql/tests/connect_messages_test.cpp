// The connection phase's messages and the plug-ins' pure parts: greeting,
// handshake response, TLS request, switch request, scrambles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/rt/mod.hpp"
#include "core/tests/scripted_socket.hpp"
#include "mysql/src/connection/auth.hpp"
#include "mysql/src/connection/establish.hpp"
#include "mysql/src/protocol/auth.hpp"
#include "mysql/src/protocol/connect/auth_switch.hpp"
#include "mysql/src/protocol/connect/handshake.hpp"
#include "mysql/src/protocol/connect/handshake_response.hpp"
#include "mysql/src/protocol/connect/ssl_request.hpp"
#include "mysql/tests/support/mysql_peer.hpp"
#include "mysql/tests/wire_support.hpp"

namespace {

using vorn_core::bytes::Bytes;
using vorn_mysql::protocol::auth::AuthPlugin;
using vorn_mysql::protocol::auth::Nonce;
using vorn_mysql::protocol::capabilities::Capabilities;
using vorn_mysql::protocol::connect::auth_switch::AuthSwitchRequest;
using vorn_mysql::protocol::connect::handshake::Handshake;
using vorn_mysql::protocol::connect::handshake_response::HandshakeResponse;
using vorn_mysql::protocol::connect::ssl_request::SslRequest;
using vorn_test::mysql_peer::Greeting;
using wire_test::ByteVec;
using wire_test::protocol_text;
namespace peer_caps = vorn_test::mysql_peer::caps;
namespace auth = vorn_mysql::connection::auth;

Bytes bytes(const ByteVec& v) { return Bytes(v); }

// Feeds the decoder greetings whose length byte is patched by hand, so the byte and the nonce sent
// can be chosen separately.
TEST(Handshake, SecondNoncePartByAuthDataLength) {
  // The length byte L gives a second part of max(12, L - 9) bytes.
  struct Case {
    std::uint8_t l;
    std::size_t second;
  };
  // For 30 the rule gives 30 - 9 = 21. For 21 it gives 12 exactly. 0 and 5 lie below 9, where an
  // unsigned subtraction would wrap round to a huge length; the expected result is still the
  // minimum of 12.
  for (const Case& c : {Case{21, 12}, Case{0, 12}, Case{5, 12}, Case{30, 21}}) {
    Greeting g{.plugin = "mysql_native_password"};
    g.nonce = ByteVec(8 + c.second, 0x41);
    ByteVec payload = g.encode();
    // Offset of the length byte: protocol version (1), server version and its NUL, connection id
    // (4), first nonce part (8), filler (1), low capability half (2), collation (1), status (2),
    // high capability half (2). A different layout in Greeting::encode would make the patch hit
    // another field.
    const std::size_t l_at = 1 + g.version.size() + 1 + 4 + 8 + 1 + 2 + 1 + 2 + 2;
    payload[l_at] = c.l;
    auto h = Handshake::decode_with(bytes(payload), {});
    ASSERT_TRUE(h) << h.error().display();
    EXPECT_EQ(h->auth_plugin_data.first.size(), 8u);
    EXPECT_EQ(h->auth_plugin_data.second.size(), c.second) << int(c.l);
    EXPECT_EQ(h->auth_plugin, AuthPlugin::MySqlNativePassword);
  }
}

TEST(Handshake, Fields) {
  // MariaDB (MYSQL clear): the extended word is read into bits 32-63.
  Greeting maria{.capabilities = peer_caps::MYSQL8 & ~peer_caps::MYSQL, .version = "5.5.5-10.11.6-MariaDB",
                 .plugin = "mysql_native_password", .extended = 0x0000'000D};
  auto h = Handshake::decode_with(bytes(maria.encode()), {});
  ASSERT_TRUE(h) << h.error().display();
  // The protocol version, connection id and collation are not set above; the expected values are
  // those the peer's Greeting supplies by itself.
  EXPECT_EQ(h->protocol_version, 10);
  EXPECT_EQ(h->server_version, "5.5.5-10.11.6-MariaDB");
  EXPECT_EQ(h->connection_id, 7u);
  EXPECT_EQ(h->server_capabilities.high_word(), 0xDu);
  EXPECT_EQ(h->server_default_collation, 255);

  // Without SECURE_CONNECTION the nonce is the first 8 bytes alone; without
  // PLUGIN_AUTH there is no plug-in.
  Greeting old{.capabilities = peer_caps::PROTOCOL_41};
  auto o = Handshake::decode_with(bytes(old.encode()), {});
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(o->auth_plugin_data.to_vector().size(), 8u);
  EXPECT_FALSE(o->auth_plugin);

  // A plug-in name the driver does not know fails the whole greeting, unlike a missing plug-in,
  // which decodes to none.
  Greeting unknown{.plugin = "dialog"};
  auto u = Handshake::decode_with(bytes(unknown.encode()), {});
  ASSERT_FALSE(u);
  EXPECT_EQ(protocol_text(u.error(), "vorn_mysql::protocol::auth"), "unknown authentication plugin: dialog");

  // Every cut before the plug-in name's NUL fails, never reads past the end.
  const ByteVec full = Greeting{}.encode();
  wire_test::every_prefix_fails(full, full.size(), [](Bytes b) { return Handshake::decode_with(std::move(b), {}); });
}

// The version is split at dots and read part by part. A part that is not a plain number, such as
// "36-0ubuntu0" or "5-10", counts as 0, and so does a missing one. A number too large, like 70000,
// also becomes 0 without stopping the parts after it. Code that compares versions therefore cannot
// rely on the patch level of a suffixed build.
TEST(Handshake, ServerVersions) {
  using vorn_mysql::connection::establish::parse_server_version;
  using V = vorn_mysql::connection::stream::ServerVersion;
  EXPECT_EQ(parse_server_version("8.0.36"), (V{8, 0, 36}));
  EXPECT_EQ(parse_server_version("8.0.36-0ubuntu0.22.04.1"), (V{8, 0, 0}));
  EXPECT_EQ(parse_server_version("5.5.5-10.11.6-MariaDB"), (V{5, 5, 0}));
  EXPECT_EQ(parse_server_version("8"), (V{8, 0, 0}));
  EXPECT_EQ(parse_server_version(""), (V{0, 0, 0}));
  EXPECT_EQ(parse_server_version("70000.1.2"), (V{0, 1, 2}));
}

// Encodes one response under several capability sets, since the set passed to encode_with, not the
// response alone, decides the layout.
TEST(HandshakeResponse, LengthFormsDatabaseAndPlugin) {
  const ByteVec scramble(20, 0x11);
  const Capabilities base = Capabilities::requested(true) | Capabilities::PROTOCOL_41;
  HandshakeResponse r{.collation = 45, .max_packet_size = 1024, .username = "u", .database = "app",
                      .auth_plugin = AuthPlugin::MySqlNativePassword, .auth_response = scramble};
  struct Case {
    const char* what;
    Capabilities caps;
    ByteVec expected_auth;  // the bytes after the user name's NUL, up to the database
  };
  // A length below 251 takes a single byte in the length-encoded form, so for 20 bytes this form
  // and the plain length byte give identical output, and the first two cases share one
  // expectation.
  ByteVec lenenc = {20};
  lenenc.insert(lenenc.end(), scramble.begin(), scramble.end());
  Capabilities secure_only = base;
  secure_only.remove(Capabilities::PLUGIN_AUTH_LENENC_CLIENT_DATA);
  Capabilities neither = secure_only;
  neither.remove(Capabilities::SECURE_CONNECTION);
  // With neither flag set the scramble is not sent at all: a lone zero byte stands in its place,
  // and the database follows directly.
  for (const Case& c : {Case{"length-encoded", base, lenenc}, Case{"one length byte", secure_only, lenenc},
                        Case{"neither", neither, {0x00}}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(r.encode_with(out, c.caps));
    ByteVec expected = {'u', 0};
    expected.insert(expected.end(), c.expected_auth.begin(), c.expected_auth.end());
    expected.insert(expected.end(), {'a', 'p', 'p', 0});
    const std::string plugin = "mysql_native_password";
    expected.insert(expected.end(), plugin.begin(), plugin.end());
    expected.push_back(0);
    // The first 32 bytes are the fixed head: capabilities (4), maximum packet size (4), collation
    // (1) and 23 further bytes. The user name starts right after it.
    EXPECT_EQ(ByteVec(out.begin() + 32, out.end()), expected);
  }

  // No plug-in: PLUGIN_AUTH leaves the capability word and no name follows;
  // no response: the empty string. No CONNECT_WITH_DB: no database.
  HandshakeResponse bare{.collation = 45, .max_packet_size = 1024, .username = "u", .database = "app"};
  Capabilities no_db = base;
  no_db.remove(Capabilities::CONNECT_WITH_DB);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(bare.encode_with(out, no_db));
  EXPECT_EQ(ByteVec(out.begin() + 32, out.end()), (ByteVec{'u', 0, 0x00}));
  // The head skipped above is read back through the peer's own parser, which shows the capability
  // word as a server would see it.
  vorn_test::mysql_peer::HandshakeResponseView view(out);
  EXPECT_FALSE(view.capabilities & peer_caps::PLUGIN_AUTH);
  EXPECT_EQ(view.max_packet_size, 1024u);
  EXPECT_EQ(view.collation, 45);

  // More than 255 bytes need the length-encoded form.
  const ByteVec long_response(256, 0x22);
  HandshakeResponse too_long{.username = "u", .auth_plugin = AuthPlugin::Sha256Password, .auth_response = long_response};
  std::vector<std::uint8_t> none;
  // 256 is the smallest length that one byte cannot express, so it marks the exact boundary of the
  // secure_only form.
  auto failed = too_long.encode_with(none, secure_only);
  ASSERT_FALSE(failed);
  EXPECT_EQ(protocol_text(failed.error(), "vorn_mysql::protocol::connect::handshake_response"),
            "auth_response.len() too long: 256");
  // A refused response leaves the buffer untouched, so no half-written packet can be sent after
  // the error.
  EXPECT_TRUE(none.empty());
  std::vector<std::uint8_t> lenenc_out;
  // The same response succeeds once the length-encoded form is allowed, which shows that the limit
  // belongs to the one-byte form and not to the response.
  EXPECT_TRUE(too_long.encode_with(lenenc_out, base));

  // NUL-terminated names cannot carry a NUL: refused before anything is written.
  using namespace std::string_view_literals;
  // The sv suffix keeps the embedded NUL: "a\0b"sv has three characters, whereas a view built from
  // a plain literal would end after the first. One pair puts the NUL in the user name, the other
  // in the database, so both checks are exercised.
  for (const auto& [user, db] : {std::pair{"a\0b"sv, "app"sv}, std::pair{"u"sv, "a\0pp"sv}}) {
    HandshakeResponse nul{.username = user, .database = db};
    std::vector<std::uint8_t> nothing;
    auto refused = nul.encode_with(nothing, base);
    ASSERT_FALSE(refused) << user;
    // The names are supplied by the caller, so the refusal is a configuration error and not a
    // protocol error.
    EXPECT_TRUE(refused.error().is<vorn_core::error::Error::Configuration>()) << user;
    EXPECT_TRUE(nothing.empty());
  }
}

// The request is 32 bytes for both server families; only the last four bytes depend on whether
// MYSQL is set.
TEST(SslRequest, Layout) {
  std::vector<std::uint8_t> mysql, maria;
  const SslRequest req{1024, 45};
  ASSERT_TRUE(req.encode_with(mysql, Capabilities::requested(false) | Capabilities::MYSQL));
  // MYSQL is clear and the high word is 4, so the extended capabilities have to appear at the end
  // of the packet.
  ASSERT_TRUE(req.encode_with(maria, Capabilities::from_bits_truncate(0x0000'0004'012F'AB02)));
  ASSERT_EQ(mysql.size(), 32u);
  ASSERT_EQ(maria.size(), 32u);
  // Integers are little-endian: 0x012FAB02 with MYSQL added is 0x012FAB03, sent as 03 AB 2F 01,
  // and 1024 is sent as 00 04 00 00. The collation 45 is the ninth byte.
  EXPECT_EQ(ByteVec(mysql.begin(), mysql.begin() + 9), (ByteVec{0x03, 0xAB, 0x2F, 0x01, 0x00, 0x04, 0, 0, 45}));
  EXPECT_EQ(ByteVec(mysql.begin() + 9, mysql.end()), ByteVec(23, 0));
  // The extended word starts at offset 28, after 4 + 4 + 1 bytes of fields and 19 zero bytes.
  EXPECT_EQ(ByteVec(maria.begin() + 28, maria.end()), (ByteVec{0x04, 0, 0, 0}));
}

TEST(AuthSwitchRequest, Decodes) {
  // Builds a switch request: the 0xFE header, the plug-in name with its NUL, then the given number
  // of filler bytes as plug-in data.
  auto request = [](std::string_view name, std::size_t rest) {
    ByteVec out = {0xFE};
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    out.insert(out.end(), rest, 0x42);
    return Bytes(out);
  };
  auto ok = AuthSwitchRequest::decode_with(request("caching_sha2_password", 21), false);
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->plugin, AuthPlugin::CachingSha2Password);
  // Of the 21 data bytes the last is the terminator's place and is dropped, leaving the 20-byte
  // nonce.
  EXPECT_EQ(ok->data.size(), 20u);
  // The second argument permits the clear-text plug-in; the same request is refused in the table
  // below, where it is false. This plug-in needs no nonce, so empty data is accepted.
  auto clear = AuthSwitchRequest::decode_with(request("mysql_clear_password", 0), true);
  ASSERT_TRUE(clear);
  EXPECT_TRUE(clear->data.empty());

  const std::string module = "vorn_mysql::protocol::connect::auth_switch";
  struct Case {
    Bytes payload;
    std::string text;
  };
  // 20 and 22 bytes sit on either side of the required 21, so a check of only a minimum or only a
  // maximum would fail one of them.
  const Case cases[] = {
      {request("mysql_native_password", 20), "expected 21 bytes but found 20 bytes"},
      {request("mysql_native_password", 22), "expected 21 bytes but found 22 bytes"},
      {Bytes(ByteVec{0x01, 'x', 0}), "expected 0xfe (AUTH_SWITCH) but found 0x1"},
      {request("mysql_clear_password", 0), "mysql_cleartext_plugin disabled"},
  };
  for (const Case& c : cases) {
    auto r = AuthSwitchRequest::decode_with(c.payload, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(protocol_text(r.error(), module), c.text);
  }
}

TEST(AuthPlugins, PureParts) {
  EXPECT_EQ(vorn_mysql::protocol::auth::name(AuthPlugin::Sha256Password), "sha256_password");
  EXPECT_EQ(vorn_mysql::protocol::auth::from_str("caching_sha2_password"), AuthPlugin::CachingSha2Password);
  // Plug-in names are matched by exact case.
  EXPECT_FALSE(vorn_mysql::protocol::auth::from_str("MYSQL_NATIVE_PASSWORD"));

  // Starting from zeros, the result is the key itself as it repeats: byte i takes key byte i mod
  // 2, so a buffer longer than the key is fully covered.
  ByteVec b = {0, 0, 0, 0, 0};
  const ByteVec key = {1, 2};
  auth::xor_assign(b, key);
  EXPECT_EQ(b, (ByteVec{1, 2, 1, 2, 1}));

  // The nonce is split 8 and 12 as a greeting delivers it; the scrambles work on the joined 20
  // bytes.
  const Nonce nonce{Bytes(ByteVec(8, 0x30)), Bytes(ByteVec(12, 0x31))};
  // An empty password still yields a full SHA-1 sized scramble, so a caller that wants to send an
  // empty response has to decide that before calling.
  EXPECT_EQ(auth::scramble_sha1("", nonce).size(), 20u);
  EXPECT_EQ(auth::scramble_sha256("pw", nonce).size(), 32u);
  EXPECT_EQ(auth::to_asciz("abc"), (ByteVec{'a', 'b', 'c', 0}));
  // The peer checks the scramble the way a server does, from the joined nonce and the password, so
  // this covers the content and not just the length.
  EXPECT_TRUE(vorn_test::mysql_peer::verify_native(auth::scramble_sha1("pw", nonce), nonce.to_vector(), "pw"));

  // The RSA layer's refusals are protocol errors.
  auto not_a_key = auth::rsa_encrypt(wire_test::text("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
                                     ByteVec{1});
  EXPECT_TRUE(not_a_key.error().is<vorn_core::error::Error::Protocol>());
  auto not_utf8 = auth::rsa_encrypt(ByteVec{0xFF, 0xFE}, ByteVec{1});
  EXPECT_TRUE(not_utf8.error().is<vorn_core::error::Error::Protocol>());
  const std::string pem = vorn_test::mysql_peer::RsaKey::get().public_pem();
  // The PEM text is valid here; it is the 300-byte message that is too long for the key to encrypt
  // in one operation.
  auto too_long = auth::rsa_encrypt(wire_test::text(pem), ByteVec(300, 1));
  EXPECT_TRUE(too_long.error().is<vorn_core::error::Error::Protocol>());
}

TEST(AuthPlugins, UnexpectedContinuationPackets) {
  struct Case {
    AuthPlugin plugin;
    ByteVec packet;
    std::string text;
  };
  // The native plug-in expects no further packet, so any continuation is an error. For
  // caching_sha2_password the first byte must be 0x01 and the second a known result; the cases
  // break the first byte, the second, and then leave the second out.
  const Case cases[] = {
      {AuthPlugin::MySqlNativePassword, {0x01, 0x03},
       "unexpected packet 0x01 for auth plugin 'mysql_native_password' during authentication"},
      {AuthPlugin::CachingSha2Password, {0x02},
       "unexpected packet 0x02 for auth plugin 'caching_sha2_password' during authentication"},
      {AuthPlugin::CachingSha2Password, {0x01, 0x05},
       "unexpected result from fast authentication 0x5 when expecting 0x03 (AUTH_OK) or 0x04 (AUTH_CONTINUE)"},
      {AuthPlugin::CachingSha2Password, {0x01},
       "fast authentication result ends after 0x01, expecting 0x03 (AUTH_OK) or 0x04 (AUTH_CONTINUE)"},
  };
  for (const Case& c : cases) {
    vorn_core::rt::Runtime rt;
    // The socket is given no script: the packet goes to handle directly, so the outcome rests on
    // that packet alone.
    auth::Stream s(vorn_mysql::collation::CharSet::utf8mb4, vorn_mysql::collation::Collation::utf8mb4_general_ci,
                   false, vorn_core::net::socket::BoxedSocket(vorn_test::ScriptedSocket()));
    // All 20 nonce bytes sit in the first part and the second is empty, since these cases fail on
    // the packet and do not depend on the split.
    auto r = rt.block_on(auth::handle(c.plugin, s, vorn_mysql::connection::stream::Packet{Bytes(c.packet)}, "pw",
                                      Nonce{Bytes(ByteVec(20, 1)), Bytes()}));
    ASSERT_FALSE(r);
    EXPECT_EQ(protocol_text(r.error(), "vorn_mysql::connection::auth"), c.text);
  }
}

}  // namespace
