#pragma once
// One migration read from a file, with the SHA-384 checksum of its SQL.
#include <cstdint>
#include <string>

#include "core/src/ext/digest.hpp"
#include "core/src/migrate/migration_type.hpp"

namespace vorn_core::migrate::migration {

using migration_type::MigrationType;

struct Migration {
  std::int64_t version = 0;
  std::string description;
  MigrationType migration_type = MigrationType::Simple;
  std::string sql;
  bool no_tx = false;
  // SHA-384 of the bytes of `sql`, in digest order.
  ext::digest::Sha384Digest checksum{};

  // Builds a migration and computes its checksum from `sql`.
  Migration(std::int64_t version, std::string description, MigrationType migration_type,
            std::string sql, bool no_tx);

  bool operator==(const Migration&) const = default;
};

}  // namespace vorn_core::migrate::migration
