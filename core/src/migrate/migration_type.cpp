/*
 * Translates between migration file names and kinds by the ending alone.
 */
#include "core/src/migrate/migration_type.hpp"

namespace vorn_core::migrate::migration_type {

MigrationType from_filename(std::string_view filename) {
  if (filename.ends_with(".up.sql")) return MigrationType::ReversibleUp;
  if (filename.ends_with(".down.sql")) return MigrationType::ReversibleDown;
  // Any other ending lands here too; the caller has to check for ".sql" first.
  return MigrationType::Simple;
}

std::string_view suffix(MigrationType type) {
  switch (type) {
    case MigrationType::Simple: return ".sql";
    case MigrationType::ReversibleUp: return ".up.sql";
    case MigrationType::ReversibleDown: return ".down.sql";
  }
  // Reached only for a value that is none of the enumerators.
  return ".sql";
}

}  // namespace vorn_core::migrate::migration_type
