#pragma once
// The database type of the MySQL driver, as the query macros see it.
#include <optional>
#include <string_view>

#include "core/src/type_checking.hpp"
#include "mysql/src/column.hpp"
#include "mysql/src/type_checking.hpp"
#include "mysql/src/type_info.hpp"

namespace vorn_mysql::database {

struct MySql {
  using TypeInfo = type_info::MySqlTypeInfo;
  using Column = column::MySqlColumn;

  // The database name in cache files.
  static constexpr std::string_view NAME = "MySQL";

  static std::optional<std::string_view> param_type_for_id(const TypeInfo& info) {
    return type_checking::param_type_for_id(info);
  }
  static std::optional<std::string_view> return_type_for_id(const TypeInfo& info) {
    return type_checking::return_type_for_id(info);
  }
  static std::optional<std::string_view> get_feature_gate(const TypeInfo& info) {
    return type_checking::get_feature_gate(info);
  }
};

static_assert(vorn_core::type_checking::TypeChecking<MySql, MySql::TypeInfo>);

}  // namespace vorn_mysql::database
