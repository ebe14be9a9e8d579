#pragma once
// One MySQL type: as the server describes a column or a parameter, or as a
// value type of the runtime library declares itself.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/src/json.hpp"
#include "core/src/type_info.hpp"
#include "mysql/src/protocol/text/column.hpp"

namespace vorn_mysql::type_info {

using protocol::text::column::ColumnFlags;
using protocol::text::column::ColumnType;

struct MySqlTypeInfo {
  ColumnType type = ColumnType::Null;
  ColumnFlags flags;
  // The column length of a column definition; absent for value types and for
  // cache-file entries written without it.
  std::optional<std::uint32_t> max_size;

  // That type code with only BINARY set and no maximum size.
  static constexpr MySqlTypeInfo binary(ColumnType type) { return {type, ColumnFlags::BINARY, std::nullopt}; }
  // The type code, flags and column length of a column definition.
  static MySqlTypeInfo from_column(const protocol::text::column::ColumnDefinition& def) {
    return {def.type, def.flags, def.max_size};
  }

  // The SQL type name ("INT UNSIGNED", "VARBINARY", …); a static text.
  std::string_view name() const { return protocol::text::column::name(type, flags, max_size); }
  bool is_void() const { return false; }
  // Compatibility of two type informations is their equality.
  bool type_compatible(const MySqlTypeInfo& other) const { return *this == other; }

  // Equal type codes, and then: for the integer types only UNSIGNED counts;
  // for the text types the whole flag word counts; for every other type the
  // flags are ignored. The maximum size never counts.
  bool operator==(const MySqlTypeInfo& other) const;

  // The runtime library's optional feature that a value of this type needs:
  // "time", "json", "bigdecimal", or none.
  std::optional<std::string_view> type_feature_gate() const;

  // MySqlTypeInfo { type: VarString, flags: ColumnFlags(BINARY), max_size: Some(20) }
  std::string debug() const;

  // Cache-file form: {"type": …, "flags": …, "max_size": …} in that order.
  vorn_core::json::Ordered to_json() const;
  // Strict reader of the cache-file form: an object (other keys skipped,
  // "max_size" optional) or an array of two or three elements.
  [[nodiscard]] static vorn_core::json::Result<MySqlTypeInfo> from_json(const vorn_core::json::Value& value);
  // The object form straight from JSON text, the type as its name; none when
  // from_json has to read it (a fault, the array form, a type as an object).
  [[nodiscard]] static std::optional<MySqlTypeInfo> read_json(vorn_core::json::Reader& reader);
};

static_assert(vorn_core::type_info::TypeInfo<MySqlTypeInfo>);

// The five integer types (not Year, not Bit).
bool is_integer_type(ColumnType type);
// The text types: VarChar, Enum, the four blobs, VarString, String (not Set,
// not Json).
bool is_text_type(ColumnType type);

}  // namespace vorn_mysql::type_info

// Display text: the name, padded or aligned as the format spec asks.
template <>
struct fmt::formatter<vorn_mysql::type_info::MySqlTypeInfo> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const vorn_mysql::type_info::MySqlTypeInfo& info, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(info.name(), ctx);
  }
};
