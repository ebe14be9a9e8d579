#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "macros-core/src/database/impls.hpp"
#include "macros-core/src/lib.hpp"
#include "macros-core/src/query/mod.hpp"
#include "mysql/src/database.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"
#include "support/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vorn_macros_core::query::DriverBinding;
using vorn_macros_core::query::expand_input;
using vorn_macros_core::query::expand_with;
using vorn_macros_core::query::expand_with_data;
using vorn_macros_core::query::data::hash_string;
using vorn_macros_core::query::data::QueryData;
using vorn_macros_core::query::input::QueryMacroInput;
using vorn_mysql::column::MySqlColumn;
using vorn_mysql::database::MySql;
using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_support::testing::ScopedEnv;
using vorn_support::testing::TempDir;
using vorn_support::testing::TempPackage;
using Data = QueryData<MySql>;

constexpr std::string_view SCHEMES[] = {"mysql", "mariadb"};
// The schemes are compared with the URL's, the name with db_name in a cache file, so the two kinds
// of mismatch fail with different messages below.
const DriverBinding DRIVERS[] = {{"MySQL", SCHEMES, &expand_with<MySql>}};

// A file that cannot be opened reads as an empty string, which FakeCargo::runs relies on to report
// 0 before the first run.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

QueryMacroInput input(std::string sql) {
  QueryMacroInput in;
  in.sql = std::move(sql);
  return in;
}

// A cache file for `sql` whose one column is named `column` (so tests can
// tell which file was used).
void write_cache(const fs::path& dir, const std::string& sql, const std::string& column = "n") {
  fs::create_directories(dir);
  const Data::Describe d({MySqlColumn(0, vorn_core::ext::ustr::UStr::make(column),
                                      {ColumnType::Long, ColumnFlags::NOT_NULL, 11})},
                         Data::Describe::Parameters(std::in_place_index<1>, 0), {false});
  ASSERT_TRUE(Data::from_describe(sql, d).save_in(dir));
}

// The expansion's text, or "error: MESSAGE".
std::string run(const std::string& sql) {
  auto out = expand_input(input(sql), DRIVERS);
  if (!out) return "error: " + out.error().display();
  return rust_syntax::printer::to_string(*out);
}

// The r# in front and the space and colon behind pin the whole name, so column n is not found
// inside r#env_dir.
bool uses_column(const std::string& expansion, const std::string& column) {
  return expansion.find("r#" + column + " :") != std::string::npos;
}

// A `cargo` that logs each run and reports `root` as the workspace root.
class FakeCargo {
 public:
  explicit FakeCargo(const fs::path& root)
      : env_("CARGO", (dir_.path() / "cargo").string()) {
    // Each start appends one line to the log and prints the JSON. The root is pasted in unescaped,
    // so it must hold no quotes or backslashes.
    const fs::path script = dir_.file("cargo", "#!/bin/sh\necho run >> '" + (dir_.path() / "log").string() +
                                                   "'\necho '{\"workspace_root\": \"" + root.string() + "\"}'\n");
    ::chmod(script.c_str(), 0755);
  }
  int runs() const {
    const std::string log = read_text(dir_.path() / "log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }

 private:
  // Has to stay above env_: members are initialised in declaration order, and env_ is built from
  // dir_.path().
  TempDir dir_;
  ScopedEnv env_;
};

// Environment of one test: no URL, offline mode off, unless set.
struct CleanEnv {
  ScopedEnv url{"DATABASE_URL", std::nullopt};
  ScopedEnv offline{"VORN_OFFLINE", std::nullopt};
  ScopedEnv offline_dir{"VORN_OFFLINE_DIR", std::nullopt};
};

TEST(QuerySource, LiveWhenAUrlIsKnownAndOfflineModeIsOff) {
  CleanEnv clean;
  struct Case {
    const char* url;
    const char* message;
  };
  // The server of the first two is a socket that does not exist: the
  // driver's error shows the MySQL driver was asked.
  const Case cases[] = {
      {"mysql://root@localhost/db?socket=/nonexistent/vorn.sock",
       "error communicating with database: No such file or directory (os error 2)"},
      {"MARIADB://localhost/db?socket=/nonexistent/vorn.sock",
       "error communicating with database: No such file or directory (os error 2)"},
      {"postgres://localhost/db",
       "no database driver found matching URL scheme \"postgres\"; the corresponding Cargo feature may need to be "
       "enabled"},
      {"", "relative URL without a base"},
      {"mysql://localhost:99999/db", "invalid port number"},
  };
  for (const auto& c : cases) {
    TempPackage pkg;
    write_cache(pkg.root() / ".vorn", "SELECT 1");  // never consulted
    ScopedEnv url("DATABASE_URL", c.url);
    EXPECT_EQ(run("SELECT 1"), std::string("error: ") + c.message) << c.url;
  }
}

TEST(QuerySource, CacheDirectoriesInOrder) {
  CleanEnv clean;
  TempDir workspace;
  FakeCargo cargo(workspace.path());
  TempPackage pkg;
  // Offline mode, given here as 1, outranks the URL in the same file; otherwise these queries
  // would end in the live-database error.
  pkg.file(".env", "VORN_OFFLINE_DIR=" + (pkg.root() / "from-env").string() + "\nDATABASE_URL=mysql://x\nVORN_OFFLINE=1\n");
  // The column names tell which directory won: SELECT 1 is in the .env directory and the
  // manifest's, SELECT 2 in the manifest's and the workspace's, SELECT 3 in the workspace's only.
  write_cache(pkg.root() / "from-env", "SELECT 1", "env_dir");
  write_cache(pkg.root() / ".vorn", "SELECT 1", "manifest");
  write_cache(pkg.root() / ".vorn", "SELECT 2", "manifest");
  write_cache(workspace.path() / ".vorn", "SELECT 2", "workspace");
  write_cache(workspace.path() / ".vorn", "SELECT 3", "workspace");

  EXPECT_TRUE(uses_column(run("SELECT 1"), "env_dir"));
  EXPECT_TRUE(uses_column(run("SELECT 2"), "manifest"));
  EXPECT_EQ(cargo.runs(), 0);  // found before the workspace root was needed
  EXPECT_TRUE(uses_column(run("SELECT 3"), "workspace"));
  // SELECT 4 is in none of the directories, so it also gets as far as the workspace root, yet the
  // log stays at one line.
  EXPECT_EQ(run("SELECT 4"),
            "error: `VORN_OFFLINE=true` but there is no cached data for this query, run `cargo vorn prepare` to "
            "update the query cache or unset `VORN_OFFLINE`");
  EXPECT_EQ(cargo.runs(), 1);  // once per package, however often it is needed
}

TEST(QuerySource, OfflineDirFromTheEnvironmentIsNotALookupDirectory) {
  CleanEnv clean;
  TempDir workspace;
  // The search misses and moves on to the workspace root, so a cargo must answer; its workspace
  // holds no cache.
  FakeCargo cargo(workspace.path());
  TempPackage pkg;
  TempDir elsewhere;
  write_cache(elsewhere.path(), "SELECT 1");
  ScopedEnv dir("VORN_OFFLINE_DIR", elsewhere.path().string());
  EXPECT_EQ(run("SELECT 1"),
            "error: set `DATABASE_URL` to use query macros online, or run `cargo vorn prepare` to update the query "
            "cache");
}

TEST(QuerySource, CacheFileErrors) {
  CleanEnv clean;
  TempPackage pkg;
  const fs::path dir = pkg.dir(".vorn");
  // Another database's file.
  pkg.file(".vorn/query-" + hash_string("SELECT 1") + ".json",
           R"({"db_name": "PostgreSQL", "query": "SELECT 1", "describe": {}, "hash": "x"})");
  // A file that is found but unusable ends in its own error instead of counting as a miss.
  EXPECT_EQ(run("SELECT 1"),
            "error: found cached data for database \"PostgreSQL\" but no matching driver; the corresponding Cargo "
            "feature may need to be enabled");
  // A file under the statement's name holding another statement.
  write_cache(dir, "SELECT 2");
  // Imitates two statements with one hash: the file name belongs to SELECT 3 but the stored query
  // is SELECT 2, and comparing the texts exposes it.
  fs::rename(dir / ("query-" + hash_string("SELECT 2") + ".json"), dir / ("query-" + hash_string("SELECT 3") + ".json"));
  EXPECT_EQ(run("SELECT 3"), "error: hash collision for saved query data");
  // Corrupt.
  pkg.file(".vorn/query-" + hash_string("SELECT 4") + ".json", "{\"db_name\": ");
  // The text breaks off after 12 characters, so column 13 is just past its end.
  EXPECT_TRUE(run("SELECT 4").starts_with("error: parse error at line 1, column 13")) << run("SELECT 4");
  // Empty hash.
  pkg.file(".vorn/query-" + hash_string("SELECT 5") + ".json",
           R"({"db_name": "MySQL", "query": "SELECT 5", "describe": {}, "hash": ""})");
  EXPECT_EQ(run("SELECT 5"),
            "error: saved query data has an empty `hash`; run `cargo vorn prepare` to update the query cache");
}

TEST(QuerySource, FatalConditions) {
  CleanEnv clean;
  {
    ScopedEnv manifest("CARGO_MANIFEST_DIR", std::nullopt);
    try {
      (void)run("SELECT 1");
      ADD_FAILURE() << "no fatal condition";
    } catch (const vorn_support::Fatal& f) {
      EXPECT_STREQ(f.what(), "`CARGO_MANIFEST_DIR` must be set: NotPresent");
    }
  }
  // A failed lock rebuilds the metadata at every later expansion: run in a
  // child process, since the mark lasts for the life of the process.
  EXPECT_EXIT(
      {
        TempPackage pkg;
        ScopedEnv cargo("CARGO", std::nullopt);
        pkg.file(".env", "VORN_OFFLINE=true\n");
        bool ok = false;
        try {
          (void)run("SELECT 1");  // needs the workspace root: `CARGO` unset
        } catch (const vorn_support::Fatal& f) {
          // The child reports through its exit code alone, so each check is folded into ok. It
          // starts as false, which also fails a run that returns without throwing.
          ok = std::string(f.what()) == "`CARGO` must be set: NotPresent";
        }
        ok = ok && vorn_macros_core::query::METADATA->is_failed();
        // `.env` is read again: now it names a URL and offline mode is off.
        pkg.file(".env", "DATABASE_URL=postgres://x\n");
        ok = ok && run("SELECT 1").find("URL scheme \"postgres\"") != std::string::npos;
        pkg.file(".env", "DATABASE_URL=oracle://x\n");
        ok = ok && run("SELECT 1").find("URL scheme \"oracle\"") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A runtime that cannot start is fatal, under the describe cache's lock, so
// every later live expansion of the process stops with "previous panic in
// describe call", while offline expansions go on working. In a fresh child
// process (the runtime is built once per process): no file descriptor can be
// opened there, so the runtime's reactor cannot start.
TEST(QuerySource, ARuntimeThatCannotStartEndsLiveDescribesOnly) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open descriptors (a pipe to probe memory), so
  // without any they report faults that are not there.
  GTEST_SKIP() << "needs a process that may open no file descriptor";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CleanEnv clean;
        TempPackage pkg;
        write_cache(pkg.root() / ".vorn", "SELECT 1");
        ScopedEnv url("DATABASE_URL", "mysql://root@localhost/db?socket=/nonexistent/vorn.sock");
        auto fatal_of = [] {
          try {
            (void)run("SELECT 1");
          } catch (const vorn_support::Fatal& f) {
            return std::string(f.what());
          }
          return std::string("no fatal condition");
        };
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit none = saved;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &none);
        const std::string first = fatal_of();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        const std::string second = fatal_of();
        // The metadata lock was marked failed too: the environment is read
        // again, and offline mode is now on.
        ScopedEnv offline("VORN_OFFLINE", "true");
        const std::string offline_expansion = run("SELECT 1");
        const bool ok =
            first == std::string(vorn_macros_core::RUNTIME_START_FAILED) +
                         ": Os { code: 24, kind: Uncategorized, message: \"Too many open files\" }" &&
            second == "previous panic in describe call: PoisonError { .. }" && uses_column(offline_expansion, "n");
        if (!ok) fprintf(stderr, "%s | %s | %s\n", first.c_str(), second.c_str(), offline_expansion.c_str());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(QuerySource, MetadataIsReadOncePerPackage) {
  CleanEnv clean;
  TempPackage pkg;
  write_cache(pkg.root() / ".vorn", "SELECT 1");
  EXPECT_TRUE(uses_column(run("SELECT 1"), "n"));
  // Later changes to the environment are not seen for this package.
  ScopedEnv url("DATABASE_URL", "mysql://x");
  // Had the new URL been seen, this would be the live-database error, which names no column.
  EXPECT_TRUE(uses_column(run("SELECT 1"), "n"));
}

TEST(QuerySource, LiveDataWritesTheCacheFileIntoTheEnvironmentsOfflineDir) {
  CleanEnv clean;
  TempDir dir;
  const Data::Describe d({}, Data::Describe::Parameters(std::in_place_index<1>, 0), {});
  const std::string file = "query-" + hash_string("UPDATE t SET a = 1") + ".json";
  // VORN_OFFLINE_DIR takes effect from one call to the next here, unlike the settings kept per
  // package.
  auto expand = [&](bool offline) {
    return expand_with_data<MySql>(input("UPDATE t SET a = 1"), Data::from_describe("UPDATE t SET a = 1", d), offline);
  };
  EXPECT_TRUE(expand(false));  // unset: nothing written
  ScopedEnv env("VORN_OFFLINE_DIR", dir.path().string());
  EXPECT_TRUE(expand(true));  // cached data never writes
  EXPECT_FALSE(fs::exists(dir.path() / file));
  EXPECT_TRUE(expand(false));
  // The expected bytes come from save_in on a second directory, so the test does not spell out the
  // file format. The lambda reads the file before its TempDir goes away.
  EXPECT_EQ(read_text(dir.path() / file), [&] {
    TempDir other;
    EXPECT_TRUE(Data::from_describe("UPDATE t SET a = 1", d).save_in(other.path()));
    return read_text(other.path() / file);
  }());

  {
    ScopedEnv missing("VORN_OFFLINE_DIR", (dir.path() / "missing").string());
    EXPECT_EQ(expand(false).error().display(), "vorn offline path does not exist: " + (dir.path() / "missing").string());
  }
  {
    const fs::path f = dir.file("plain");
    ScopedEnv plain("VORN_OFFLINE_DIR", f.string());
    EXPECT_EQ(expand(false).error().display(), "vorn offline path exists, but is not a directory: " + f.string());
  }
  {
    // A path below a plain file fails with ENOTDIR, number 20 on Linux, not ENOENT, so the
    // system's own message appears in place of the does-not-exist one.
    const fs::path below = dir.file("plain2") / "x";
    ScopedEnv under_file("VORN_OFFLINE_DIR", below.string());
    EXPECT_EQ(expand(false).error().display(), "Not a directory (os error 20): " + below.string());
  }
}

}  // namespace
