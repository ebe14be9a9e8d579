#include "macros-core/src/query/mod.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/src/fs.hpp"
#include "support/fatal.hpp"

namespace vorn_macros_core::query {
namespace {

namespace fs = std::filesystem;

// URL schemes are case-insensitive; the driver table lists them in lower case.
std::string lower_scheme(const vorn_core::url::Url& url) {
  std::string scheme = url.scheme();
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scheme;
}

using vorn_core::fs::join_text;

// Whether the path exists as the file system reports it (what fs::exists
// says: stat succeeds, links followed); an unreadable location counts as
// absent. `regular`: whether it is a regular file, so that reading it need
// not look again.
bool exists_at(const std::string& path, bool& regular) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  regular = S_ISREG(st.st_mode);
  return true;
}

}  // namespace

const TokenStream& use_arguments() {
  static const TokenStream tokens = rust_syntax::quote::quote("use ::vorn::Arguments as _;");
  return tokens;
}

TokenStream expansion_block(TokenStream use_args_and_output) {
  using rust_syntax::token::Delimiter;
  using rust_syntax::token::Group;
  // `#[allow(clippy::all)]`: the `#` and its shared bracket group.
  static const TokenStream attribute = rust_syntax::quote::quote("#[allow(clippy::all)]");
  TokenStream block;
  block.reserve_more(attribute.size() + 1);
  block.extend(attribute);
  block.push(Group(Delimiter::Brace, std::move(use_args_and_output)));
  TokenStream out;
  out.reserve_more(1);
  out.push(Group(Delimiter::Brace, std::move(block)));
  return out;
}

Result<QueryDataSource> QueryDataSource::live(std::string database_url) {
  auto url = vorn_core::url::Url::parse(database_url);
  if (!url) return std::unexpected(Error::message(url.error()));
  // Both forms are kept: describe_blocking takes the text, while driver matching needs the parsed
  // scheme.
  return QueryDataSource{Live{std::move(database_url), std::move(*url)}};
}

bool QueryDataSource::matches_driver(const DriverBinding& driver) const {
  if (const auto* live = std::get_if<Live>(&v)) {
    return std::ranges::find(driver.url_schemes, lower_scheme(live->url)) != driver.url_schemes.end();
  }
  return std::get<Cached>(v).data->db_name == driver.db_name;
}

Result<TokenStream> expand_input(input::QueryMacroInput input, std::span<const DriverBinding> drivers) {
  const char* manifest_dir_env = std::getenv("CARGO_MANIFEST_DIR");
  if (manifest_dir_env == nullptr) vorn_support::fatal("`CARGO_MANIFEST_DIR` must be set: NotPresent");
  const std::string manifest_dir = manifest_dir_env;
  if (!vorn_core::ext::utf8::is_valid(manifest_dir)) {
    vorn_support::fatal("`CARGO_MANIFEST_DIR` must be set: NotUnicode(" +
                        vorn_core::ext::utf8::debug_quote(manifest_dir) + ")");
  }

  // Held to the end: through the driver's expansion, the describe and the
  // cache-file write.
  auto metadata_map = METADATA->lock();
  // An expansion stopped with a fatal condition while holding it: rebuild
  // everything from the environment, `.env` and cargo again.
  if (metadata_map.found_failed()) metadata_map->clear();
  auto it = metadata_map->find(manifest_dir);
  if (it == metadata_map->end()) it = metadata_map->emplace(manifest_dir, init_metadata(manifest_dir)).first;
  const Metadata& metadata = it->second;

  std::optional<QueryDataSource> source;
  if (!metadata.offline && metadata.database_url) {
    source = TRY(QueryDataSource::live(*metadata.database_url));
  } else {
    const std::string file_name = data::cache_file_name(data::hash_string(input.sql));
    std::optional<std::string> found;
    bool regular = false;
    if (std::string path;
        metadata.offline_dir && exists_at(path = join_text(*metadata.offline_dir, file_name), regular)) {
      found = std::move(path);
    } else if (exists_at(path = join_text(join_text(metadata.manifest_dir.native(), ".vorn"), file_name), regular)) {
      found = std::move(path);
    } else {
      // Only now is the workspace root worth a `cargo metadata` run.
      path = join_text(join_text(metadata.workspace_root().native(), ".vorn"), file_name);
      if (exists_at(path, regular)) found = std::move(path);
    }
    if (!found) {
      if (metadata.offline) {
        return std::unexpected(Error::message(
            "`VORN_OFFLINE=true` but there is no cached data for this query, run `cargo vorn prepare` to update "
            "the query cache or unset `VORN_OFFLINE`"));
      }
      return std::unexpected(Error::message(
          "set `DATABASE_URL` to use query macros online, or run `cargo vorn prepare` to update the query cache"));
    }
    // The description is typed as the file is read by the driver the file's
    // database name selects (the first of that name, as below).
    const data::DescribeReaderFor reader_for = [drivers](std::string_view db_name) -> data::DescribeReader {
      for (const DriverBinding& driver : drivers)
        if (driver.db_name == db_name) return driver.read_describe;
      return nullptr;
    };
    source = QueryDataSource{QueryDataSource::Cached{
        TRY(data::DynQueryData::from_data_file(std::move(*found), input.sql, &reader_for, regular))}};
  }

  for (const DriverBinding& driver : drivers) {
    if (source->matches_driver(driver)) return driver.expand(std::move(input), std::move(*source));
  }
  if (const auto* live = std::get_if<QueryDataSource::Live>(&source->v)) {
    return std::unexpected(Error::message(
        fmt::format("no database driver found matching URL scheme {}; the corresponding Cargo feature may need to "
                    "be enabled",
                    vorn_core::ext::utf8::debug_quote(lower_scheme(live->url)))));
  }
  return std::unexpected(Error::message(fmt::format(
      "found cached data for database {} but no matching driver; the corresponding Cargo feature may need to be "
      "enabled",
      vorn_core::ext::utf8::debug_quote(std::get<QueryDataSource::Cached>(source->v).data->db_name))));
}

Result<std::optional<fs::path>> offline_dir_for_writing() {
  const auto dir = env("VORN_OFFLINE_DIR");
  // No directory means that the caller writes no cache file. An empty value is not the same as
  // unset: it goes on to stat, which reports it as missing.
  if (!dir) return std::optional<fs::path>();
  struct stat st;
  // Follows symbolic links, so a link to a directory is accepted.
  if (::stat(dir->c_str(), &st) != 0) {
    if (errno == ENOENT) return std::unexpected(Error::message("vorn offline path does not exist: " + *dir));
    // errno is captured before any other call can overwrite it. Failures such as denied permission
    // arrive here and show the system's text, then the path.
    const std::error_code ec(errno, std::system_category());
    return std::unexpected(Error::message(vorn_core::error::io_error_display(ec) + ": " + *dir));
  }
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(Error::message("vorn offline path exists, but is not a directory: " + *dir));
  }
  return std::optional<fs::path>(*dir);
}

}  // namespace vorn_macros_core::query
