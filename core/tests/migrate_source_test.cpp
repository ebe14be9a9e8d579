/*
 * Builds real directories, runs resolve_blocking over them and checks the migrations that come
 * back, or the error's message and source. A name outside the grammar is skipped, but a name
 * inside it with an unusable version fails the whole read. The tables of names and contents use a
 * new TempDir for each row, so no row sees another's files. The type and checksum helpers that the
 * results rest on are checked first.
 */
#include "core/src/migrate/source.hpp"

#include <gtest/gtest.h>

#include "support/testing/temp_dir.hpp"
#include <fcntl.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/src/ext/digest.hpp"

namespace {
namespace fs = std::filesystem;
using vorn_core::migrate::migration::Migration;
using vorn_core::migrate::migration_type::MigrationType;
using vorn_core::migrate::source::resolve_blocking;
namespace migration_type = vorn_core::migrate::migration_type;

using vorn_support::testing::TempDir;

// The suffix match includes the leading dot and is case-sensitive. So "up.sql" is Simple, and
// "a.UP.sql" falls back to Simple because it still ends in ".sql".
TEST(MigrationType, FromFilenameAndSuffix) {
  EXPECT_EQ(migration_type::from_filename("a.up.sql"), MigrationType::ReversibleUp);
  EXPECT_EQ(migration_type::from_filename("a.down.sql"), MigrationType::ReversibleDown);
  EXPECT_EQ(migration_type::from_filename("up.sql"), MigrationType::Simple);
  EXPECT_EQ(migration_type::from_filename("a.UP.sql"), MigrationType::Simple);
  EXPECT_EQ(migration_type::suffix(MigrationType::Simple), ".sql");
  EXPECT_EQ(migration_type::suffix(MigrationType::ReversibleUp), ".up.sql");
  EXPECT_EQ(migration_type::suffix(MigrationType::ReversibleDown), ".down.sql");
}

TEST(Migration, ChecksumIsSha384OfSql) {
  const Migration m(5, "d", MigrationType::Simple, "CREATE TABLE t (id INT);", false);
  EXPECT_EQ(m.checksum, vorn_core::ext::digest::sha384(std::string_view("CREATE TABLE t (id INT);")));
  // The checksum is raw bytes, 384 / 8 = 48, not 96 hex digits.
  EXPECT_EQ(m.checksum.size(), 48u);
}

TEST(ResolveBlocking, SkipsNamesOutsideTheGrammar) {
  TempDir dir;
  // Each name misses one part of the grammar: "1.sql" has no underscore, "1_notes.txt" has another
  // extension, and "1_add.SQL" has it in the wrong case.
  for (const char* name : {"1.sql", "README.md", "notes", "1_notes.txt", "1_add.SQL"}) dir.file(name);
  // This name fits the grammar, so only the entry's kind can rule it out. The link below is judged
  // by what it points to, and is skipped for the same reason.
  fs::create_directory(dir.path() / "1_dir.sql");
  fs::create_directory(dir.path() / "target");
  fs::create_directory_symlink(dir.path() / "target", dir.path() / "3_linkdir.sql");
  auto r = resolve_blocking(dir.path());
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->empty());
}

TEST(ResolveBlocking, FileNameGrammar) {
  // The version is what stands before the first underscore; later underscores become spaces, so
  // "1__x.sql" gives " x". The suffix of the detected type is stripped as often as it repeats:
  // "1_a.sql.sql" gives "a", but "1_a.down.sql.sql" is Simple, loses only ".sql" twice and keeps
  // "a.down".
  const struct {
    std::string name;
    std::int64_t version;
    MigrationType type;
    std::string description;
  } cases[] = {
      {"1_.sql", 1, MigrationType::Simple, ""},
      {"7_create_users.up.sql", 7, MigrationType::ReversibleUp, "create users"},
      {"7_create_users.down.sql", 7, MigrationType::ReversibleDown, "create users"},
      {"0002_a_b.sql", 2, MigrationType::Simple, "a b"},
      {"1__x.sql", 1, MigrationType::Simple, " x"},
      {"1_up.sql", 1, MigrationType::Simple, "up"},
      {"+7_x.sql", 7, MigrationType::Simple, "x"},
      {"-3_x.sql", -3, MigrationType::Simple, "x"},
      {"-0_x.sql", 0, MigrationType::Simple, "x"},
      {"1_a.sql.sql", 1, MigrationType::Simple, "a"},
      {"1_a.up.sql.up.sql", 1, MigrationType::ReversibleUp, "a"},
      {"1_a.down.sql.sql", 1, MigrationType::Simple, "a.down"},
      {"9223372036854775807_max.sql", INT64_MAX, MigrationType::Simple, "max"},
      {"-9223372036854775808_min.sql", INT64_MIN, MigrationType::Simple, "min"},
      {"1_caf\xC3\xA9 \"x\".sql", 1, MigrationType::Simple, "caf\xC3\xA9 \"x\""},
      {"1_bad\xFF.sql", 1, MigrationType::Simple, "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir.file(c.name, "SQL");
    auto r = resolve_blocking(dir.path());
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message;
    ASSERT_EQ(r->size(), 1u) << c.name;
    const auto& [m, path] = r->front();
    EXPECT_EQ(m.version, c.version) << c.name;
    EXPECT_EQ(m.migration_type, c.type) << c.name;
    EXPECT_EQ(m.description, c.description) << c.name;
    EXPECT_EQ(m.sql, "SQL");
    EXPECT_FALSE(m.no_tx);
    // The path keeps the name's raw bytes: for the row with \xFF only the description gets a
    // replacement character.
    EXPECT_EQ(path, file) << c.name;
  }
}

TEST(ResolveBlocking, BadVersionFailsTheWholeRead) {
  // A version is an optional single sign and decimal digits that fit in 64 signed bits; spaces,
  // "0x" and a bare sign are refused. 9223372036854775808 is one above the maximum and
  // -9223372036854775809 one below the minimum. `quoted` is the name as the message shows it, with
  // escapes and U+FFFD for a bad byte.
  const struct {
    std::string name;
    std::string quoted;
  } cases[] = {
      {"x_y.sql", R"("x_y.sql")"},
      {"_y.sql", R"("_y.sql")"},
      {" 1_y.sql", R"(" 1_y.sql")"},
      {"1 _y.sql", R"("1 _y.sql")"},
      {"99999999999999999999_y.sql", R"("99999999999999999999_y.sql")"},
      {"9223372036854775808_y.sql", R"("9223372036854775808_y.sql")"},
      {"-9223372036854775809_y.sql", R"("-9223372036854775809_y.sql")"},
      {"+_y.sql", R"("+_y.sql")"},
      {"-_y.sql", R"("-_y.sql")"},
      {"+-1_y.sql", R"("+-1_y.sql")"},
      {"0x1_y.sql", R"("0x1_y.sql")"},
      {"a\"b\\c_d.sql", R"("a\"b\\c_d.sql")"},
      {"x\ty\n_z.sql", R"("x\ty\n_z.sql")"},
      {"\xFF_y.sql", "\"\xEF\xBF\xBD_y.sql\""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A valid neighbour shows that the result is an error, not a list with the bad entry left out.
    dir.file("1_good.sql");
    dir.file(c.name);
    auto r = resolve_blocking(dir.path());
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message, "error parsing migration filename " + c.quoted +
                                     "; expected integer version prefix (e.g. `01_foo.sql`)");
    EXPECT_EQ(r.error().display(), r.error().message);
    // No system call failed here, so there is no underlying error to carry.
    EXPECT_FALSE(r.error().source.has_value());
  }
}

TEST(ResolveBlocking, NoTransactionMarkerOnlyAtFirstByte) {
  // The marker is a plain prefix test on the bytes. Whatever follows it is not looked at, so "--
  // no-transactionally" counts, while a byte order mark, space or newline before it defeats the
  // match.
  const struct {
    std::string_view contents;
    bool no_tx;
  } cases[] = {
      {"-- no-transaction\nCREATE INDEX i ON t (c);", true},
      {"-- no-transaction", true},
      {"-- no-transactionally", true},
      {"\n-- no-transaction\n", false},
      {" -- no-transaction\n", false},
      {"\xEF\xBB\xBF-- no-transaction\n", false},
      {"-- No-Transaction\n", false},
      {"-- no-transactio", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.file("1_x.sql", c.contents);
    auto r = resolve_blocking(dir.path());
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front().first.no_tx, c.no_tx) << c.contents;
    // The marker stays in the SQL text, and so is part of what the checksum covers.
    EXPECT_EQ(r->front().first.sql, c.contents);
  }
}

// An empty file is still a migration, neither skipped nor refused, and its checksum is the digest
// of zero bytes.
TEST(ResolveBlocking, EmptyFileHasDigestOfEmptyInput) {
  TempDir dir;
  dir.file("1_empty.sql", "");
  auto r = resolve_blocking(dir.path());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().first.sql, "");
  EXPECT_EQ(vorn_core::ext::digest::to_hex(r->front().first.checksum),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
            "274edebfe76f65fbd51ad2f14898b95b");
}

TEST(ResolveBlocking, SortsNumericallyAndKeepsListingOrderOfEqualVersions) {
  TempDir dir;
  // Sorted as text, 10 would come before 2. "03_z.up.sql" also parses as version 3, which makes
  // three equal versions.
  for (const char* name : {"2_b.sql", "1_a.sql", "10_c.sql", "3_x.sql", "3_y.sql", "03_z.up.sql"}) {
    // Each file holds its own name, so the check below can tell that SQL and path stayed paired
    // through the sort.
    dir.file(name, name);
  }
  // The relative order of equal versions is the order the listing yields.
  std::vector<std::string> listing_threes;
  // Directory order is unspecified, so the expected order is taken from a listing of the same
  // unchanged directory instead of being written out.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n.starts_with("3_") || n.starts_with("03_")) listing_threes.push_back(n);
  }
  auto r = resolve_blocking(dir.path());
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::vector<std::int64_t> versions;
  std::vector<std::string> threes;
  for (const auto& [m, path] : *r) {
    versions.push_back(m.version);
    if (m.version == 3) threes.push_back(path.filename().string());
    EXPECT_EQ(m.sql, path.filename().string());
  }
  EXPECT_EQ(versions, (std::vector<std::int64_t>{1, 2, 3, 3, 3, 10}));
  // This holds only if the sort is stable; an unstable one could reorder the three entries of
  // version 3.
  EXPECT_EQ(threes, listing_threes);
}

// A directory whose entries take several reads of the listing (well over
// the 32 KiB read at a time), listed by path and by an open descriptor
// (with the directory's path or its text):
// every migration once, in version order, and the other entries skipped.
TEST(ResolveBlocking, ListingLongerThanOneRead) {
  TempDir dir;
  // The padding makes the listing long: 600 migrations and 200 notes, each name over 120 bytes,
  // come to more than 96,000 bytes of names alone.
  const std::string padding(120, 'p');
  constexpr int count = 600;
  for (int i = 0; i < count; ++i) {
    dir.file(std::to_string(i) + "_" + padding + ".sql", std::to_string(i));
    if (i % 3 == 0) dir.file("notes_" + std::to_string(i) + padding + ".txt");
  }
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Both calls finish before the loop body first runs; each pass then checks a copy of one result.
  for (auto r : {vorn_core::migrate::source::resolve_entries_blocking(dir.path()),
                 vorn_core::migrate::source::resolve_entries_blocking(dir.path().native(), fd)}) {
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_EQ(r->size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      // Versions run from 0 to 599 without gaps, so after the sort the index equals the version. A
      // lost or repeated entry would shift those after it.
      const auto& e = (*r)[static_cast<std::size_t>(i)];
      EXPECT_EQ(e.migration.version, i);
      EXPECT_EQ(e.migration.sql, std::to_string(i));
      // The path is built from the directory text passed in, so it is the same when the listing
      // came from the descriptor.
      EXPECT_EQ(e.path, (dir.path() / (std::to_string(i) + "_" + padding + ".sql")).native());
      EXPECT_TRUE(e.listed_regular);
    }
  }
}

TEST(ResolveBlocking, FollowsLinksToFiles) {
  TempDir dir;
  TempDir elsewhere;
  // The target's name has no version, so version and description must come from the link's name,
  // while the marker shows that the contents come from the target.
  const fs::path target = elsewhere.file("real.sql", "-- no-transaction\nSELECT 2;");
  fs::create_symlink(target, dir.path() / "2_l.sql");
  auto r = resolve_blocking(dir.path());
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().first.version, 2);
  EXPECT_EQ(r->front().first.description, "l");
  EXPECT_TRUE(r->front().first.no_tx);
  EXPECT_EQ(r->front().second, dir.path() / "2_l.sql");  // the link, not its target
}

TEST(ResolveBlocking, DanglingLinkFailsWhateverItsName) {
  // "notes" as a regular file would be skipped. Failing on it here means an entry's metadata is
  // needed before its name can rule it out.
  for (const char* name : {"notes", "5_gone.sql"}) {
    TempDir dir;
    dir.file("1_a.sql");
    fs::create_symlink(dir.path() / "missing", dir.path() / name);
    auto r = resolve_blocking(dir.path());
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().message,
              "error getting metadata of migration path " + (dir.path() / name).string());
    ASSERT_TRUE(r.error().source.has_value());
    EXPECT_EQ(*r.error().source, std::errc::no_such_file_or_directory);
  }
}

TEST(ResolveBlocking, InvalidUtf8ContentFailsTheRead) {
  TempDir dir;
  // Bad bytes in a name are replaced in the description, but contents must be valid UTF-8:
  // replacing them would change the SQL that is run and hashed.
  const fs::path file = dir.file("1_bin.sql", "SELECT '\xFF';");
  auto r = resolve_blocking(dir.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "error reading contents of migration " + file.string() +
                                   ": stream did not contain valid UTF-8");
  EXPECT_TRUE(r.error().source.has_value());
}

TEST(ResolveBlocking, DirectoryThatCannotBeListed) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing";
  auto r = resolve_blocking(missing);
  ASSERT_FALSE(r.has_value());
  // The system's text is part of the message here, whereas the dangling link's message names only
  // the path and leaves the cause to `source`.
  EXPECT_EQ(r.error().message, "error reading migration directory " + missing.string() + ": " +
                                   "No such file or directory (os error 2)");
  ASSERT_TRUE(r.error().source.has_value());
  EXPECT_EQ(*r.error().source, std::errc::no_such_file_or_directory);

  const fs::path file = dir.file("plain");
  r = resolve_blocking(file);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "error reading migration directory " + file.string() + ": " +
                                   "Not a directory (os error 20)");
}

TEST(ResolveBlocking, PathWithNulIsRefused) {
  TempDir dir;
  dir.file("1_a.sql");
  // Cut at the NUL the path would name `dir` itself.
  const fs::path with_nul = dir.path().string() + std::string("\0x", 2);
  auto r = resolve_blocking(with_nul);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(*r.error().source, std::errc::invalid_argument);
}

TEST(ResolveError, DebugForm) {
  const vorn_core::migrate::source::ResolveError e{"bad \"x\"", std::nullopt};
  // The message is quoted with its inner quotes escaped, and an absent source prints as None.
  EXPECT_EQ(e.debug(), R"(ResolveError { message: "bad \"x\"", source: None })");
}

}  // namespace
