/*
 * Fixes the visible behaviour of MySqlTypeInfo: its SQL name, equality, feature gate, text output
 * and JSON form. Most cases sit in tables that a loop runs through, with info() building a column
 * from a type, flags and an optional length. Equality is looser than a comparison of the fields,
 * so the JSON tests check type, flag bits and length separately. Writing and reading are each
 * tested against fixed text, then joined in one round trip.
 */
#include <gtest/gtest.h>

#include "mysql/src/type_info.hpp"
#include "mysql/src/types/mod.hpp"

namespace {

using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_mysql::type_info::MySqlTypeInfo;
using json = vorn_core::json::Value;

constexpr auto NONE = ColumnFlags::empty();
constexpr auto BINARY = ColumnFlags::BINARY;
constexpr auto UNSIGNED = ColumnFlags::UNSIGNED;
constexpr auto ENUM = ColumnFlags::ENUM;
constexpr auto NOT_NULL = ColumnFlags::NOT_NULL;

MySqlTypeInfo info(ColumnType type, ColumnFlags flags = NONE, std::optional<std::uint32_t> max_size = {}) {
  return {type, flags, max_size};
}

TEST(MySqlTypeInfo, Names) {
  struct Case {
    MySqlTypeInfo info;
    const char* name;
  };
  // A Tiny of length 1 is BOOLEAN even with UNSIGNED, while length 4 or no length gives TINYINT
  // UNSIGNED. The integer names show UNSIGNED, but FLOAT, DECIMAL, YEAR and BIT drop it. BINARY
  // picks the byte name over the text name, as in BLOB against TEXT. For String it outranks ENUM:
  // both flags give BINARY, ENUM alone gives ENUM, and neither gives CHAR.
  const Case cases[] = {
      {info(ColumnType::Decimal), "DECIMAL"},
      {info(ColumnType::NewDecimal, UNSIGNED), "DECIMAL"},
      {info(ColumnType::Tiny, NONE, 1), "BOOLEAN"},
      {info(ColumnType::Tiny, UNSIGNED, 1), "BOOLEAN"},
      {info(ColumnType::Tiny, UNSIGNED, 4), "TINYINT UNSIGNED"},
      {info(ColumnType::Tiny, UNSIGNED), "TINYINT UNSIGNED"},
      {info(ColumnType::Tiny), "TINYINT"},
      {info(ColumnType::Short, UNSIGNED), "SMALLINT UNSIGNED"},
      {info(ColumnType::Short), "SMALLINT"},
      {info(ColumnType::Long, UNSIGNED | NOT_NULL), "INT UNSIGNED"},
      {info(ColumnType::Long), "INT"},
      {info(ColumnType::LongLong, UNSIGNED), "BIGINT UNSIGNED"},
      {info(ColumnType::LongLong), "BIGINT"},
      {info(ColumnType::Int24, UNSIGNED), "MEDIUMINT UNSIGNED"},
      {info(ColumnType::Int24), "MEDIUMINT"},
      {info(ColumnType::Float, UNSIGNED), "FLOAT"},
      {info(ColumnType::Double), "DOUBLE"},
      {info(ColumnType::Null), "NULL"},
      {info(ColumnType::Timestamp), "TIMESTAMP"},
      {info(ColumnType::Date), "DATE"},
      {info(ColumnType::Time), "TIME"},
      {info(ColumnType::Datetime), "DATETIME"},
      {info(ColumnType::Year, UNSIGNED), "YEAR"},
      {info(ColumnType::Bit, UNSIGNED), "BIT"},
      {info(ColumnType::Json, BINARY), "JSON"},
      {info(ColumnType::Enum, BINARY), "ENUM"},
      {info(ColumnType::Set), "SET"},
      {info(ColumnType::Geometry), "GEOMETRY"},
      {info(ColumnType::VarChar, BINARY), "VARBINARY"},
      {info(ColumnType::VarChar), "VARCHAR"},
      {info(ColumnType::VarString, BINARY), "VARBINARY"},
      {info(ColumnType::VarString, NOT_NULL), "VARCHAR"},
      {info(ColumnType::TinyBlob, BINARY), "TINYBLOB"},
      {info(ColumnType::TinyBlob), "TINYTEXT"},
      {info(ColumnType::MediumBlob, BINARY), "MEDIUMBLOB"},
      {info(ColumnType::MediumBlob), "MEDIUMTEXT"},
      {info(ColumnType::LongBlob, BINARY), "LONGBLOB"},
      {info(ColumnType::LongBlob), "LONGTEXT"},
      {info(ColumnType::Blob, BINARY | ColumnFlags::BLOB), "BLOB"},
      {info(ColumnType::Blob, ColumnFlags::BLOB), "TEXT"},
      {info(ColumnType::String, BINARY | ENUM), "BINARY"},
      {info(ColumnType::String, ENUM), "ENUM"},
      {info(ColumnType::String), "CHAR"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.info.name(), c.name) << c.info.debug();
}

TEST(MySqlTypeInfo, Equality) {
  struct Case {
    MySqlTypeInfo a, b;
    bool equal;
  };
  // What counts depends on the type. Integers compare the type and UNSIGNED, so NOT_NULL or
  // PRIMARY_KEY on a Long makes no difference. Year disregards even UNSIGNED. Text and blob types
  // are stricter: NOT_NULL on one VarString is enough to differ, and so is the unnamed bit 0x4000
  // in 0x4080. Length does not count, as 10 against 3 for a Date shows.
  const Case cases[] = {
      {info(ColumnType::VarString), info(ColumnType::VarString, NOT_NULL), false},
      {info(ColumnType::Blob, BINARY), info(ColumnType::Blob, BINARY, 100), true},
      {info(ColumnType::String, ColumnFlags::from_bits_retain(0x4080)), info(ColumnType::String, BINARY), false},
      {info(ColumnType::Long), info(ColumnType::Long, NOT_NULL | ColumnFlags::PRIMARY_KEY), true},
      {info(ColumnType::Long, UNSIGNED), info(ColumnType::Long), false},
      {info(ColumnType::Int24, UNSIGNED | NOT_NULL), info(ColumnType::Int24, UNSIGNED | BINARY), true},
      {info(ColumnType::Date, BINARY, 10), info(ColumnType::Date, NOT_NULL, 3), true},
      {info(ColumnType::Year, UNSIGNED), info(ColumnType::Year), true},
      {info(ColumnType::Tiny), info(ColumnType::Short), false},
      {info(ColumnType::Tiny, UNSIGNED), info(ColumnType::Short, UNSIGNED), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.debug() << " vs " << c.b.debug();
    // Checked in both directions, since a comparison that takes its rule from one operand could be
    // lopsided.
    EXPECT_EQ(c.b == c.a, c.equal) << c.b.debug() << " vs " << c.a.debug();
    EXPECT_EQ(c.a.type_compatible(c.b), c.equal);
  }
  EXPECT_FALSE(info(ColumnType::Null).is_void());
}

TEST(MySqlTypeInfo, FeatureGate) {
  struct Case {
    ColumnType type;
    std::optional<std::string_view> gate;
  };
  // Decimal and NewDecimal share the name DECIMAL but not the gate: NewDecimal has "bigdecimal",
  // Decimal none. Year has no gate either, unlike the other date and time types.
  const Case cases[] = {
      {ColumnType::Timestamp, "time"}, {ColumnType::Date, "time"},   {ColumnType::Time, "time"},
      {ColumnType::Datetime, "time"},  {ColumnType::Json, "json"},   {ColumnType::NewDecimal, "bigdecimal"},
      {ColumnType::Decimal, {}},       {ColumnType::Year, {}},       {ColumnType::Blob, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(info(c.type).type_feature_gate(), c.gate) << int(c.type);
}

TEST(MySqlTypeInfo, DisplayAndDebug) {
  EXPECT_EQ(fmt::format("{}", info(ColumnType::Long)), "INT");
  // Width and alignment apply to the whole name: INT padded to ten leaves seven spaces before the
  // bar.
  EXPECT_EQ(fmt::format("{:<10}|", info(ColumnType::Long)), "INT       |");
  EXPECT_EQ(fmt::format("{:>6}", info(ColumnType::Long)), "   INT");
  EXPECT_EQ(info(ColumnType::VarString, NOT_NULL | BINARY, 20).debug(),
            "MySqlTypeInfo { type: VarString, flags: ColumnFlags(NOT_NULL | BINARY), max_size: Some(20) }");
  // Empty flags print as 0x0 in the debug text but as an empty string in JSON, so the two forms
  // cannot share one flag printer unchanged.
  EXPECT_EQ(info(ColumnType::Date).debug(), "MySqlTypeInfo { type: Date, flags: ColumnFlags(0x0), max_size: None }");
}

TEST(MySqlTypeInfo, JsonWrite) {
  EXPECT_EQ(info(ColumnType::LongLong, NOT_NULL | ColumnFlags::PRIMARY_KEY | ColumnFlags::AUTO_INCREMENT |
                                           ColumnFlags::NUM, 20)
                .to_json()
                .dump(2),
            "{\n  \"type\": \"LongLong\",\n  \"flags\": \"NOT_NULL | PRIMARY_KEY | AUTO_INCREMENT | NUM\",\n"
            "  \"max_size\": 20\n}");
  EXPECT_EQ(info(ColumnType::VarString).to_json().dump(), R"({"type":"VarString","flags":"","max_size":null})");
  // 0x4001 is NOT_NULL (0x1) plus a bit without a name. The remainder is written in hexadecimal so
  // that reading it back loses nothing.
  EXPECT_EQ(info(ColumnType::Long, ColumnFlags::from_bits_retain(0x4001)).to_json().dump(),
            R"({"type":"Long","flags":"NOT_NULL | 0x4000","max_size":null})");
}

TEST(MySqlTypeInfo, JsonRead) {
  struct Case {
    const char* text;
    MySqlTypeInfo expected;
  };
  // Reading is more lenient than writing: key order is free, an unknown key is skipped, a missing
  // max_size means none, and of a repeated max_size the last wins, here 20 over 10. The type may
  // also be an object with a null value, and the whole may be an array in field order with the
  // length left off. 4294967295 is the largest length a u32 holds.
  const Case cases[] = {
      {R"({"type":"VarString","flags":"","max_size":null})", info(ColumnType::VarString)},
      {R"({"type":"VarString","flags":""})", info(ColumnType::VarString)},
      {R"({"max_size":7,"flags":"NOT_NULL | 0x4000","type":"Long"})",
       info(ColumnType::Long, ColumnFlags::from_bits_retain(0x4001), 7)},
      {R"({"type":"Tiny","flags":"","max_size":10,"max_size":20})", info(ColumnType::Tiny, NONE, 20)},
      {R"({"type":"Tiny","flags":"","extra":[1,2],"max_size":4294967295})",
       info(ColumnType::Tiny, NONE, 4294967295u)},
      {R"({"type":{"Json":null},"flags":"BINARY"})", info(ColumnType::Json, BINARY)},
      {R"(["Blob","BINARY"])", info(ColumnType::Blob, BINARY)},
      {R"(["Blob","BINARY",3])", info(ColumnType::Blob, BINARY, 3)},
  };
  for (const auto& c : cases) {
    const auto read = MySqlTypeInfo::from_json(json::parse(c.text));
    // Must stop here on failure, because the checks below dereference the result.
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().message();
    // Compared field by field, because == would let through a wrong length or a lost NOT_NULL on a
    // number.
    EXPECT_EQ(read->type, c.expected.type) << c.text;
    EXPECT_EQ(read->flags.bits(), c.expected.flags.bits()) << c.text;
    EXPECT_EQ(read->max_size, c.expected.max_size) << c.text;
  }
  // The flags keep every bit on the way back, unnamed ones too.
  const auto round = info(ColumnType::String, ColumnFlags::from_bits_retain(0xFFFF), 3);
  // Goes through text, so the flag names and any hexadecimal remainder are parsed again.
  const auto back = MySqlTypeInfo::from_json(json::parse(round.to_json().dump()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->flags.bits(), 0xFFFF);
  EXPECT_EQ(back->max_size, 3u);
}

TEST(MySqlTypeInfo, JsonReadErrors) {
  struct Case {
    const char* text;
    // Null for the unknown variant, where just the start of the message is checked.
    const char* message;
  };
  // Missing fields are reported in field order, so an empty object names `type`. A number outside
  // u32 is an invalid value, but a string is an invalid type; -1 and 4294967296 lie just beyond
  // either end of the range. An array needs two or three elements, so lengths 1 and 4 fail.
  const Case cases[] = {
      {R"({"type":"VarString"})", "missing field `flags`"},
      {R"({"flags":""})", "missing field `type`"},
      {R"({})", "missing field `type`"},
      {R"({"type":"varstring","flags":""})", nullptr},
      {R"({"type":"Long","flags":null})", "invalid type: null, expected a string value of `|` separated flags"},
      {R"({"type":"Long","flags":32})", "invalid type: integer `32`, expected a string value of `|` separated flags"},
      {R"({"type":"Long","flags":"UNSIGNED|"})", "encountered empty flag"},
      {R"({"type":"Long","flags":"","max_size":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"Long","flags":"","max_size":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"Long","flags":"","max_size":"3"})", "invalid type: string \"3\", expected u32"},
      // The faulty value under the key first in byte order is reported.
      {R"({"type":5,"flags":7})", "invalid type: integer `7`, expected a string value of `|` separated flags"},
      {R"(["Long"])", "invalid length 1, expected struct MySqlTypeInfo with 3 elements"},
      {R"(["Long","",1,2])", "invalid length 4, expected struct MySqlTypeInfo with 3 elements"},
      {R"("Long")", "invalid type: string \"Long\", expected struct MySqlTypeInfo"},
      {R"(null)", "invalid type: null, expected struct MySqlTypeInfo"},
  };
  for (const auto& c : cases) {
    const auto read = MySqlTypeInfo::from_json(json::parse(c.text));
    ASSERT_FALSE(read.has_value()) << c.text;
    if (c.message) EXPECT_EQ(read.error().message(), c.message) << c.text;
    else EXPECT_TRUE(read.error().message().starts_with("unknown variant `varstring`")) << read.error().message();
  }
}

}  // namespace
