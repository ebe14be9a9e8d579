#include <gtest/gtest.h>

#include "mysql/src/column.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/statement/row.hpp"
#include "mysql/src/protocol/text/row.hpp"
#include "mysql/tests/wire_support.hpp"

using namespace wire_test;
using vorn_mysql::column::MySqlColumn;
using vorn_mysql::protocol::packet::Packet;
using vorn_mysql::protocol::row::Range;
using vorn_mysql::protocol::statement::row::BinaryRow;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_mysql::protocol::text::row::TextRow;
using vorn_mysql::type_info::MySqlTypeInfo;
using Values = std::vector<std::optional<Range>>;

namespace {

std::vector<MySqlColumn> columns(const std::vector<ColumnType>& types) {
  std::vector<MySqlColumn> out;
  for (const auto type : types) {
    out.emplace_back(out.size(), vorn_core::ext::ustr::UStr::make(fmt::format("c{}", out.size())),
                     MySqlTypeInfo::binary(type));
  }
  return out;
}

std::vector<MySqlColumn> text_columns(std::size_t n) { return columns(std::vector(n, ColumnType::VarString)); }

}  // namespace

TEST(TextRow, Decodes) {
  struct Case {
    ByteVec payload;
    std::size_t columns;
    Values values;
  };
  const Case cases[] = {
      {{0xFB, 0x01, 0x61}, 2, {std::nullopt, Range{2, 3}}},
      {{0x00}, 1, {Range{1, 1}}},
      {{0x01, 0x61, 0x02, 0x62, 0x63, 0xEE, 0xEE}, 2, {Range{1, 2}, Range{3, 5}}},  // rest ignored
      {{}, 0, {}},
      {{0x61}, 0, {}},
      {concat({{0xFC, 0x2C, 0x01}, ByteVec(300, 'x')}), 1, {Range{3, 303}}},
  };
  for (const auto& c : cases) {
    const auto cols = text_columns(c.columns);
    auto row = Packet<Bytes>{bytes(c.payload)}.decode_with<TextRow>(std::span<const MySqlColumn>(cols));
    ASSERT_TRUE(row.has_value()) << row.error().display();
    EXPECT_EQ(row->row.values, c.values);
    EXPECT_EQ(row->row.storage.size(), c.payload.size());
  }
  const auto cols = text_columns(2);
  auto row = TextRow::decode_with(bytes({0xFB, 0x01, 0x61}), cols);
  EXPECT_EQ(row->row.get(0), std::nullopt);
  EXPECT_EQ(row->row.get(1)->size(), 1u);
  EXPECT_EQ(row->row.get(1)->front(), 0x61);
  EXPECT_EQ(row->row.get(2), std::nullopt);
}

TEST(TextRow, Malformed) {
  const std::string module = "vorn_mysql::protocol::text::row";
  const auto one = text_columns(1);
  auto r = TextRow::decode_with(bytes({0x05, 0x61, 0x62}), one);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(protocol_text(r.error(), module),
            "buffer exhausted when reading data for column " + one[0].debug() +
                "; decoded length is 5, but only 2 bytes remain in buffer. Malformed packet or protocol error?");

  // Lengths that lie (up to the largest 8-byte length), and rows that end early.
  const auto two = text_columns(2);
  const ByteVec lies[] = {
      {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x61},
      {0xFC, 0xFF},
      {0x01, 0x61},
      {0xFB},
      {},
  };
  for (const auto& payload : lies) {
    auto bad = TextRow::decode_with(bytes(payload), two);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(is_protocol(bad.error()));
  }
  every_prefix_fails({0x01, 0x61, 0x02, 0x62, 0x63}, 5,
                     [&](Bytes b) { return TextRow::decode_with(std::move(b), two); });
}

TEST(BinaryRow, Decodes) {
  struct Case {
    ByteVec payload;
    std::vector<ColumnType> types;
    Values values;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x2A, 0x00, 0x00, 0x00}, {ColumnType::Long}, {Range{1, 5}}},
      {{0x00, 0x04}, {ColumnType::Long}, {std::nullopt}},
      {{0x00, 0x00}, {}, {}},
      {{0x00, 0x00, 0x04, 0xE8, 0x07, 0x01, 0x02}, {ColumnType::Date}, {Range{1, 6}}},
      {{0x00, 0x00, 0x00}, {ColumnType::Date}, {Range{1, 2}}},  // the zero date
      {{0x00, 0x00, 0x03, 0x61, 0x62, 0x63}, {ColumnType::VarString}, {Range{2, 5}}},
      {{0x00, 0x00, 0x01, 0x02, 0x00, 0xEE}, {ColumnType::Tiny, ColumnType::Short}, {Range{1, 2}, Range{2, 4}}},
      {concat({{0x00, 0x00}, ByteVec(8, 1), ByteVec(8, 2), ByteVec(4, 3), ByteVec(4, 4), ByteVec(2, 5)}),
       {ColumnType::LongLong, ColumnType::Double, ColumnType::Float, ColumnType::Int24, ColumnType::Year},
       {Range{1, 9}, Range{9, 17}, Range{17, 21}, Range{21, 25}, Range{25, 27}}},
      // a NULL-typed column is always NULL
      {{0x00, 0x04}, {ColumnType::Null}, {std::nullopt}},
      // seven columns: two bitmap bytes; column 6's NULL bit is bit 0 of the second byte
      {{0x00, 0x00, 0x01, 1, 2, 3, 4, 5, 6},
       std::vector(7, ColumnType::Tiny),
       {Range{2, 3}, Range{3, 4}, Range{4, 5}, Range{5, 6}, Range{6, 7}, Range{7, 8}, std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto cols = columns(c.types);
    auto row = Packet<Bytes>{bytes(c.payload)}.decode_with<BinaryRow>(std::span<const MySqlColumn>(cols));
    ASSERT_TRUE(row.has_value()) << row.error().display();
    EXPECT_EQ(row->row.values, c.values);
    EXPECT_EQ(row->row.storage.size(), c.payload.size() - 1);  // without the header
  }
}

TEST(BinaryRow, BitmapSizes) {
  for (std::size_t n = 0; n <= 15; ++n) {
    const auto cols = columns(std::vector(n, ColumnType::Tiny));
    const std::size_t bitmap = (n + 9) / 8;
    EXPECT_EQ(bitmap, n <= 6 ? 1u : n <= 14 ? 2u : 3u);
    ByteVec all_null(1 + bitmap, 0xFF);
    all_null[0] = 0x00;
    auto row = BinaryRow::decode_with(bytes(all_null), cols);
    ASSERT_TRUE(row.has_value()) << n;
    EXPECT_EQ(row->row.values, Values(n, std::nullopt));
    if (n > 0) {
      ByteVec short_bitmap(bitmap, 0xFF);
      short_bitmap[0] = 0x00;
      EXPECT_FALSE(BinaryRow::decode_with(bytes(short_bitmap), cols).has_value()) << n;
    }
  }
}

TEST(BinaryRow, Malformed) {
  const std::string module = "vorn_mysql::protocol::statement::row";
  auto header = BinaryRow::decode_with(bytes({0x01, 0x00}), columns({}));
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(protocol_text(header.error(), module), "exepcted 0x00 (ROW) but found 0x01");

  struct Case {
    ByteVec payload;
    std::vector<ColumnType> types;
  };
  const Case cases[] = {
      {{}, {}},
      {{0x00}, {}},
      {{0x00, 0x00, 0x2A, 0x00, 0x00}, {ColumnType::Long}},
      {{0x00, 0x00}, {ColumnType::Tiny}},
      {{0x00, 0x00}, {ColumnType::Date}},
      {{0x00, 0x00, 0x0B, 0x01}, {ColumnType::Datetime}},
      {{0x00, 0x00, 0xFF, 0x01}, {ColumnType::Timestamp}},
      {{0x00, 0x00, 0x03, 0x61}, {ColumnType::Blob}},
      {{0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x61}, {ColumnType::Json}},
      {{0x00, 0x00, 0xFD, 0x00}, {ColumnType::NewDecimal}},
      {{0x00, 0x00, 0x01}, {ColumnType::Null}},  // a value for a NULL-typed column
  };
  for (const auto& c : cases) {
    auto r = BinaryRow::decode_with(bytes(c.payload), columns(c.types));
    ASSERT_FALSE(r.has_value()) << c.payload.size();
    EXPECT_TRUE(is_protocol(r.error())) << r.error().debug();
  }
  const ByteVec full{0x00, 0x00, 0x2A, 0x03, 0x61, 0x62, 0x63, 0x00};
  const auto cols = columns({ColumnType::Tiny, ColumnType::VarChar, ColumnType::Date});
  every_prefix_fails(full, full.size(), [&](Bytes b) { return BinaryRow::decode_with(std::move(b), cols); });
}
