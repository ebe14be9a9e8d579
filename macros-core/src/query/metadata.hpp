#pragma once
// Build metadata of the package being compiled, as the query macro needs it:
// the database URL, offline mode, the `.env` offline directory and (only when
// the offline lookup gets that far) the workspace root.
//
// One record per manifest directory lives in the process-wide map METADATA
// for the life of the compiler process, so the environment and `.env` are
// read once per package and `cargo metadata` runs at most once per record.
// A query expansion holds METADATA's lock from start to end; when a fatal
// condition unwinds through it the lock is marked failed, and from then on
// every expansion empties the map first (everything is read again).
//
// Lock order: METADATA first, held to the end of the expansion; under it,
// one after the other and never two at once, a record's workspace-root lock,
// the OFFLINE_DATA_CACHE lock (data.hpp) or the describe-connection cache's
// lock (database/caching.hpp). Nothing else is locked under any of them.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/lazy.hpp"
#include "support/mutex.hpp"

namespace vorn_macros_core::query::metadata {

// A process environment variable; unset and not-UTF-8 both count as unset.
std::optional<std::string> env(const std::string& name);

// The `.env` values the query macro takes; each absent if never seen.
struct DotEnv {
  std::optional<std::string> database_url;
  std::optional<std::string> offline;
  std::optional<std::string> offline_dir;
};

// The `.env` of the manifest directory (fatal "failed to load environment
// from {:?}, {}" when it exists and cannot be read) or else the first regular
// `.env` from the working directory upwards (any failure there: no values).
// Malformed entries are skipped, a later entry replaces an earlier one. The
// process environment is never changed.
DotEnv load_dot_env(const std::filesystem::path& manifest_dir);

class Metadata {
 public:
  std::filesystem::path manifest_dir;
  // DATABASE_URL from the environment (even when empty), else from `.env`.
  std::optional<std::string> database_url;
  // VORN_OFFLINE from the environment, else `.env`: "true" in any case or "1".
  bool offline = false;
  // VORN_OFFLINE_DIR from `.env` only.
  std::optional<std::string> offline_dir;

  // The workspace root from `cargo metadata`, run in the manifest directory
  // on the first call for this record only. Fatal: "`CARGO` must be set",
  // "Could not fetch metadata", "Invalid `cargo metadata` output" (each with
  // ": " and the failed step's error in its debug form).
  std::filesystem::path workspace_root() const;

 private:
  // The workspace-root slot and its lock belong to this record alone.
  std::shared_ptr<vorn_support::Mutex<std::optional<std::filesystem::path>>> workspace_root_ =
      std::make_shared<vorn_support::Mutex<std::optional<std::filesystem::path>>>();
};

// A new record for the manifest directory text: `.env` first, then the
// environment.
Metadata init_metadata(const std::string& manifest_dir);

// Keyed by the manifest-directory text exactly as read.
using MetadataMap = std::map<std::string, Metadata>;
extern constinit vorn_support::Lazy<vorn_support::Mutex<MetadataMap>> METADATA;

}  // namespace vorn_macros_core::query::metadata
