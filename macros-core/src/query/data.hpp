#pragma once
// Offline cache files: one JSON file per statement, "query-HASH.json", HASH
// being the lower-case hexadecimal SHA-256 of the SQL text:
//
//   {
//     "db_name": "MySQL",
//     "query": "SELECT ...",
//     "describe": { "columns": [...], "parameters": ..., "nullable": [...] },
//     "hash": "..."
//   }
//
// written pretty with two-space indentation and one final line feed.
// Reading accepts the object with the four members in any order (others
// ignored; a repeated one is refused, since the last occurrence would
// silently win) or an array of the four values.
//
// DynQueryData is a file as read (database-independent, "describe" kept as
// JSON); QueryData<DB> is typed for one database and is what a live
// describe yields and save_in writes. The files' texts stay in the
// process-wide OFFLINE_DATA_CACHE, so each path is read once per compiler
// process.
//
// A file is read twice over at most: first by the direct reader
// (json::Reader: the object form straight into the fields, the "describe"
// member kept as its text), and only when that fails, through a json::Value,
// which gives every message (and reads the forms the direct reader leaves to
// it, such as the array form). The driver types the description the same way
// (Describe::from_json_text), or, given a DescribeReaderFor, as the direct
// reader meets it (then it is not checked as JSON first and typed again).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/src/describe.hpp"
#include "core/src/json.hpp"
#include "macros-core/src/error.hpp"
#include "support/lazy.hpp"
#include "support/mutex.hpp"

namespace vorn_macros_core::query::data {

// Lower-case hexadecimal SHA-256 of the text's bytes (64 characters).
std::string hash_string(std::string_view text);

// "query-{hash}.json"
std::string cache_file_name(std::string_view hash);

// The "describe" member of a file until a driver types it: the member's text
// as the file has it (kept by the direct reader, which has checked it is
// JSON), or a value.
class DescribeJson {
 public:
  DescribeJson() = default;
  DescribeJson(vorn_core::json::Value value) : value_(std::move(value)) {}
  static DescribeJson from_text(std::string_view text) {
    DescribeJson d;
    d.text_ = std::string(text);
    return d;
  }

  // The text, when kept as text.
  const std::optional<std::string>& text() const { return text_; }
  // The value: as given, or parsed from the text.
  vorn_core::json::Result<vorn_core::json::Value> value() const {
    if (text_) return vorn_core::json::parse(*text_);
    return value_;
  }
  // D::from_json_text on the text, D::from_json on a value.
  template <class D>
  vorn_core::json::Result<D> read() const {
    if (text_) return D::from_json_text(*text_);
    return D::from_json(value_);
  }

  // The description as the driver of `db_name` typed it while the file was
  // read (what read<D>() gives of the text), if it was: a D.
  void set_typed(std::string_view db_name, std::shared_ptr<const void> typed) {
    typed_db_ = db_name;
    typed_ = std::move(typed);
  }
  template <class D>
  const D* typed(std::string_view db_name) const {
    return typed_ != nullptr && typed_db_ == db_name ? static_cast<const D*>(typed_.get()) : nullptr;
  }

 private:
  std::optional<std::string> text_;
  vorn_core::json::Value value_;
  std::string typed_db_;
  std::shared_ptr<const void> typed_;
};

// A driver's direct reader of a "describe" member at the file's reader,
// used while the file is read so that the member is scanned once: its
// typed description, or null (then the caller reads the member as before,
// from where it started). DescribeReaderFor gives the one of a database
// name, or null.
using DescribeReader = std::shared_ptr<const void> (*)(vorn_core::json::Reader& reader);
using DescribeReaderFor = std::function<DescribeReader(std::string_view db_name)>;

struct DynQueryData {
  std::string db_name;
  std::string query;
  DescribeJson describe;
  std::string hash;

  // A whole cache file's text, strictly: read_direct, or when that fails
  // read_value.
  static vorn_core::json::Result<DynQueryData> from_json_text(std::string_view text,
                                                              const DescribeReaderFor* reader_for = nullptr);
  // The two readers apart (the fuzz target checks they agree). read_direct
  // fails without a message on any fault and on every form it leaves to
  // read_value: the array form, a byte order mark, a NUL byte after the
  // value, a repeated member.
  // With `reader_for`, a "describe" member after "db_name" is typed by that
  // database's driver as it is read (DescribeJson::typed), when it can be.
  static std::optional<DynQueryData> read_direct(std::string_view text, const DescribeReaderFor* reader_for = nullptr);
  static vorn_core::json::Result<DynQueryData> read_value(std::string_view text);

  // The file at `path` for the statement `sql`: its text from
  // OFFLINE_DATA_CACHE, or read and (once it parses) added to it; parsed on
  // every call. Errors: "hash
  // collision for saved query data" (the stored SQL differs), "failed to
  // read saved query path {}: {}", or the JSON reader's message.
  static Result<std::shared_ptr<const DynQueryData>> from_data_file(const std::filesystem::path& path,
                                                                    std::string_view sql,
                                                                    const DescribeReaderFor* reader_for = nullptr);
  // The same of a path given as its text (no fs::path made of it);
  // `looked_regular`: a `stat` has just found it to be a regular file.
  static Result<std::shared_ptr<const DynQueryData>> from_data_file(std::string path, std::string_view sql,
                                                                    const DescribeReaderFor* reader_for = nullptr,
                                                                    bool looked_regular = false);
};

// Keyed by the cache file's path as found, the file's text as first read
// (each use parses it again). Locked only under METADATA, never together
// with another lock (the order is in metadata.hpp).
using OfflineDataMap = std::map<std::string, std::string>;
extern constinit vorn_support::Lazy<vorn_support::Mutex<OfflineDataMap>> OFFLINE_DATA_CACHE;

// Writes `text` and a line feed to `dir/query-{hash}.json`: any old file is
// deleted first (a refusal for lack of permission or a missing file is no
// error), then the file is created exclusively. If another process created
// it in between, that file is kept and this is success: every file is
// written whole by the one process that created it. A write that fails part
// way removes what it wrote.
Result<void> write_cache_file(const std::filesystem::path& dir, std::string_view hash,
                              const vorn_core::json::Result<std::string>& text);

// Writes itself as the database's name ("MySQL"); carries no data.
template <class DB>
struct SerializeDbName {
  vorn_core::json::Ordered to_json() const { return std::string(DB::NAME); }
};

// A statement's cache record typed for the database DB (DB::NAME,
// DB::Column, DB::TypeInfo).
template <class DB>
struct QueryData {
  using Describe = vorn_core::describe::Describe<typename DB::Column, typename DB::TypeInfo>;

  std::string query;
  Describe describe;
  std::string hash;
  SerializeDbName<DB> db_name;

  static QueryData from_describe(std::string query, Describe describe) {
    std::string hash = hash_string(query);
    return QueryData{std::move(query), std::move(describe), std::move(hash), {}};
  }

  // Typed from a file's data; the stored hash is kept as it is.
  static Result<QueryData> from_dyn_data(DynQueryData data) {
    TRY_VOID(check_dyn_data(data));
    std::optional<Describe> read;
    const Describe* describe = TRY(dyn_describe(data, read));
    return QueryData{std::move(data.query), read ? std::move(*read) : *describe, std::move(data.hash), {}};
  }

  // The two steps of from_dyn_data, for a caller that needs only the
  // description and would not copy it. First what the data must be for DB:
  // its name and hash present, the name DB's.
  static Result<void> check_dyn_data(const DynQueryData& data) {
    if (data.db_name.empty() || data.hash.empty()) {
      return std::unexpected(Error::message(
          std::string("saved query data has an empty `") + (data.db_name.empty() ? "db_name" : "hash") +
          "`; run `cargo vorn prepare` to update the query cache"));
    }
    if (data.db_name != DB::NAME) {
      return std::unexpected(
          Error::message("expected query data for " + std::string(DB::NAME) + ", got data for " + data.db_name));
    }
    return {};
  }
  // Then the description typed: the one typed as the file was read (pointed
  // to), or read from the member now into `read` (and pointed to there).
  static Result<const Describe*> dyn_describe(const DynQueryData& data, std::optional<Describe>& read) {
    if (const Describe* typed = data.describe.template typed<Describe>(DB::NAME)) return typed;
    auto describe = data.describe.template read<Describe>();
    if (!describe) return std::unexpected(Error::message(describe.error().message()));
    read = std::move(*describe);
    return &*read;
  }

  // The DescribeReader of this database: Describe::read_direct at the reader.
  static std::shared_ptr<const void> read_describe(vorn_core::json::Reader& reader) {
    auto describe = Describe::read_direct(reader);
    if (!describe) return nullptr;
    return std::make_shared<const Describe>(std::move(*describe));
  }

  // The members in file order: "db_name", "query", "describe", "hash".
  vorn_core::json::Ordered to_json() const {
    vorn_core::json::Ordered out = vorn_core::json::Ordered::object();
    out["db_name"] = db_name.to_json();
    out["query"] = query;
    out["describe"] = describe.to_json();
    out["hash"] = hash;
    return out;
  }

  Result<void> save_in(const std::filesystem::path& dir) const {
    return write_cache_file(dir, hash, vorn_core::json::to_pretty(to_json()));
  }
};

}  // namespace vorn_macros_core::query::data
