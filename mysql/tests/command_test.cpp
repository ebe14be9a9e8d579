/*
 * Compares the bytes of the client's commands with hand-written packets and decodes the server's
 * reply to a prepare. The encode helper writes one message body without a packet header; one case
 * also goes through Packet to check the framing. Execute takes its layout from MySqlArguments,
 * whose types, NULL bitmap and value bytes must describe the same arguments in the same order. The
 * reply tests cover a good packet, trailing bytes and the order of the checks.
 */
#include <gtest/gtest.h>

#include "mysql/src/arguments.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/statement/execute.hpp"
#include "mysql/src/protocol/statement/prepare.hpp"
#include "mysql/src/protocol/statement/prepare_ok.hpp"
#include "mysql/src/protocol/statement/stmt_close.hpp"
#include "mysql/src/protocol/text/query.hpp"
#include "mysql/tests/wire_support.hpp"

using namespace wire_test;
using vorn_mysql::arguments::MySqlArguments;
using vorn_mysql::arguments::NullBitMap;
using vorn_mysql::protocol::capabilities::Capabilities;
using vorn_mysql::protocol::packet::Packet;
using vorn_mysql::protocol::statement::execute::Execute;
using vorn_mysql::protocol::statement::prepare::Prepare;
using vorn_mysql::protocol::statement::prepare_ok::PrepareOk;
using vorn_mysql::protocol::statement::stmt_close::StmtClose;
using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_mysql::protocol::text::query::Query;
using vorn_mysql::type_info::MySqlTypeInfo;

namespace {

template <class M>
ByteVec encode(const M& msg) {
  ByteVec out;
  // EXPECT is used since ASSERT returns without a value, which a function returning ByteVec does
  // not allow.
  EXPECT_TRUE(vorn_core::io::encode::encode_with(msg, out, Capabilities::requested(false)).has_value());
  return out;
}

}  // namespace

TEST(Commands, TextCommands) {
  // The text follows the command byte directly, with no length or terminator, so an empty query is
  // a single byte.
  EXPECT_EQ(encode(Query{"SELECT 1"}), concat({{0x03}, text("SELECT 1")}));
  EXPECT_EQ(encode(Query{""}), ByteVec{0x03});
  EXPECT_EQ(encode(Prepare{"SELECT ?"}), concat({{0x16}, text("SELECT ?")}));
  EXPECT_EQ(encode(Prepare{""}), ByteVec{0x16});
  EXPECT_EQ(encode(StmtClose{1}), (ByteVec{0x19, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(encode(StmtClose{0xA1B2C3D4}), (ByteVec{0x19, 0xD4, 0xC3, 0xB2, 0xA1}));

  // Framed: a command starts its own sequence at 0.
  ByteVec out;
  std::uint8_t seq = 0;
  ASSERT_TRUE(Packet{Query{"SELECT 1"}}.encode_with(out, {Capabilities{}, seq}).has_value());
  // The header holds the body length in three little-endian bytes, 1 + 8 = 9, and then the
  // sequence number 0.
  EXPECT_EQ(out, concat({{9, 0, 0, 0, 0x03}, text("SELECT 1")}));
}

TEST(Commands, Execute) {
  // Ten bytes: the command 0x17, statement id 7 in four bytes, a zero flags byte, and the
  // iteration count 1 in four bytes.
  const ByteVec head{0x17, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  MySqlArguments none;
  EXPECT_EQ(encode(Execute{7, none}), head);

  // Without types the message ends after the iteration count, whatever else is held.
  MySqlArguments stray;
  stray.values = {1, 2, 3};
  stray.null_bitmap.push(true);
  EXPECT_EQ(encode(Execute{7, stray}), head);

  MySqlArguments one;
  one.types.push_back({ColumnType::Long, ColumnFlags::UNSIGNED, std::nullopt});
  one.null_bitmap.push(false);
  one.values = {0x05, 0x00, 0x00, 0x00};
  // After the head come one bitmap byte, 0x01 to say that types follow, the type 0x03 with 0x80
  // for unsigned, and the four value bytes.
  EXPECT_EQ(encode(Execute{7, one}), concat({head, {0x00, 0x01, 0x03, 0x80, 0x05, 0x00, 0x00, 0x00}}));

  // Nine arguments, the second and the ninth NULL: a two-byte bitmap.
  MySqlArguments nine;
  for (int i = 0; i < 9; ++i) {
    const bool is_null = i == 1 || i == 8;
    nine.types.push_back(MySqlTypeInfo::binary(ColumnType::VarString));
    nine.null_bitmap.push(is_null);
    // A NULL argument adds nothing to the values; its bit in the bitmap is the only trace of it
    // besides its type.
    if (!is_null) nine.values.insert(nine.values.end(), {0x01, static_cast<std::uint8_t>('a' + i)});
  }
  const ByteVec encoded = encode(Execute{7, nine});
  // Index 1 sets bit 1 of the first byte (0x02) and index 8 sets bit 0 of the second (0x01). The
  // last 0x01 is the byte that announces the types.
  EXPECT_EQ((ByteVec(encoded.begin() + 10, encoded.begin() + 13)), (ByteVec{0x02, 0x01, 0x01}));
  for (int i = 0; i < 9; ++i) {
    // The types start at 10 + 2 + 1 = 13 and take two bytes each, NULL arguments included, so nine
    // of them end at 31, where the values begin.
    EXPECT_EQ(encoded[13 + 2 * i], 0xFD);
    EXPECT_EQ(encoded[14 + 2 * i], 0x00);
  }
  EXPECT_EQ((ByteVec(encoded.begin() + 31, encoded.end())), nine.values);
}

TEST(Commands, NullBitMapSizes) {
  // The counts sit on both sides of the byte boundaries: 8 arguments fill one byte, 9 need two and
  // 17 need three.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u}) {
    NullBitMap map;
    for (std::size_t i = 0; i < n; ++i) map.push(i % 3 == 0);
    EXPECT_EQ(map.bytes().size(), (n + 7) / 8) << n;
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ((map.bytes()[i / 8] >> (i % 8)) & 1, i % 3 == 0 ? 1 : 0);
  }
}

TEST(PrepareOk, Decodes) {
  // A zero status byte, the statement id in four bytes, columns and params in two each, a filler
  // byte, and warnings in two, all little-endian.
  const ByteVec payload{0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00};
  for (const ByteVec& p : {payload, concat({payload, {0xEE}})}) {
    auto ok = Packet<Bytes>{bytes(p)}.decode_with<PrepareOk>(Capabilities{});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->statement_id, 1u);
    EXPECT_EQ(ok->columns, 2);
    EXPECT_EQ(ok->params, 1);
    EXPECT_EQ(ok->warnings, 3);
  }
}

TEST(PrepareOk, Malformed) {
  const std::string module = "vorn_mysql::protocol::statement::prepare_ok";
  struct Case {
    ByteVec payload;
    std::string text;
  };
  // The length is checked before the first byte, so eleven 0xFF bytes give the length error and
  // not the one about the marker.
  const Case cases[] = {
      {ByteVec(11, 0x00), "PrepareOk expected 12 bytes but got 11 bytes"},
      {ByteVec(11, 0xFF), "PrepareOk expected 12 bytes but got 11 bytes"},
      {{}, "PrepareOk expected 12 bytes but got 0 bytes"},
      {concat({{0x01}, ByteVec(11, 0)}), "expected 0x00 (COM_STMT_PREPARE_OK) but found 0x01"},
      {concat({{0xFF}, ByteVec(11, 0)}), "expected 0x00 (COM_STMT_PREPARE_OK) but found 0xff"},
  };
  for (const auto& c : cases) {
    auto r = PrepareOk::decode_with(bytes(c.payload), Capabilities{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(protocol_text(r.error(), module), c.text);
  }
}
