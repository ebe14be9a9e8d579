#include "core/src/migrate/source.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/src/error.hpp"
#include "core/src/ext/utf8.hpp"
#include "core/src/fs.hpp"
#include "core/src/migrate/migration_type.hpp"

namespace vorn_core::migrate::source {
namespace fs = std::filesystem;
using migration_type::MigrationType;

namespace {

constexpr std::string_view no_tx_marker = "-- no-transaction";

// The error behind a file whose content is not UTF-8 text: the file was read,
// so there is no operating-system error number to report.
class InvalidDataCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "invalid data"; }
  std::string message(int) const override { return "stream did not contain valid UTF-8"; }
};

const std::error_category& invalid_data_category() {
  // An error_code keeps a pointer to its category and compares categories by address, so there has
  // to be one long-lived instance.
  static const InvalidDataCategory category;
  return category;
}

ResolveError io_failure(std::string message, std::error_code ec) {
  return ResolveError{std::move(message), ec};
}

// A signed 64-bit decimal: optional '+' or '-', then one or more ASCII digits
// and nothing else; leading zeros allowed, out-of-range values rejected.
std::optional<std::int64_t> parse_version(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // from_chars alone would let "+-5" through: once the plus is removed it would accept the
  // remaining "-5".
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes the '-' itself (so that the most negative value parses)
  // but not a '+'.
  const std::string_view number = negative ? text.substr(text.size() - digits.size() - 1) : digits;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A value such as 9223372036854775808, one past the largest, sets ec and is refused rather than
  // wrapped.
  if (ec != std::errc{} || ptr != number.data() + number.size()) return std::nullopt;
  return value;
}

// An open directory being listed, closed when done. Its entries are read
// with getdents64 straight from the descriptor: a DIR stream made of a
// descriptor (fdopendir) first looks at it and sets its flags, three system
// calls per directory that a descriptor opened here with O_DIRECTORY and
// O_CLOEXEC does not need.
class Directory {
 public:
  // `fd` open on a directory, or negative (then every read fails).
  explicit Directory(int fd) : fd_(fd) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  // The next entry but `.` and `..` (and deleted ones, which readdir skips
  // too), in the order the system yields them; nullptr at the end or on a
  // failure (then in `ec`).
  const struct dirent64* next(std::error_code& ec) {
    if (fd_ < 0) {
      ec = std::make_error_code(std::errc::bad_file_descriptor);
      return nullptr;
    }
    for (;;) {
      if (offset_ >= end_) {
        const ssize_t n = ::getdents64(fd_, buffer_, buffer_size);
        if (n < 0) {
          ec = std::error_code(errno, std::system_category());
          return nullptr;
        }
        if (n == 0) return nullptr;
        end_ = static_cast<std::size_t>(n);
        offset_ = 0;
      }
      // Each record holds its length; one that does not fit what was read
      // (never from a sound kernel) ends the listing as a failure.
      constexpr std::size_t name_offset = offsetof(struct dirent64, d_name);
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_ + offset_);
      if (end_ - offset_ <= name_offset || entry->d_reclen <= name_offset || entry->d_reclen > end_ - offset_ ||
          std::memchr(entry->d_name, '\0', entry->d_reclen - name_offset) == nullptr) {
        ec = std::make_error_code(std::errc::io_error);
        return nullptr;
      }
      offset_ += entry->d_reclen;
      if (entry->d_ino == 0) continue;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return entry;
    }
  }

 private:
  // What glibc's readdir reads at a time; on the stack (the listing is
  // made and ended in one call), since a heap block of this size freed at
  // the top of the heap had malloc give memory back and take it again (two
  // brk a call).
  static constexpr std::size_t buffer_size = 32768;
  int fd_;
  std::size_t end_ = 0;
  std::size_t offset_ = 0;
  alignas(struct dirent64) char buffer_[buffer_size];
};

// What a listing says of an entry's kind (not following links); none when it
// does not say.
fs::file_status listed_status(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return fs::file_status(fs::file_type::regular);
    case DT_DIR: return fs::file_status(fs::file_type::directory);
    case DT_LNK: return fs::file_status(fs::file_type::symlink);
    case DT_FIFO: return fs::file_status(fs::file_type::fifo);
    case DT_SOCK: return fs::file_status(fs::file_type::socket);
    case DT_CHR: return fs::file_status(fs::file_type::character);
    case DT_BLK: return fs::file_status(fs::file_type::block);
    default: return fs::file_status(fs::file_type::none);
  }
}

// Cuts the suffix as often as it repeats, then turns underscores into spaces:
// "create_users.up.sql" with ReversibleUp gives "create users", and "a.sql.sql" with Simple gives
// "a".
std::string description_of(std::string_view rest, MigrationType type) {
  const std::string_view suffix = migration_type::suffix(type);
  while (rest.ends_with(suffix)) rest.remove_suffix(suffix.size());
  std::string description(rest);
  std::replace(description.begin(), description.end(), '_', ' ');
  return description;
}

}  // namespace

std::string display_path(const fs::path& path) { return ext::utf8::lossy(path.native()); }

// The category name and number come before the quoted text, so a file that is not UTF-8 shows its
// source as Some(invalid data error 1: ...).
std::string ResolveError::debug() const {
  std::string src = "None";
  if (source) {
    src = fmt::format("Some({} error {}: {})", source->category().name(), source->value(),
                      ext::utf8::debug_quote(source->message()));
  }
  return fmt::format("ResolveError {{ message: {}, source: {} }}",
                     ext::utf8::debug_quote(message), src);
}

namespace {

// Reads the migrations of `fd`, the open directory `dir` (the text of its
// path; or the failure `ec` of opening it).
std::expected<std::vector<ResolvedMigration>, ResolveError> resolve_listing(
    std::string_view dir, int fd, std::error_code ec) {
  Directory listing(fd);
  // A failure of the first read is one of opening the directory, as the
  // standard library's directory iterator reports it.
  const struct dirent64* entry = ec ? nullptr : listing.next(ec);
  if (ec) {
    return std::unexpected(io_failure(
        fmt::format("error reading migration directory {}: {}", ext::utf8::lossy(dir), vorn_core::error::io_error_display(ec)),
        ec));
  }

  std::vector<ResolvedMigration> migrations;
  for (; entry != nullptr; entry = listing.next(ec)) {
    const char* file_name = entry->d_name;
    std::string entry_path = vorn_core::fs::join_text(dir, file_name);

    // Metadata first (following links), so a dangling link fails the read
    // whatever it is called. What the directory listing says of an entry
    // that is no link is its metadata already; a link is looked up, and an
    // entry whose kind the listing did not say is looked at first.
    fs::file_status listed = listed_status(entry->d_type);
    if (listed.type() == fs::file_type::none) listed = fs::symlink_status(fs::path(entry_path), ec);
    const bool listed_regular = !ec && listed.type() == fs::file_type::regular;
    const fs::file_status status =
        !ec && listed.type() != fs::file_type::symlink && listed.type() != fs::file_type::unknown &&
                listed.type() != fs::file_type::none
            ? listed
            : fs::status(fs::path(entry_path), ec);
    if (ec) {
      return std::unexpected(io_failure(
          fmt::format("error getting metadata of migration path {}", ext::utf8::lossy(entry_path)),
          ec));
    }

    if (status.type() == fs::file_type::regular) {
      // The name as text: a well-formed one as it stands in the listing
      // (lossy would copy it unchanged, only slower), else its lossy copy.
      std::string lossy_name;
      std::string_view name = file_name;
      if (!ext::utf8::is_valid(name)) {
        lossy_name = ext::utf8::lossy(name);
        name = lossy_name;
      }
      const std::size_t underscore = name.find('_');
      const std::string_view rest =
          underscore == std::string::npos ? std::string_view{} : name.substr(underscore + 1);
      if (underscore != std::string::npos && rest.ends_with(".sql")) {
        const auto version = parse_version(name.substr(0, underscore));
        if (!version) {
          return std::unexpected(ResolveError{
              fmt::format("error parsing migration filename {}; expected integer version "
                          "prefix (e.g. `01_foo.sql`)",
                          ext::utf8::debug_quote(name)),
              std::nullopt});
        }
        const MigrationType type = migration_type::from_filename(rest);
        std::string description = description_of(rest, type);

        // The listing looked at a regular entry already; it is opened
        // relative to the directory. A link is read by its path.
        auto contents =
            listed_regular
                ? vorn_core::fs::read_known_regular_to_string_blocking(listing.fd(), file_name)
                : vorn_core::fs::read_path_to_string_blocking(entry_path);
        if (contents && !ext::utf8::is_valid(*contents)) {
          contents = std::unexpected(vorn_core::error::IoError(std::error_code(1, invalid_data_category())));
        }
        if (!contents) {
          return std::unexpected(io_failure(
              fmt::format("error reading contents of migration {}: {}", ext::utf8::lossy(entry_path),
                          contents.error().display()),
              contents.error().code()));
        }
        const bool no_tx = contents->starts_with(no_tx_marker);
        migrations.push_back(ResolvedMigration{
            Migration(*version, std::move(description), type, std::move(*contents), no_tx),
            std::move(entry_path), listed_regular});
      }
    }
  }
  if (ec) {
    return std::unexpected(io_failure(fmt::format("error reading contents of migration "
                                                  "directory {}: {}",
                                                  ext::utf8::lossy(dir), vorn_core::error::io_error_display(ec)),
                                      ec));
  }

  // Sorted by version, equal versions in listing order: the order is found
  // on indices, and each migration then moved once into its place (sorting
  // the migrations themselves moved each several times).
  std::vector<std::uint32_t> order(migrations.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return migrations[a].migration.version < migrations[b].migration.version;
  });
  std::vector<ResolvedMigration> sorted;
  sorted.reserve(migrations.size());
  for (std::uint32_t i : order) sorted.push_back(std::move(migrations[i]));
  return sorted;
}

}  // namespace

std::expected<std::vector<ResolvedMigration>, ResolveError> resolve_entries_blocking(
    const fs::path& dir) {
  std::error_code ec;
  // The operating system would read a path holding a NUL byte only up to the
  // NUL, i.e. list some other directory.
  if (dir.native().find('\0') != std::string::npos) {
    ec = std::make_error_code(std::errc::invalid_argument);
  }
  // The flags opendir opens a directory with.
  int opened = -1;
  if (!ec) {
    do {
      opened = ::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) ec = std::error_code(errno, std::system_category());
  }
  return resolve_listing(dir.native(), opened, ec);
}

std::expected<std::vector<ResolvedMigration>, ResolveError> resolve_entries_blocking(
    const std::string& dir, int dir_fd) {
  return resolve_listing(dir, dir_fd, std::error_code{});
}

std::expected<std::vector<std::pair<Migration, fs::path>>, ResolveError> resolve_blocking(
    const fs::path& dir) {
  auto entries = resolve_entries_blocking(dir);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<std::pair<Migration, fs::path>> migrations;
  migrations.reserve(entries->size());
  for (auto& e : *entries) migrations.emplace_back(std::move(e.migration), fs::path(std::move(e.path)));
  return migrations;
}

}  // namespace vorn_core::migrate::source
