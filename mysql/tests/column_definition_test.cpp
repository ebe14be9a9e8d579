/*
 * Decodes column definition packets built by hand and checks each field, the tolerated variations
 * and the errors. Def holds the field values of a valid packet; a test changes one of them, calls
 * encode for the bytes and hands these to decode. The names are length-encoded strings that come
 * first, followed by a length and a block of fixed-size fields. Names are checked as UTF-8 when
 * read, not when the packet is decoded.
 */
#include <gtest/gtest.h>

#include "mysql/src/io/buf_mut.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/text/column.hpp"
#include "mysql/src/type_info.hpp"
#include "mysql/tests/wire_support.hpp"

using namespace wire_test;
using vorn_mysql::protocol::capabilities::Capabilities;
using vorn_mysql::protocol::packet::Packet;
using vorn_mysql::protocol::text::column::ColumnDefinition;
using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_mysql::type_info::MySqlTypeInfo;

namespace {

struct Def {
  std::string catalog = "def", schema = "app", table_alias = "u", table = "users", alias = "id", name = "user_id";
  // Length of the fixed fields as sent, kept as raw bytes so that a test can use another value or
  // a longer encoding.
  ByteVec fixed_len{0x0C};
  std::uint16_t char_set = 63;
  std::uint32_t max_size = 11;
  std::uint8_t type = 0x03;
  // 0x4203 is NOT_NULL (0x0001), PRIMARY_KEY (0x0002), AUTO_INCREMENT (0x0200) and the unnamed bit
  // 0x4000, which decoding drops.
  std::uint16_t flags = 0x4203;
  std::uint8_t decimals = 0;
  ByteVec tail{0x00, 0x00};

  ByteVec encode() const {
    ByteVec out;
    // The order is that of the wire; alias comes before name, and swapping them would go unnoticed
    // by the decoder, as both are plain strings.
    for (const auto* s : {&catalog, &schema, &table_alias, &table, &alias, &name}) {
      vorn_mysql::io::buf_mut::put_bytes_lenenc(out, text(*s));
    }
    out.insert(out.end(), fixed_len.begin(), fixed_len.end());
    vorn_mysql::io::buf_mut::put_uint_le(out, char_set, 2);
    vorn_mysql::io::buf_mut::put_uint_le(out, max_size, 4);
    out.push_back(type);
    vorn_mysql::io::buf_mut::put_uint_le(out, flags, 2);
    out.push_back(decimals);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }
};

std::expected<ColumnDefinition, Error> decode(const ByteVec& payload) {
  return Packet<Bytes>{bytes(payload)}.decode_with<ColumnDefinition>(Capabilities::requested(false));
}

}  // namespace

TEST(ColumnDefinition, Decodes) {
  auto def = decode(Def{}.encode());
  ASSERT_TRUE(def.has_value()) << def.error().display();
  EXPECT_EQ(def->catalog.view(), "def");
  EXPECT_EQ(def->schema.view(), "app");
  EXPECT_EQ(def->table_alias.view(), "u");
  EXPECT_EQ(def->table.view(), "users");
  EXPECT_EQ(def->alias().value(), "id");
  EXPECT_EQ(def->name().value(), "user_id");
  EXPECT_EQ(def->char_set, 63);
  EXPECT_EQ(def->max_size, 11u);
  EXPECT_EQ(def->type, ColumnType::Long);
  EXPECT_EQ(def->flags, ColumnFlags::NOT_NULL | ColumnFlags::PRIMARY_KEY | ColumnFlags::AUTO_INCREMENT);
  EXPECT_EQ(def->decimals, 0);
  EXPECT_EQ(MySqlTypeInfo::from_column(*def), (MySqlTypeInfo{ColumnType::Long, def->flags, 11u}));
  // Checked on its own, so that the test does not rely on the type info comparison above looking
  // at max_size.
  EXPECT_EQ(MySqlTypeInfo::from_column(*def).max_size, 11u);
}

TEST(ColumnDefinition, FieldVariants) {
  {  // bit 0x4000 has no name and is dropped
    Def d;
    d.flags = 0xC021;
    auto def = decode(d.encode());
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->flags.bits(), 0x8021);
    EXPECT_EQ(def->flags.to_string(), "NOT_NULL | UNSIGNED | NUM");
  }
  {  // an empty client-side name is kept as it is
    Def d;
    d.alias = "";
    auto def = decode(d.encode());
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->alias().value(), "");
    EXPECT_EQ(def->name().value(), "user_id");
  }
  {  // extra bytes, no filler, and a fixed-fields length that is not 0x0c are all fine
    Def d;
    d.tail = {1, 2, 3, 4, 5};
    EXPECT_TRUE(decode(d.encode()).has_value());
    d.tail = {};
    // The value 1 in the three-byte form: the decoder has to read the length as a length-encoded
    // integer, not skip a single byte.
    d.fixed_len = {0xFC, 0x01, 0x00};
    EXPECT_TRUE(decode(d.encode()).has_value());
  }
  {  // the names share the packet's storage
    const ByteVec payload = Def{}.encode();
    Bytes in = bytes(payload);
    const auto* base = in.data();
    auto def = ColumnDefinition::decode_with(in, Capabilities{});
    // One length byte (0x03) stands before "def", so the catalog starts at offset 1 of the payload
    // when nothing is copied.
    EXPECT_EQ(def->catalog.data(), base + 1);
  }
}

TEST(ColumnDefinition, InvalidNamesFailOnlyWhenRead) {
  Def d;
  // 0xFF can never occur in UTF-8; the valid "a" before it makes the reported index 1 rather than
  // 0.
  d.name = "a\xFF";
  d.alias = "ok";
  auto def = decode(d.encode());
  ASSERT_TRUE(def.has_value());
  EXPECT_EQ(def->alias().value(), "ok");
  auto name = def->name();
  ASSERT_FALSE(name.has_value());
  ASSERT_TRUE(name.error().is<Error::Protocol>());
  EXPECT_EQ(name.error().get_if<Error::Protocol>()->message, "invalid utf-8 sequence of 1 bytes from index 1");
}

TEST(ColumnDefinition, Malformed) {
  {
    Def d;
    d.type = 0x0E;
    auto r = decode(d.encode());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(protocol_text(r.error(), "vorn_mysql::protocol::text::column"), "unknown column type 0x0e");
    // ...but only once every fixed field is there: cut inside them, it is the short-packet error.
    ByteVec cut = d.encode();
    // Removes the two tail bytes and the decimals byte, leaving 9 of the 10 fixed bytes (2 + 4 + 1
    // + 2 + 1). The type byte 0x0E is still present, so the length check must run before the type
    // is examined.
    cut.resize(cut.size() - 3);
    auto short_r = decode(cut);
    ASSERT_FALSE(short_r.has_value());
    EXPECT_EQ(protocol_text(short_r.error(), "vorn_mysql::protocol::text::column"),
              "column definition ends inside its fixed fields: 9 of 10 bytes remain");
  }
  // Truncated at every field: everything up to the decimals byte is needed.
  Def d;
  // With no tail the packet ends at the decimals byte, so every shorter prefix lacks something
  // required.
  d.tail = {};
  const ByteVec full = d.encode();
  every_prefix_fails(full, full.size(), [](Bytes b) { return ColumnDefinition::decode_with(std::move(b), {}); });
  // A name whose length lies.
  ByteVec lie = full;
  // 0xFE replaces the length 0x03 and announces an eight-byte length, so the bytes of the
  // following text become a huge count.
  lie[0] = 0xFE;
  EXPECT_FALSE(decode(lie).has_value());
}
