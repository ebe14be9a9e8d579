#pragma once
// Reading a directory of migration files at compile time.
//
// A file takes part when its name is VERSION_DESCRIPTION.sql (or .up.sql /
// .down.sql): VERSION a signed 64-bit decimal number, underscores in the
// description read as spaces. Other names are skipped; a name ending in
// ".sql" whose part before the first underscore is not a number fails the
// whole read, so a typo cannot silently drop a migration.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/src/migrate/migration.hpp"

namespace vorn_core::migrate::source {

using migration::Migration;

// The failure of reading a migrations directory. Its display text is the
// message alone; `source` is the operating-system error behind it, if any.
// I/O error texts inside messages are error::io_error_display's.
struct ResolveError {
  std::string message;
  std::optional<std::error_code> source;

  const std::string& display() const { return message; }
  // ResolveError { message: "...", source: Some(...) | None }
  std::string debug() const;
};

// One migration file of a directory, as resolve_entries_blocking reads it.
struct ResolvedMigration {
  Migration migration;
  // The text of `dir` joined with the file name, not canonicalised.
  std::string path;
  // The directory listing said the entry is a regular file, so no link: in a
  // canonical directory its path is canonical too. False when the listing
  // did not say (the entry's kind was looked up) or said it is a link.
  bool listed_regular = false;
};

// resolve_blocking, keeping what the listing said of each entry.
[[nodiscard]] std::expected<std::vector<ResolvedMigration>, ResolveError> resolve_entries_blocking(
    const std::filesystem::path& dir);

// The same of the directory open (for reading) at `dir_fd`, whose path is
// the text `dir` (no std::filesystem::path made of it); takes the descriptor
// over and closes it.
[[nodiscard]] std::expected<std::vector<ResolvedMigration>, ResolveError> resolve_entries_blocking(
    const std::string& dir, int dir_fd);

// Lists `dir` (in the order the operating system yields its entries), reads
// every migration file in it and returns them sorted by version (stable: equal
// versions keep listing order), each with the path of its file (`dir` joined
// with the file name, not canonicalised). Blocking; keeps no state.
[[nodiscard]] std::expected<std::vector<std::pair<Migration, std::filesystem::path>>, ResolveError>
resolve_blocking(const std::filesystem::path& dir);

// The display form of a path: its bytes decoded as UTF-8, ill-formed
// sequences replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace vorn_core::migrate::source
