#include "mysql/src/type_checking.hpp"

#include <array>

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
  // Each row's value-type entry, looked up once: this runs for every column
  // of every query expansion. The exact pass compares the type codes here
  // first (most rows differ there), as MySqlTypeInfo's equality would.
  static const auto entries = [] {
    std::array<const types::ValueTypeRow*, ROWS.size()> out{};
    for (std::size_t i = 0; i < ROWS.size(); ++i) out[i] = &types::row(ROWS[i].value_type);
    return out;
  }();
  for (std::size_t i = 0; i < ROWS.size(); ++i) {
    const MySqlTypeInfo& row_info = entries[i]->type_info;
    if (ROWS[i].exact && row_info.type == info.type && row_info == info) return entries[i]->path;
  }
  for (std::size_t i = 0; i < ROWS.size(); ++i)
    if (entries[i]->compatible(info) && holds_every_value(ROWS[i].value_type, info)) return entries[i]->path;
  return std::nullopt;
}

}  // namespace vorn_mysql::type_checking
