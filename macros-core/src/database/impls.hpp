#pragma once
// The MySQL database as the query macros see it.
#include <expected>
#include <string_view>

#include "core/src/describe.hpp"
#include "core/src/error.hpp"
#include "macros-core/src/database/mod.hpp"
#include "mysql/src/database.hpp"

namespace vorn_macros_core::database {

template <>
struct DatabaseExt<vorn_mysql::database::MySql> {
  using Describe = vorn_core::describe::Describe<vorn_mysql::column::MySqlColumn, vorn_mysql::type_info::MySqlTypeInfo>;

  static constexpr std::string_view DATABASE_PATH = "vorn::mysql::MySql";
  static constexpr std::string_view ROW_PATH = "vorn::mysql::MySqlRow";

  // The statement's description from the server at `database_url`, over the
  // process-wide cache of MySQL connections (caching.hpp). Fatal: the
  // runtime failing to start, "previous panic in describe call".
  static std::expected<Describe, vorn_core::error::Error> describe_blocking(std::string_view sql,
                                                                            std::string_view database_url);
};

}  // namespace vorn_macros_core::database
