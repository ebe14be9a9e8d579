/*
 * Builds a migration, taking over its strings and hashing its SQL.
 */
#include "core/src/migrate/migration.hpp"

#include <utility>

namespace vorn_core::migrate::migration {

// Members initialise in declaration order, so the digest reads the filled member `sql`, not the
// moved-from parameter.
Migration::Migration(std::int64_t version_, std::string description_,
                     MigrationType migration_type_, std::string sql_, bool no_tx_)
    : version(version_),
      description(std::move(description_)),
      migration_type(migration_type_),
      sql(std::move(sql_)),
      no_tx(no_tx_),
      checksum(ext::digest::sha384(sql)) {}

}  // namespace vorn_core::migrate::migration
