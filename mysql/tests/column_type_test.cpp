/*
 * Checks the column type codes and column flags in each form they take: number, text, JSON and
 * debug output. Types are tested from code to value to name and back, with the exact errors for
 * unknown ones. Flags are a 16-bit set in which 0x4000 has no name; the text form writes such a
 * bit in hex so that parsing returns the same bits. The JSON form of flags is this same text, and
 * its reader passes on the parser's errors.
 */
#include <gtest/gtest.h>

#include "mysql/src/protocol/text/column.hpp"

namespace {

using namespace vorn_mysql::protocol::text::column;
using json = vorn_core::json::Value;

TEST(ColumnType, CodesAndValueNames) {
  struct Case {
    std::uint8_t code;
    ColumnType type;
    const char* name;
  };
  const Case cases[] = {
      {0x00, ColumnType::Decimal, "Decimal"},     {0x01, ColumnType::Tiny, "Tiny"},
      {0x09, ColumnType::Int24, "Int24"},         {0x0D, ColumnType::Year, "Year"},
      {0x0F, ColumnType::VarChar, "VarChar"},     {0x10, ColumnType::Bit, "Bit"},
      {0xF5, ColumnType::Json, "Json"},           {0xF6, ColumnType::NewDecimal, "NewDecimal"},
      {0xFD, ColumnType::VarString, "VarString"}, {0xFE, ColumnType::String, "String"},
      {0xFF, ColumnType::Geometry, "Geometry"},
  };
  // Each case ties the wire code, the enumerator and the name together, so a shifted table is
  // caught even where the name round trip still holds.
  for (const auto& c : cases) {
    const auto type = try_from_u16(c.code);
    ASSERT_TRUE(type.has_value()) << int(c.code);
    EXPECT_EQ(*type, c.type);
    EXPECT_EQ(value_name(c.type), c.name);
    EXPECT_EQ(from_value_name(c.name), c.type);
  }
  // The counter is wider than a byte on purpose: a std::uint8_t would wrap from 0xFF to 0 and the
  // loop would never end.
  for (unsigned code = 0xF5; code <= 0xFF; ++code) EXPECT_TRUE(try_from_u16(std::uint8_t(code)).has_value());
  // Every type's name reads back to it.
  for (const auto type : ALL_COLUMN_TYPES) EXPECT_EQ(from_value_name(value_name(type)), type);
}

TEST(ColumnType, UnknownCodes) {
  struct Case {
    std::uint8_t code;
    const char* shown;
  };
  // These codes lie in or at the edges of the gap between 0x10 and 0xF5, or just past 0x0D. The
  // hex is lower case and padded to two digits, so 0x0E is shown as 0e.
  for (const Case& c : {Case{0x0E, "0e"}, Case{0x11, "11"}, Case{0xF4, "f4"}}) {
    const auto type = try_from_u16(c.code);
    ASSERT_FALSE(type.has_value());
    ASSERT_TRUE(type.error().is<vorn_core::error::Error::Protocol>());
    const std::string& message = type.error().get_if<vorn_core::error::Error::Protocol>()->message;
    // The message goes on with the place that raised it, in parentheses. Only the module is
    // compared, so the rest may change without breaking the test.
    EXPECT_TRUE(message.starts_with(std::string("unknown column type 0x") + c.shown +
                                    " (vorn_mysql::protocol::text::column:"))
        << message;
    EXPECT_TRUE(message.ends_with(")")) << message;
  }
}

TEST(ColumnType, Json) {
  EXPECT_EQ(column_type_to_json(ColumnType::VarString).dump(), "\"VarString\"");
  EXPECT_EQ(column_type_from_json(json("LongLong")), ColumnType::LongLong);
  // Besides the plain string, a type may be an object with its name as the only key and null as
  // the value.
  EXPECT_EQ(column_type_from_json(json::parse(R"({"Blob": null})")), ColumnType::Blob);

  // Names are case-sensitive. The error lists the accepted names in order, so adding or renaming a
  // type changes this text.
  const auto lower = column_type_from_json(json("varstring"));
  ASSERT_FALSE(lower.has_value());
  EXPECT_EQ(lower.error().message(),
            "unknown variant `varstring`, expected one of `Decimal`, `Tiny`, `Short`, `Long`, `Float`, "
            "`Double`, `Null`, `Timestamp`, `LongLong`, `Int24`, `Date`, `Time`, `Datetime`, `Year`, "
            "`VarChar`, `Bit`, `Json`, `NewDecimal`, `Enum`, `Set`, `TinyBlob`, `MediumBlob`, `LongBlob`, "
            "`Blob`, `VarString`, `String`, `Geometry`");
  struct Bad {
    const char* text;
    const char* message;
  };
  // An object must have exactly one key, so none and two fail alike. With one key, a known name
  // still fails if its value is not null.
  const Bad bad[] = {
      {"3", "invalid type: integer `3`, expected enum ColumnType"},
      {"null", "invalid type: null, expected enum ColumnType"},
      {R"({"Blob": 1})", "invalid type: integer `1`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Blob": null, "Json": null})", "invalid value: map, expected map with a single key"},
      // In the object form too the name is checked before its value.
      {R"({"blob": 1})", "unknown variant `blob`, expected one of `Decimal`"},
  };
  for (const auto& c : bad) {
    const auto type = column_type_from_json(json::parse(c.text));
    ASSERT_FALSE(type.has_value()) << c.text;
    EXPECT_TRUE(type.error().message().starts_with(c.message)) << c.text << ": " << type.error().message();
  }
}

TEST(ColumnFlags, TextForm) {
  struct Case {
    std::uint16_t bits;
    const char* text;
  };
  // Names are written from the lowest bit up. The bit without a name comes last in hex, even after
  // NUM, which is the higher bit 0x8000. An empty set gives an empty string.
  const Case cases[] = {
      {0x0081, "NOT_NULL | BINARY"},
      {0x4001, "NOT_NULL | 0x4000"},
      {0x4000, "0x4000"},
      {0x0000, ""},
      {0x8000, "NUM"},
      {0x1203, "NOT_NULL | PRIMARY_KEY | AUTO_INCREMENT | NO_DEFAULT_VALUE"},
      {0xFFFF,
       "NOT_NULL | PRIMARY_KEY | UNIQUE_KEY | MULTIPLE_KEY | BLOB | UNSIGNED | ZEROFILL | BINARY | ENUM | "
       "AUTO_INCREMENT | TIMESTAMP | SET | NO_DEFAULT_VALUE | ON_UPDATE_NOW | NUM | 0x4000"},
  };
  for (const auto& c : cases) {
    // The retaining constructor is needed here, as truncating would drop 0x4000 before it could be
    // written.
    const auto flags = ColumnFlags::from_bits_retain(c.bits);
    EXPECT_EQ(flags.to_string(), c.text) << c.bits;
    EXPECT_EQ(column_flags_to_json(flags).get<std::string>(), c.text);
    const auto back = ColumnFlags::parse(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(back->bits(), c.bits) << c.text;
  }
}

TEST(ColumnFlags, Parse) {
  struct Case {
    const char* text;
    std::uint16_t bits;
  };
  // Names may stand in any order with or without blanks around the bar, and text that is blank as
  // a whole means no flags. Hex parts take either letter case and are joined with the names: NUM |
  // 0x1 is 0x8000 with 0x0001, so 0x8001.
  const Case good[] = {
      {"", 0},
      {"   ", 0},
      {"  NOT_NULL|BINARY  ", 0x0081},
      {"BINARY | NOT_NULL", 0x0081},
      {"0x4000", 0x4000},
      {"0xFFFF", 0xFFFF},
      {"0xff", 0x00FF},
      {"NUM | 0x1", 0x8001},
      // White space is any Unicode white space, as in a hand-edited file.
      {"\u00a0NOT_NULL\u3000|\u2003BINARY\u0085", 0x0081},
      {"\u2028\t\u00a0", 0},
  };
  for (const auto& c : good) {
    const auto flags = ColumnFlags::parse(c.text);
    ASSERT_TRUE(flags.has_value()) << c.text << ": " << flags.error();
    EXPECT_EQ(flags->bits(), c.bits) << c.text;
  }
  struct Bad {
    const char* text;
    const char* message;
  };
  // Once there is a bar, each part must be non-empty, even though fully blank text is accepted.
  // Trimming works only on the ends of a part, so NOT NULL stays one unknown name. Hex needs at
  // least one digit, no sign, and a value that fits 16 bits: 0x10000 is one too large.
  const Bad bad[] = {
      {"NOT_NULL || BINARY", "encountered empty flag"},
      {"NOT_NULL |", "encountered empty flag"},
      {"| NOT_NULL", "encountered empty flag"},
      {"not_null", "unrecognized named flag"},
      {"NOT NULL", "unrecognized named flag"},
      // A zero-width space is no white space.
      {"\u200bNOT_NULL", "unrecognized named flag"},
      {"NOT_NULL |\u00a0", "encountered empty flag"},
      {"0x", "invalid hex flag"},
      {"0x10000", "invalid hex flag"},
      {"0x-1", "invalid hex flag"},
      {"0xg", "invalid hex flag"},
  };
  for (const auto& c : bad) {
    const auto flags = ColumnFlags::parse(c.text);
    ASSERT_FALSE(flags.has_value()) << c.text;
    EXPECT_EQ(flags.error(), c.message) << c.text;
  }
}

TEST(ColumnFlags, OperationsAndDebug) {
  const auto flags = ColumnFlags::NOT_NULL | ColumnFlags::BINARY;
  EXPECT_EQ(flags.bits(), 0x0081);
  EXPECT_TRUE(flags.contains(ColumnFlags::BINARY));
  // contains asks for every given bit: BINARY is set but UNSIGNED is not, so the answer is false.
  EXPECT_FALSE(flags.contains(ColumnFlags::BINARY | ColumnFlags::UNSIGNED));
  // Truncating clears only the unnamed bit: 0xFFFF without 0x4000 is 0xBFFF.
  EXPECT_EQ(ColumnFlags::from_bits_truncate(0xFFFF).bits(), 0xBFFF);
  EXPECT_EQ(ColumnFlags::from_bits_retain(0xFFFF).bits(), 0xFFFF);
  // The debug form shows an empty set as 0x0, whereas to_string gives an empty string.
  EXPECT_EQ(ColumnFlags::empty().debug(), "ColumnFlags(0x0)");
  EXPECT_EQ(flags.debug(), "ColumnFlags(NOT_NULL | BINARY)");
  EXPECT_EQ(ColumnFlags::from_bits_retain(0x4000).debug(), "ColumnFlags(0x4000)");
}

TEST(ColumnFlags, Json) {
  EXPECT_EQ(column_flags_from_json(json("NOT_NULL | UNSIGNED"))->bits(), 0x0021);
  // Only text is accepted; a number is refused even though 1 would be the bits of NOT_NULL.
  const auto number = column_flags_from_json(json(1));
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().message(), "invalid type: integer `1`, expected a string value of `|` separated flags");
  EXPECT_EQ(column_flags_from_json(json(nullptr)).error().message(),
            "invalid type: null, expected a string value of `|` separated flags");
  EXPECT_EQ(column_flags_from_json(json("BINARY ||")).error().message(), "encountered empty flag");
}

}  // namespace
