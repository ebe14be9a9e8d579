/*
 * Checks how MySQL column types and the library's value types are matched, using tables of cases
 * that a loop runs through. The first tests cover the column type a value type reports for itself
 * and the columns it accepts. The later ones cover the lookup from a column to a type path, the
 * feature gate and the order of the mapping rows. The tables belong together: several value types
 * may accept one column, yet the lookup must settle on one fixed path for it.
 */
#include <gtest/gtest.h>

#include "mysql/src/type_checking.hpp"
#include "mysql/src/types/mod.hpp"

namespace {

using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_mysql::type_info::MySqlTypeInfo;
using vorn_mysql::types::ValueType;
namespace types = vorn_mysql::types;
namespace tc = vorn_mysql::type_checking;

constexpr auto NONE = ColumnFlags::empty();
constexpr auto BINARY = ColumnFlags::BINARY;
constexpr auto UNSIGNED = ColumnFlags::UNSIGNED;
constexpr auto NOT_NULL = ColumnFlags::NOT_NULL;
constexpr auto BLOB = ColumnFlags::BLOB;

// Leaving out max_size is not the same as a length of 1: a Tiny of length 1 is named BOOLEAN, one
// without a length TINYINT.
MySqlTypeInfo info(ColumnType type, ColumnFlags flags = NONE, std::optional<std::uint32_t> max_size = {}) {
  return {type, flags, max_size};
}

TEST(ValueTypes, OwnTypeInformation) {
  struct Case {
    ValueType value_type;
    ColumnType type;
    // Raw bits, so that a row states the exact number: 0x00A0 is 0x0080 plus 0x0020, and that
    // extra bit separates TINYINT UNSIGNED from TINYINT.
    std::uint16_t flags;
    const char* name;
  };
  // Value types may share a column type: String and Str both report VARCHAR. The two JSON types
  // report a String column with 0x0080, so their name is BINARY and not JSON.
  const Case cases[] = {
      {ValueType::I8, ColumnType::Tiny, 0x0080, "TINYINT"},
      {ValueType::U8, ColumnType::Tiny, 0x00A0, "TINYINT UNSIGNED"},
      {ValueType::I64, ColumnType::LongLong, 0x0080, "BIGINT"},
      {ValueType::U64, ColumnType::LongLong, 0x00A0, "BIGINT UNSIGNED"},
      {ValueType::F32, ColumnType::Float, 0x0080, "FLOAT"},
      {ValueType::String, ColumnType::VarString, 0x0000, "VARCHAR"},
      {ValueType::Str, ColumnType::VarString, 0x0000, "VARCHAR"},
      {ValueType::VecU8, ColumnType::Blob, 0x0080, "BLOB"},
      {ValueType::ByteSlice, ColumnType::Blob, 0x0080, "BLOB"},
      {ValueType::DateValue, ColumnType::Date, 0x0080, "DATE"},
      {ValueType::TimeOfDayValue, ColumnType::Time, 0x0080, "TIME"},
      {ValueType::MySqlTime, ColumnType::Time, 0x0080, "TIME"},
      {ValueType::DateTimeValue, ColumnType::Datetime, 0x0080, "DATETIME"},
      {ValueType::UtcDateTimeValue, ColumnType::Timestamp, 0x0080, "TIMESTAMP"},
      {ValueType::Json, ColumnType::String, 0x0080, "BINARY"},
      {ValueType::JsonValue, ColumnType::String, 0x0080, "BINARY"},
  };
  for (const auto& c : cases) {
    const auto& own = types::type_info_of(c.value_type);
    // Type and flag bits are compared separately because == on MySqlTypeInfo ignores some flags; a
    // stray NOT_NULL on a number would pass unseen.
    EXPECT_EQ(own.type, c.type) << types::row(c.value_type).path;
    EXPECT_EQ(own.flags.bits(), c.flags) << types::row(c.value_type).path;
    EXPECT_FALSE(own.max_size.has_value());
    EXPECT_EQ(own.name(), c.name);
  }
  // The rows are in the order of the enumeration.
  for (std::size_t i = 0; i < types::VALUE_TYPE_COUNT; ++i)
    EXPECT_EQ(static_cast<std::size_t>(types::value_types()[i].value_type), i);
}

TEST(ValueTypes, Compatibility) {
  struct Case {
    ValueType value_type;
    MySqlTypeInfo given;
    bool accepted;
  };
  // For integers the sign decides and the width does not: I8 accepts a LongLong but refuses a Tiny
  // with UNSIGNED. U64 takes Year and Bit when they carry UNSIGNED, while I64 refuses both even
  // then. String refuses a Blob with BINARY, whereas VecU8 takes a VarChar without it, so bytes
  // may hold text but not the reverse. DateTimeValue refuses a Timestamp; UtcDateTimeValue takes
  // Datetime and Timestamp alike.
  const Case cases[] = {
      {ValueType::I8, info(ColumnType::LongLong), true},
      {ValueType::I8, info(ColumnType::Int24, NOT_NULL), true},
      {ValueType::I8, info(ColumnType::Tiny, UNSIGNED), false},
      {ValueType::I64, info(ColumnType::Year), false},
      {ValueType::I64, info(ColumnType::Year, UNSIGNED), false},
      {ValueType::I64, info(ColumnType::Bit, UNSIGNED), false},
      {ValueType::I32, info(ColumnType::Float), false},
      {ValueType::U8, info(ColumnType::LongLong, UNSIGNED), true},
      {ValueType::U64, info(ColumnType::Year, UNSIGNED), true},
      {ValueType::U64, info(ColumnType::Bit, UNSIGNED), true},
      {ValueType::U64, info(ColumnType::Bit), false},
      {ValueType::U16, info(ColumnType::Short), false},
      {ValueType::F32, info(ColumnType::Double, NOT_NULL), true},
      {ValueType::F64, info(ColumnType::Float), true},
      {ValueType::F64, info(ColumnType::NewDecimal), false},
      {ValueType::String, info(ColumnType::Blob, BINARY), false},
      {ValueType::String, info(ColumnType::Enum, NOT_NULL), true},
      {ValueType::String, info(ColumnType::Set), false},
      {ValueType::String, info(ColumnType::Json), false},
      {ValueType::Str, info(ColumnType::String, NOT_NULL), true},
      {ValueType::VecU8, info(ColumnType::Blob, BINARY), true},
      {ValueType::VecU8, info(ColumnType::VarChar), true},
      {ValueType::ByteSlice, info(ColumnType::LongBlob, BLOB | BINARY), true},
      {ValueType::VecU8, info(ColumnType::Geometry, BINARY), false},
      {ValueType::DateValue, info(ColumnType::Date, NOT_NULL, 10), true},
      {ValueType::DateValue, info(ColumnType::Datetime), false},
      {ValueType::TimeOfDayValue, info(ColumnType::Time), true},
      {ValueType::DateTimeValue, info(ColumnType::Timestamp), false},
      {ValueType::DateTimeValue, info(ColumnType::Datetime, NOT_NULL), true},
      {ValueType::UtcDateTimeValue, info(ColumnType::Datetime), true},
      {ValueType::UtcDateTimeValue, info(ColumnType::Timestamp, NOT_NULL), true},
      {ValueType::UtcDateTimeValue, info(ColumnType::Date), false},
      {ValueType::Json, info(ColumnType::Blob, BINARY), true},
      {ValueType::Json, info(ColumnType::Json), true},
      {ValueType::Json, info(ColumnType::VarString, NOT_NULL), true},
      {ValueType::Json, info(ColumnType::Set), false},
      {ValueType::JsonValue, info(ColumnType::Json, BINARY), true},
      {ValueType::JsonValue, info(ColumnType::Long), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(types::compatible(c.value_type, c.given), c.accepted)
        << types::row(c.value_type).path << " with " << c.given.debug();
}

// Paths are compared as text, so a change in how the value rows spell one must be repeated here.
// The lookup test and the row order test share these constants.
constexpr const char* TIME = "vorn::types::chrono::NaiveTime";
constexpr const char* DATE = "vorn::types::chrono::NaiveDate";
constexpr const char* DATETIME = "vorn::types::chrono::NaiveDateTime";
constexpr const char* UTC = "vorn::types::chrono::DateTime<vorn::types::chrono::Utc>";
constexpr const char* JSON = "vorn::types::JsonValue";

// The lookup cannot simply take the first compatible row. I8 accepts a LongLong and stands before
// I64 in the row order, yet a LongLong must give "i64", so an exact match has to win. A column
// without a row of its own needs a type wide enough for it: Int24 with NOT_NULL gives "i32",
// although I8 accepts that column too.
TEST(TypeChecking, EveryColumnKind) {
  struct Case {
    MySqlTypeInfo column;
    const char* path;  // null: no mapping
  };
  const Case cases[] = {
      {info(ColumnType::Tiny, UNSIGNED), "u8"},
      {info(ColumnType::Short, UNSIGNED | NOT_NULL), "u16"},
      {info(ColumnType::Long, UNSIGNED), "u32"},
      {info(ColumnType::LongLong, UNSIGNED | NOT_NULL), "u64"},
      {info(ColumnType::Tiny), "i8"},
      {info(ColumnType::Short), "i16"},
      {info(ColumnType::Long, NOT_NULL), "i32"},
      {info(ColumnType::LongLong, NOT_NULL | ColumnFlags::PRIMARY_KEY | ColumnFlags::AUTO_INCREMENT, 20), "i64"},
      // The boolean name plays no part: there is no boolean row.
      {info(ColumnType::Tiny, NONE, 1), "i8"},
      {info(ColumnType::Tiny, UNSIGNED, 1), "u8"},
      // Wider integer-like columns get a row that holds all their values.
      {info(ColumnType::Int24, UNSIGNED), "u32"},
      {info(ColumnType::Int24, NOT_NULL), "i32"},
      {info(ColumnType::Year, UNSIGNED), "u16"},
      {info(ColumnType::Bit, UNSIGNED), "u64"},
      {info(ColumnType::Year), nullptr},
      {info(ColumnType::Bit), nullptr},
      {info(ColumnType::Float, NOT_NULL), "f32"},
      {info(ColumnType::Double), "f64"},
      {info(ColumnType::VarString), "String"},
      {info(ColumnType::VarString, NOT_NULL), "String"},
      {info(ColumnType::VarString, BINARY), "Vec<u8>"},
      {info(ColumnType::Blob, BINARY), "Vec<u8>"},
      {info(ColumnType::Blob, BLOB | BINARY), "Vec<u8>"},
      {info(ColumnType::Blob, BLOB), "String"},
      // A nullable BINARY(n) holds bytes like its NOT NULL form.
      {info(ColumnType::String, BINARY), "Vec<u8>"},
      {info(ColumnType::String, NOT_NULL | BINARY), "Vec<u8>"},
      {info(ColumnType::String, NOT_NULL), "String"},
      {info(ColumnType::VarChar), "String"},
      {info(ColumnType::Enum, ColumnFlags::ENUM), "String"},
      {info(ColumnType::TinyBlob, BINARY), "Vec<u8>"},
      {info(ColumnType::MediumBlob, BLOB), "String"},
      {info(ColumnType::LongBlob, BLOB | BINARY | NOT_NULL), "Vec<u8>"},
      {info(ColumnType::Time), TIME},
      {info(ColumnType::Date, NOT_NULL), DATE},
      {info(ColumnType::Datetime), DATETIME},
      {info(ColumnType::Timestamp, NOT_NULL | ColumnFlags::TIMESTAMP), UTC},
      {info(ColumnType::Json), JSON},
      {info(ColumnType::Json, BINARY | BLOB), JSON},
      {info(ColumnType::Decimal), nullptr},
      {info(ColumnType::NewDecimal), nullptr},
      {info(ColumnType::Null), nullptr},
      {info(ColumnType::Set), nullptr},
      {info(ColumnType::Geometry, BINARY), nullptr},
  };
  for (const auto& c : cases) {
    const auto result = tc::return_type_for_id(c.column);
    // A null path becomes nullopt here, because building a string_view from a null pointer is
    // undefined.
    const std::optional<std::string_view> expected =
        c.path ? std::optional<std::string_view>(c.path) : std::nullopt;
    EXPECT_EQ(result, expected) << c.column.debug();
    // Parameters and results must map alike, also where there is no mapping: for a Set both
    // lookups return nullopt.
    EXPECT_EQ(tc::param_type_for_id(c.column), result) << c.column.debug();
  }
}

// A gate does not depend on a mapping: NewDecimal has the gate "bigdecimal" although its lookup
// yields no path, while Decimal has neither.
TEST(TypeChecking, FeatureGate) {
  EXPECT_EQ(tc::get_feature_gate(info(ColumnType::Json)), "json");
  EXPECT_EQ(tc::get_feature_gate(info(ColumnType::NewDecimal)), "bigdecimal");
  EXPECT_EQ(tc::get_feature_gate(info(ColumnType::Decimal)), std::nullopt);
  EXPECT_EQ(tc::get_feature_gate(info(ColumnType::Timestamp)), "time");
}

TEST(TypeChecking, RowsInSearchOrder) {
  // Where two rows fit one column, the order can settle the result: String and Vec<u8> can both
  // hold a VarChar, and the lookup gives "String", the earlier one. Unsigned integers come before
  // signed ones, each group from narrow to wide.
  const char* paths[] = {"u8",  "u16", "u32", "u64",    "i8",      "i16", "i32", "i64", "f32",
                         "f64", "String", "Vec<u8>", TIME, DATE, DATETIME, UTC, JSON};
  // Stops the test when the counts differ, since the loop is bounded by rows() and would read past
  // the end of paths if there were more than 17.
  ASSERT_EQ(tc::rows().size(), std::size(paths));
  for (std::size_t i = 0; i < tc::rows().size(); ++i) {
    EXPECT_EQ(types::row(tc::rows()[i].value_type).path, paths[i]);
    EXPECT_FALSE(types::row(tc::rows()[i].value_type).path.starts_with("::"));
  }
}

}  // namespace
