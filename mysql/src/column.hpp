#pragma once
// One result column of a MySQL statement.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/src/column.hpp"
#include "core/src/ext/ustr.hpp"
#include "core/src/json.hpp"
#include "mysql/src/type_info.hpp"

namespace vorn_mysql::column {

using protocol::text::column::ColumnFlags;
using type_info::MySqlTypeInfo;

class MySqlColumn {
 public:
  MySqlColumn() = default;
  MySqlColumn(std::size_t ordinal, vorn_core::ext::ustr::UStr name, MySqlTypeInfo type_info,
              std::optional<ColumnFlags> flags = std::nullopt)
      : ordinal_(ordinal), name_(std::move(name)), type_info_(type_info), flags_(flags) {}

  // 0-based position in the result.
  std::size_t ordinal() const { return ordinal_; }
  std::string_view name() const { return name_.view(); }
  // The name itself, to share it.
  const vorn_core::ext::ustr::UStr& name_ustr() const { return name_; }
  const MySqlTypeInfo& type_info() const { return type_info_; }
  // The flags of the column definition: present for columns built from a
  // server response, absent for columns read from a cache file (never
  // written there).
  const std::optional<ColumnFlags>& flags() const { return flags_; }

  // MySqlColumn { ordinal: 0, name: id, type_info: MySqlTypeInfo { … }, flags: Some(ColumnFlags(…)) }
  std::string debug() const;

  // Cache-file form: {"ordinal": …, "name": …, "type_info": …} in that order;
  // the flags are not written.
  vorn_core::json::Ordered to_json() const;
  // Strict reader of the cache-file form: an object (other keys, "flags" too,
  // skipped) or an array of exactly three elements. The flags come back absent.
  [[nodiscard]] static vorn_core::json::Result<MySqlColumn> from_json(const vorn_core::json::Value& value);
  // The object form straight from JSON text (Describe::from_json_text); none
  // when from_json has to read it (a fault, or the array form).
  [[nodiscard]] static std::optional<MySqlColumn> read_json(vorn_core::json::Reader& reader);

 private:
  std::size_t ordinal_ = 0;
  vorn_core::ext::ustr::UStr name_;
  MySqlTypeInfo type_info_;
  std::optional<ColumnFlags> flags_;
};

static_assert(vorn_core::column::Column<MySqlColumn>);

}  // namespace vorn_mysql::column
