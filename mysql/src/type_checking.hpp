#pragma once
// The Rust type that generated code reads a column into or binds a parameter
// from: an ordered table of value types searched in two passes.
#include <array>
#include <optional>
#include <string_view>

#include "mysql/src/type_info.hpp"
#include "mysql/src/types/mod.hpp"

namespace vorn_mysql::type_checking {

using type_info::MySqlTypeInfo;

struct TypeCheckingRow {
  types::ValueType value_type;
  // Whether the row takes part in the exact pass. The JSON row does not: its
  // information (String with BINARY) is also that of a nullable BINARY(n)
  // column, which holds bytes, not JSON.
  bool exact;
};

// The rows in search order.
inline constexpr auto ROWS = std::to_array<TypeCheckingRow>({
    {types::ValueType::U8, true},
    {types::ValueType::U16, true},
    {types::ValueType::U32, true},
    {types::ValueType::U64, true},
    {types::ValueType::I8, true},
    {types::ValueType::I16, true},
    {types::ValueType::I32, true},
    {types::ValueType::I64, true},
    {types::ValueType::F32, true},
    {types::ValueType::F64, true},
    {types::ValueType::String, true},
    {types::ValueType::VecU8, true},
    {types::ValueType::TimeOfDayValue, true},
    {types::ValueType::DateValue, true},
    {types::ValueType::DateTimeValue, true},
    {types::ValueType::UtcDateTimeValue, true},
    {types::ValueType::JsonValue, false},
});
inline constexpr std::size_t TYPE_CHECKING_ROW_COUNT = ROWS.size();

namespace detail {
// A value type listed twice would make its second row dead.
constexpr bool rows_distinct() {
  for (std::size_t i = 0; i < ROWS.size(); ++i)
    for (std::size_t j = i + 1; j < ROWS.size(); ++j)
      if (ROWS[i].value_type == ROWS[j].value_type) return false;
  return true;
}
}  // namespace detail
static_assert(detail::rows_distinct(), "each value type has one type-checking row");

inline const std::array<TypeCheckingRow, TYPE_CHECKING_ROW_COUNT>& rows() { return ROWS; }

// The path text of the matching row, or none:
// 1. exact pass: the first row whose information equals `info`;
// 2. compatible pass: the first row whose value type accepts `info` and, for
//    an integer row, whose type holds every value of the column's type (so
//    MEDIUMINT is read as i32, never narrowed to i8);
// 3. none.
std::optional<std::string_view> type_for_id(const MySqlTypeInfo& info);

inline std::optional<std::string_view> param_type_for_id(const MySqlTypeInfo& info) { return type_for_id(info); }
inline std::optional<std::string_view> return_type_for_id(const MySqlTypeInfo& info) { return type_for_id(info); }
inline std::optional<std::string_view> get_feature_gate(const MySqlTypeInfo& info) {
  return info.type_feature_gate();
}

}  // namespace vorn_mysql::type_checking
