#include "macros-core/src/query/data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>

#include "core/src/error.hpp"
#include "core/src/ext/digest.hpp"
#include "core/src/ext/utf8.hpp"
#include "core/src/fs.hpp"
#include "core/src/migrate/source.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::query::data {

// constinit rules out run-time initialisation of the wrapper, so its use does not depend on the
// order of static initialisers; the map itself is built on first use.
constinit vorn_support::Lazy<vorn_support::Mutex<OfflineDataMap>> OFFLINE_DATA_CACHE;

namespace {

namespace fs = std::filesystem;
namespace json = vorn_core::json;
using vorn_core::error::io_error_debug;

// The order matters: from_json_text selects the target member by index, with 2 being `describe`.
constexpr std::string_view FIELDS[] = {"db_name", "query", "describe", "hash"};

// The first of the four members written twice in the top-level object, if
// any. The generic value keeps only the last occurrence of a key, so this
// looks at the text itself (already known to be valid JSON of bounded depth).
std::optional<std::string> repeated_member(std::string_view text) {
  // Every event but a repeated member returns true, so the parse runs to the end unless one is
  // found.
  struct Sax : nlohmann::json_sax<json::Value> {
    // Counts open objects and arrays, so members of the top-level object are seen at depth 1.
    std::size_t depth = 0;
    bool top_is_object = false;
    std::set<std::string, std::less<>> seen;
    std::optional<std::string> repeated;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
      if (depth == 0) top_is_object = true;
      ++depth;
      return true;
    }
    bool end_object() override {
      --depth;
      return true;
    }
    bool start_array(std::size_t) override {
      ++depth;
      return true;
    }
    bool end_array() override {
      --depth;
      return true;
    }
    bool key(string_t& k) override {
      // A `hash` key inside `describe` arrives at depth 2 or more and is ignored.
      if (depth != 1 || !top_is_object) return true;
      for (std::string_view f : FIELDS) {
        // The insert runs only when the name matches, so other keys are never recorded. For
        // `{"query":1,"query":2}` the first insert succeeds, the second finds the name present,
        // and `query` is reported.
        if (k == f && !seen.insert(k).second) {
          repeated = k;
          return false;  // stop: reported by the caller
        }
      }
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  } sax;
  // The result can be ignored: the text has already parsed, so false only means the handler
  // stopped early.
  json::Value::sax_parse(text.begin(), text.end(), &sax);
  return sax.repeated;
}

std::string debug_path(const fs::path& p) { return vorn_core::ext::utf8::debug_quote(p.native()); }

bool write_all(int fd, std::string_view bytes, std::error_code& ec) {
  // write may accept fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the
  // other 6. After a failure part of the data may already be in the file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec.assign(errno, std::system_category());
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// A SHA-256 digest is 32 bytes, so the result has 64 hex digits.
std::string hash_string(std::string_view text) {
  return vorn_core::ext::digest::to_hex(vorn_core::ext::digest::sha256(text));
}

std::string cache_file_name(std::string_view hash) { return "query-" + std::string(hash) + ".json"; }

json::Result<DynQueryData> DynQueryData::from_json_text(std::string_view text, const DescribeReaderFor* reader_for) {
  if (auto data = read_direct(text, reader_for)) return std::move(*data);
  return read_value(text);
}

std::optional<DynQueryData> DynQueryData::read_direct(std::string_view text, const DescribeReaderFor* reader_for) {
  json::Reader reader(text);
  if (!reader.begin_object()) return std::nullopt;
  DynQueryData data;
  unsigned seen = 0;
  std::string_view key;
  std::string scratch;
  while (reader.next_member(key, scratch)) {
    std::size_t i = 0;
    while (i < 4 && key != FIELDS[i]) ++i;
    if (i == 4) {
      if (!reader.skip_value()) return std::nullopt;
      continue;
    }
    // A repeated member is refused; read_value says which.
    if ((seen & (1u << i)) != 0) return std::nullopt;
    seen |= 1u << i;
    if (i == 2) {
      // Typed by the driver of the database named so far, when there is one
      // and it reads the member; else checked as JSON and kept, as always
      // (its text is kept either way).
      const DescribeReader read = (seen & 1u) != 0 && reader_for != nullptr && *reader_for ? (*reader_for)(data.db_name)
                                                                                         : nullptr;
      std::shared_ptr<const void> typed;
      std::string_view describe;
      if (read != nullptr) {
        reader.peek();
        const json::Reader start = reader;
        typed = read(reader);
        if (typed != nullptr && reader.ok()) {
          describe = std::string_view(start.position(), static_cast<std::size_t>(reader.position() - start.position()));
        } else {
          typed = nullptr;
          reader = start;
        }
      }
      if (typed == nullptr && !reader.skip_value(&describe)) return std::nullopt;
      data.describe = DescribeJson::from_text(describe);
      if (typed != nullptr) data.describe.set_typed(data.db_name, std::move(typed));
    } else if (!reader.read_string(i == 0 ? data.db_name : i == 1 ? data.query : data.hash)) {
      return std::nullopt;
    }
  }
  if (!reader.ok() || !reader.finish() || seen != 0xF) return std::nullopt;
  return data;
}

json::Result<DynQueryData> DynQueryData::read_value(std::string_view text) {
  const json::Value value = TRY(json::parse(text));
  if (auto repeated = repeated_member(text)) return std::unexpected(json::Error("duplicate field `" + *repeated + "`"));

  DynQueryData data;
  const auto present = TRY(json::read_record(value, json::RecordShape{"DynQueryData", FIELDS, 4},
                                             [&](std::size_t i, const json::Value& f) -> json::Result<void> {
                                               if (i == 2) {
                                                 data.describe = f;
                                                 return {};
                                               }
                                               (i == 0 ? data.db_name : i == 1 ? data.query : data.hash) =
                                                   TRY(json::read_string(f));
                                               return {};
                                             }));
  for (std::size_t i = 0; i < 4; ++i)
    if (!present[i]) return std::unexpected(json::Error::missing_field(FIELDS[i]));
  return data;
}

Result<std::shared_ptr<const DynQueryData>> DynQueryData::from_data_file(const fs::path& path, std::string_view sql,
                                                                         const DescribeReaderFor* reader_for) {
  return from_data_file(path.native(), sql, reader_for);
}

Result<std::shared_ptr<const DynQueryData>> DynQueryData::from_data_file(std::string path, std::string_view sql,
                                                                         const DescribeReaderFor* reader_for,
                                                                         bool looked_regular) {
  auto cache = OFFLINE_DATA_CACHE->lock();
  // An earlier call stopped with a fatal condition while holding the lock:
  // trust nothing it may have left.
  if (cache.found_failed()) cache->clear();

  // The text is what stays: a record parsed again costs far less than the
  // dozens of small blocks a kept record pins for the rest of the process,
  // in every compiler that expands many distinct queries.
  const std::string* text = nullptr;
  std::string read_now;  // a file not kept yet, kept once it parses
  if (auto it = cache->find(path); it != cache->end()) {
    text = &it->second;
  } else {
    // The path's display form is display_path's.
    auto read = looked_regular ? vorn_core::fs::read_known_regular_to_string_blocking(AT_FDCWD, path.c_str())
                               : vorn_core::fs::read_path_to_string_blocking(path);
    if (!read) {
      return std::unexpected(Error::message("failed to read saved query path " + vorn_core::ext::utf8::lossy(path) +
                                            ": " + read.error().display()));
    }
    read_now = std::move(*read);
    text = &read_now;
  }
  // from_json_text, with the UTF-8 check where its message must come first:
  // before the value reader. A text the direct reader takes is UTF-8 already
  // (it checks the bytes of every string by the same rule, and takes only
  // ASCII outside them), so that one is not looked at twice.
  std::optional<DynQueryData> data = read_direct(*text, reader_for);
  if (!data) {
    if (!vorn_core::ext::utf8::is_valid(*text)) {
      return std::unexpected(Error::message("failed to read saved query path " +
                                            vorn_core::ext::utf8::lossy(path) +
                                            ": stream did not contain valid UTF-8"));
    }
    auto value = read_value(*text);
    if (!value) return std::unexpected(Error::message(value.error().message()));
    data = std::move(*value);
  }
  if (data->query != sql) return std::unexpected(Error::message("hash collision for saved query data"));
  if (text == &read_now) cache->try_emplace(std::move(path), std::move(read_now));
  return std::make_shared<const DynQueryData>(std::move(*data));
}

Result<void> write_cache_file(const fs::path& dir, std::string_view hash, const json::Result<std::string>& text) {
  const fs::path path = dir / cache_file_name(hash);

  // A missing file is fine. A permission failure is left for the open below to settle: if the old
  // file is still there, O_EXCL gives EEXIST and the call succeeds with that file kept.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EACCES && errno != EPERM) {
    const std::error_code ec(errno, std::system_category());
    return std::unexpected(Error::message("failed to delete " + debug_path(path) + ": " + io_error_debug(ec)));
  }

  // O_EXCL ensures that this call writes only to a file it created itself. The mode is narrowed by
  // the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Another compiler created it since: its file is whole once it is done.
    if (errno == EEXIST) return {};
    const std::error_code ec(errno, std::system_category());
    return std::unexpected(
        Error::message("failed to exclusively create " + debug_path(path) + ": " + io_error_debug(ec)));
  }

  // What this call created and then failed to fill is removed again (unless
  // the path names some other file by now), so no torn file stays behind.
  auto fail = [&](std::string message) -> Result<void> {
    // Equal device and inode numbers mean that the path still names the file behind `fd`. The
    // descriptor has to stay open until after this comparison, since it keeps the inode number
    // from being reused.
    struct stat ours {}, now {};
    if (::fstat(fd, &ours) == 0 && ::stat(path.c_str(), &now) == 0 && ours.st_dev == now.st_dev &&
        ours.st_ino == now.st_ino) {
      ::unlink(path.c_str());
    }
    ::close(fd);
    return std::unexpected(Error::message(std::move(message)));
  };

  // Tested after the file is created, so a serialisation error also goes through `fail`, which
  // removes the empty file.
  if (!text) return fail("failed to serialize query data: " + text.error().debug());
  std::error_code ec;
  if (!write_all(fd, *text, ec)) return fail("failed to write query data to file: " + io_error_debug(ec));
  if (!write_all(fd, "\n", ec)) return fail("failed to append a newline to file: " + io_error_debug(ec));
  ::close(fd);
  return {};
}

}  // namespace vorn_macros_core::query::data
