/*
 * Sends each blocking MySQL describe through one function-local static cache, so the calls of a
 * process share its connections and its lock; constinit rules out run-time initialisation of the
 * static.
 */
#include "macros-core/src/database/impls.hpp"

#include "macros-core/src/database/caching.hpp"
#include "mysql/src/connection/mod.hpp"
#include "support/lazy.hpp"

namespace vorn_macros_core::database {

std::expected<DatabaseExt<vorn_mysql::database::MySql>::Describe, vorn_core::error::Error>
DatabaseExt<vorn_mysql::database::MySql>::describe_blocking(std::string_view sql, std::string_view database_url) {
  static constinit vorn_support::Lazy<CachingDescribeBlocking<vorn_mysql::connection::MySqlConnection>> CACHE;
  return CACHE->describe(sql, database_url);
}

}  // namespace vorn_macros_core::database
