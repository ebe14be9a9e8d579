#include "mysql/src/types/mod.hpp"

namespace vorn_mysql::types {

namespace {

using protocol::text::column::ColumnFlags;
using protocol::text::column::ColumnType;
using type_info::is_integer_type;
using type_info::is_text_type;

constexpr ColumnFlags UNSIGNED_BINARY = ColumnFlags::BINARY | ColumnFlags::UNSIGNED;

constexpr MySqlTypeInfo unsigned_info(ColumnType type) { return {type, UNSIGNED_BINARY, std::nullopt}; }

// The four signed integer types share one test, the four unsigned ones
// another: every signed integer column for the first, every unsigned integer,
// YEAR or BIT column for the second.
bool signed_compatible(const MySqlTypeInfo& t) {
  return is_integer_type(t.type) && !t.flags.contains(ColumnFlags::UNSIGNED);
}

bool unsigned_compatible(const MySqlTypeInfo& t) {
  return (is_integer_type(t.type) || t.type == ColumnType::Year || t.type == ColumnType::Bit) &&
         t.flags.contains(ColumnFlags::UNSIGNED);
}

bool float_compatible(const MySqlTypeInfo& t) { return t.type == ColumnType::Float || t.type == ColumnType::Double; }

bool str_compatible(const MySqlTypeInfo& t) { return is_text_type(t.type) && !t.flags.contains(ColumnFlags::BINARY); }

bool bytes_compatible(const MySqlTypeInfo& t) { return is_text_type(t.type); }

// The default test: the value type's own information equals the given one.
bool date_compatible(const MySqlTypeInfo& t) { return MySqlTypeInfo::binary(ColumnType::Date) == t; }
bool time_compatible(const MySqlTypeInfo& t) { return MySqlTypeInfo::binary(ColumnType::Time) == t; }
bool datetime_compatible(const MySqlTypeInfo& t) { return MySqlTypeInfo::binary(ColumnType::Datetime) == t; }

bool utc_datetime_compatible(const MySqlTypeInfo& t) {
  return t.type == ColumnType::Timestamp || t.type == ColumnType::Datetime;
}

bool json_compatible(const MySqlTypeInfo& t) {
  return t.type == ColumnType::Json || str_compatible(t) || bytes_compatible(t);
}

constexpr MySqlTypeInfo JSON_INFO = MySqlTypeInfo::binary(ColumnType::String);
// The time-of-day types of the runtime library take their information from
// the driver's own TIME value.
constexpr MySqlTypeInfo TIME_INFO = MySqlTypeInfo::binary(ColumnType::Time);

constexpr auto VALUE_TYPES = std::to_array<ValueTypeRow>({
    {ValueType::I8, "i8", MySqlTypeInfo::binary(ColumnType::Tiny), signed_compatible},
    {ValueType::I16, "i16", MySqlTypeInfo::binary(ColumnType::Short), signed_compatible},
    {ValueType::I32, "i32", MySqlTypeInfo::binary(ColumnType::Long), signed_compatible},
    {ValueType::I64, "i64", MySqlTypeInfo::binary(ColumnType::LongLong), signed_compatible},
    {ValueType::U8, "u8", unsigned_info(ColumnType::Tiny), unsigned_compatible},
    {ValueType::U16, "u16", unsigned_info(ColumnType::Short), unsigned_compatible},
    {ValueType::U32, "u32", unsigned_info(ColumnType::Long), unsigned_compatible},
    {ValueType::U64, "u64", unsigned_info(ColumnType::LongLong), unsigned_compatible},
    {ValueType::F32, "f32", MySqlTypeInfo::binary(ColumnType::Float), float_compatible},
    {ValueType::F64, "f64", MySqlTypeInfo::binary(ColumnType::Double), float_compatible},
    {ValueType::Str, "str", {ColumnType::VarString, ColumnFlags::empty(), std::nullopt}, str_compatible},
    // String and Vec<u8> forward to str and the byte slice.
    {ValueType::String, "String", {ColumnType::VarString, ColumnFlags::empty(), std::nullopt}, str_compatible},
    {ValueType::ByteSlice, "[u8]", MySqlTypeInfo::binary(ColumnType::Blob), bytes_compatible},
    {ValueType::VecU8, "Vec<u8>", MySqlTypeInfo::binary(ColumnType::Blob), bytes_compatible},
    {ValueType::DateValue, "vorn::types::chrono::NaiveDate", MySqlTypeInfo::binary(ColumnType::Date), date_compatible},
    {ValueType::TimeOfDayValue, "vorn::types::chrono::NaiveTime", TIME_INFO, time_compatible},
    {ValueType::DateTimeValue, "vorn::types::chrono::NaiveDateTime", MySqlTypeInfo::binary(ColumnType::Datetime),
     datetime_compatible},
    {ValueType::UtcDateTimeValue, "vorn::types::chrono::DateTime<vorn::types::chrono::Utc>",
     MySqlTypeInfo::binary(ColumnType::Timestamp), utc_datetime_compatible},
    {ValueType::MySqlTime, "vorn_mysql::types::mysql_time::MySqlTime", TIME_INFO, time_compatible},
    {ValueType::Json, "vorn_core::types::json::Json", JSON_INFO, json_compatible},
    // The generic JSON value forwards both operations to the JSON wrapper.
    {ValueType::JsonValue, "vorn::types::JsonValue", JSON_INFO, json_compatible},
});

// row() indexes the table by the enumeration: one row per value type, in its
// order, so a missing, extra or misplaced row fails the build.
constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < VALUE_TYPES.size(); ++i)
    if (static_cast<std::size_t>(VALUE_TYPES[i].value_type) != i || !VALUE_TYPES[i].compatible) return false;
  return true;
}
static_assert(VALUE_TYPES.size() == VALUE_TYPE_COUNT, "one row per value type");
static_assert(rows_in_enum_order(), "value-type rows stand in enumeration order");

}  // namespace

const std::array<ValueTypeRow, VALUE_TYPE_COUNT>& value_types() { return VALUE_TYPES; }

const ValueTypeRow& row(ValueType value_type) {
  const auto index = static_cast<std::size_t>(value_type);
  return VALUE_TYPES[index < VALUE_TYPE_COUNT ? index : 0];
}

}  // namespace vorn_mysql::types
