#include "mysql/src/type_checking.hpp"

namespace vorn_mysql::type_checking {

namespace {

using protocol::text::column::ColumnType;
using types::ValueType;


// Bits an integer value type holds; 0 for the other value types.
unsigned value_type_bits(ValueType value_type) {
  switch (value_type) {
    case ValueType::I8:
    case ValueType::U8: return 8;
    case ValueType::I16:
    case ValueType::U16: return 16;
    case ValueType::I32:
    case ValueType::U32: return 32;
    case ValueType::I64:
    case ValueType::U64: return 64;
    default: return 0;
  }
}

// Bits a column of an integer-like type needs; signedness is settled by the
// compatibility test. YEAR runs to 2155 and BIT(n) to 64 bits.
unsigned column_type_bits(ColumnType type) {
  switch (type) {
    case ColumnType::Tiny: return 8;
    case ColumnType::Short: return 16;
    case ColumnType::Int24: return 24;
    case ColumnType::Long: return 32;
    case ColumnType::Year: return 16;
    case ColumnType::LongLong:
    case ColumnType::Bit: return 64;
    default: return 0;
  }
}

bool holds_every_value(ValueType value_type, const MySqlTypeInfo& info) {
  const unsigned row_bits = value_type_bits(value_type);
  return row_bits == 0 || row_bits >= column_type_bits(info.type);
}

}  // namespace

std::optional<std::string_view> type_for_id(const MySqlTypeInfo& info) {
  for (const auto& row : ROWS)
    if (row.exact && types::type_info_of(row.value_type) == info) return types::row(row.value_type).path;
  for (const auto& row : ROWS)
    if (types::compatible(row.value_type, info) && holds_every_value(row.value_type, info))
      return types::row(row.value_type).path;
  return std::nullopt;
}

}  // namespace vorn_mysql::type_checking
