#pragma once
// The value types of the runtime library whose MySQL mapping the driver
// declares: one row per type with its name, its type information and its
// compatibility test. The type-checking table is built from these rows.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/types/json.hpp"
#include "core/src/types/mod.hpp"
#include "mysql/src/type_info.hpp"
#include "mysql/src/types/mysql_time.hpp"

namespace vorn_mysql::database {
struct MySql;
}


namespace vorn_mysql::types {

using type_info::MySqlTypeInfo;

enum class ValueType {
  I8,
  I16,
  I32,
  I64,
  U8,
  U16,
  U32,
  U64,
  F32,
  F64,
  Str,
  String,
  ByteSlice,
  VecU8,
  DateValue,
  TimeOfDayValue,
  DateTimeValue,
  UtcDateTimeValue,
  MySqlTime,
  Json,
  JsonValue,  // the last: VALUE_TYPE_COUNT counts up to it
};

inline constexpr std::size_t VALUE_TYPE_COUNT = static_cast<std::size_t>(ValueType::JsonValue) + 1;

struct ValueTypeRow {
  ValueType value_type;
  // The Rust type the row stands for, as a path text ("i8", "Vec<u8>",
  // "vorn::types::chrono::NaiveDate"); the type-checking table emits it.
  std::string_view path;
  // The type information the value type declares (never a maximum size).
  MySqlTypeInfo type_info;
  // Whether a column or parameter of the given type can be read as or
  // written from the value type.
  bool (*compatible)(const MySqlTypeInfo& given);
};

// Every row, in the order of the enumeration.
const std::array<ValueTypeRow, VALUE_TYPE_COUNT>& value_types();
const ValueTypeRow& row(ValueType value_type);

inline const MySqlTypeInfo& type_info_of(ValueType value_type) { return row(value_type).type_info; }
inline bool compatible(ValueType value_type, const MySqlTypeInfo& given) { return row(value_type).compatible(given); }

// Stand-ins for the runtime library's date and time types.
struct DateValue {};
struct TimeOfDayValue {};
struct DateTimeValue {};
struct UtcDateTimeValue {};

// Every row seen through the core's value-type traits.
template <ValueType V>
struct RowType {
  static MySqlTypeInfo type_info() { return type_info_of(V); }
  static bool compatible(const MySqlTypeInfo& given) { return types::compatible(V, given); }
};

}  // namespace vorn_mysql::types

namespace vorn_core::types {

#define VORN_MYSQL_VALUE_TYPE(CPP_TYPE, ROW) \
  template <>                                 \
  struct Type<CPP_TYPE, vorn_mysql::database::MySql> : vorn_mysql::types::RowType<vorn_mysql::types::ValueType::ROW> {}

VORN_MYSQL_VALUE_TYPE(std::int8_t, I8);
VORN_MYSQL_VALUE_TYPE(std::int16_t, I16);
VORN_MYSQL_VALUE_TYPE(std::int32_t, I32);
VORN_MYSQL_VALUE_TYPE(std::int64_t, I64);
VORN_MYSQL_VALUE_TYPE(std::uint8_t, U8);
VORN_MYSQL_VALUE_TYPE(std::uint16_t, U16);
VORN_MYSQL_VALUE_TYPE(std::uint32_t, U32);
VORN_MYSQL_VALUE_TYPE(std::uint64_t, U64);
VORN_MYSQL_VALUE_TYPE(float, F32);
VORN_MYSQL_VALUE_TYPE(double, F64);
VORN_MYSQL_VALUE_TYPE(std::string_view, Str);
VORN_MYSQL_VALUE_TYPE(std::string, String);
VORN_MYSQL_VALUE_TYPE(std::span<const std::uint8_t>, ByteSlice);
VORN_MYSQL_VALUE_TYPE(std::vector<std::uint8_t>, VecU8);
VORN_MYSQL_VALUE_TYPE(vorn_mysql::types::DateValue, DateValue);
VORN_MYSQL_VALUE_TYPE(vorn_mysql::types::TimeOfDayValue, TimeOfDayValue);
VORN_MYSQL_VALUE_TYPE(vorn_mysql::types::DateTimeValue, DateTimeValue);
VORN_MYSQL_VALUE_TYPE(vorn_mysql::types::UtcDateTimeValue, UtcDateTimeValue);
VORN_MYSQL_VALUE_TYPE(vorn_mysql::types::mysql_time::MySqlTime, MySqlTime);

#undef VORN_MYSQL_VALUE_TYPE

// The JSON wrapper, whatever it wraps; the generic JSON value forwards to it.
template <class T>
struct Type<json::Json<T>, vorn_mysql::database::MySql>
    : vorn_mysql::types::RowType<vorn_mysql::types::ValueType::Json> {};

}  // namespace vorn_core::types
