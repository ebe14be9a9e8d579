#pragma once
// The kind of a migration, given by the suffix of its file name.
#include <cstdint>
#include <string_view>

namespace vorn_core::migrate::migration_type {

enum class MigrationType : std::uint8_t {
  Simple = 0,          // NAME.sql
  ReversibleUp = 1,    // NAME.up.sql
  ReversibleDown = 2,  // NAME.down.sql
};

// The kind of a file name that is known to end in ".sql" (case-sensitive).
MigrationType from_filename(std::string_view filename);

// ".sql", ".up.sql" or ".down.sql".
std::string_view suffix(MigrationType type);

}  // namespace vorn_core::migrate::migration_type
