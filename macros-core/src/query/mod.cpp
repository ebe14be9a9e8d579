#include "macros-core/src/query/mod.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "support/fatal.hpp"

namespace vorn_macros_core::query {
namespace {

namespace fs = std::filesystem;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `dir/name` exists as the file system reports it; an unreadable
// location counts as absent.
bool exists_in(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  return fs::exists(dir / name, ec);
}

}  // namespace

Result<DatabaseUrl> DatabaseUrl::parse(std::string_view text) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  std::size_t i = 0;
  while (i < text.size() && (is_alpha(text[i]) || (i > 0 && (is_digit(text[i]) || text[i] == '+' ||
                                                             text[i] == '-' || text[i] == '.'))))
    ++i;
  if (i == 0 || i >= text.size() || text[i] != ':') {
    return std::unexpected(Error::message("relative URL without a base"));
  }
  DatabaseUrl url{std::string(text), std::string(text.substr(0, i))};
  for (char& c : url.scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  // With an authority (`//user:pass@host:port`), the port must be a number
  // that fits in 16 bits.
  std::string_view rest = text.substr(i + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view port;
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::unexpected(Error::message("invalid IPv6 address"));
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return std::unexpected(Error::message("invalid IPv6 address"));
        port = authority.substr(close + 2);
      }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
    }
    if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        if (!is_digit(c)) return std::unexpected(Error::message("invalid port number"));
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return std::unexpected(Error::message("invalid port number"));
      }
    }
  }
  return url;
}

Result<QueryDataSource> QueryDataSource::live(std::string database_url) {
  DatabaseUrl url = TRY(DatabaseUrl::parse(database_url));
  return QueryDataSource{Live{std::move(database_url), std::move(url)}};
}

bool QueryDataSource::matches_driver(const DriverBinding& driver) const {
  if (const auto* live = std::get_if<Live>(&v)) {
    return std::ranges::find(driver.url_schemes, live->url.scheme) != driver.url_schemes.end();
  }
  return std::get<Cached>(v).data.db_name == driver.db_name;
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
    std::optional<fs::path> found;
    if (metadata.offline_dir && exists_in(*metadata.offline_dir, file_name)) {
      found = fs::path(*metadata.offline_dir) / file_name;
    } else if (exists_in(metadata.manifest_dir / ".vorn", file_name)) {
      found = metadata.manifest_dir / ".vorn" / file_name;
    } else {
      // Only now is the workspace root worth a `cargo metadata` run.
      const fs::path root_dir = metadata.workspace_root() / ".vorn";
      if (exists_in(root_dir, file_name)) found = root_dir / file_name;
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
    source = QueryDataSource{QueryDataSource::Cached{TRY(data::DynQueryData::from_data_file(*found, input.sql))}};
  }

  for (const DriverBinding& driver : drivers) {
    if (source->matches_driver(driver)) return driver.expand(std::move(input), std::move(*source));
  }
  if (const auto* live = std::get_if<QueryDataSource::Live>(&source->v)) {
    return std::unexpected(Error::message(
        fmt::format("no database driver found matching URL scheme {}; the corresponding Cargo feature may need to "
                    "be enabled",
                    vorn_core::ext::utf8::debug_quote(live->url.scheme))));
  }
  return std::unexpected(Error::message(fmt::format(
      "found cached data for database {} but no matching driver; the corresponding Cargo feature may need to be "
      "enabled",
      vorn_core::ext::utf8::debug_quote(std::get<QueryDataSource::Cached>(source->v).data.db_name))));
}

Result<std::optional<fs::path>> offline_dir_for_writing() {
  const auto dir = env("VORN_OFFLINE_DIR");
  if (!dir) return std::optional<fs::path>();
  struct stat st;
  if (::stat(dir->c_str(), &st) != 0) {
    if (errno == ENOENT) return std::unexpected(Error::message("vorn offline path does not exist: " + *dir));
    const std::error_code ec(errno, std::system_category());
    return std::unexpected(Error::message(vorn_core::error::io_error_display(ec) + ": " + *dir));
  }
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(Error::message("vorn offline path exists, but is not a directory: " + *dir));
  }
  return std::optional<fs::path>(*dir);
}

}  // namespace vorn_macros_core::query
