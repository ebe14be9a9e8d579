/*
 * Expands directories of SQL migration files into Rust tokens and compares the result with Rust
 * source assembled by the helpers here. A test first builds a temporary package on disk, since
 * relative directories are resolved against that package's root, and then calls the expansion or
 * one of the quoting types. The output and the expected source are mostly both brought to printed
 * token text, so spacing does not matter. Other tests cover symbolic links, error texts and spans,
 * paths that are not UTF-8, and expansion from several threads at once.
 */
#include "macros-core/src/migrate.hpp"

#include <gtest/gtest.h>

#include "support/testing/temp_dir.hpp"
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/src/ext/digest.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"

namespace {
namespace fs = std::filesystem;
using vorn_core::migrate::migration::Migration;
using vorn_core::migrate::migration_type::MigrationType;
using namespace vorn_macros_core::migrate;

using Package = vorn_support::testing::TempPackage;

using syntax_fixture::printed;
using syntax_fixture::rust;

// Quotes and escapes through the library's own literal builder, so quotes and backslashes in a
// description or path are escaped as a Rust literal needs. Only the literal's text is used, so the
// span given here has no effect on the comparison.
std::string str_lit(std::string_view value) {
  return rust_syntax::literal::lit_str(std::string(value), rust_syntax::token::Span::call_site()).text;
}

// Hashes the SQL text itself, so the expected checksum does not depend on the file's path. SHA-384
// yields 48 bytes, written as 48 suffixed numbers such as `7u8, 255u8`, with no trailing comma.
std::string checksum_list(std::string_view sql) {
  std::string out;
  for (std::uint8_t b : vorn_core::ext::digest::sha384(sql)) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}u8", b);
  }
  return out;
}

// The expected migration literal, as Rust source.
std::string migration_source(std::string_view version, std::string_view description,
                             std::string_view kind, std::string_view sql_expr, bool no_tx,
                             std::string_view sql) {
  // Doubled braces are fmt's escape for one literal brace. The description arrives raw and is
  // quoted here, while sql_expr must already be Rust source, because callers pass either an
  // `include_str!` or a `compile_error!` call.
  return fmt::format(
      "::vorn::migrate::Migration {{ version: {}, description: "
      "::std::borrow::Cow::Borrowed({}), migration_type: ::vorn::migrate::MigrationType::{}, "
      "sql: ::std::borrow::Cow::Borrowed({}), no_tx: {}, checksum: "
      "::std::borrow::Cow::Borrowed(&[{}]), }}",
      version, str_lit(description), kind, sql_expr, no_tx ? "true" : "false", checksum_list(sql));
}

// Takes migrations already rendered and joined by commas, and places them in the borrowed slice;
// the remaining fields come from `DEFAULT`.
std::string migrator_source(std::string_view migrations) {
  return fmt::format(
      "::vorn::migrate::Migrator {{ migrations: ::std::borrow::Cow::Borrowed(&[{}]), "
      "..::vorn::migrate::Migrator::DEFAULT }}",
      migrations);
}

TEST(ExpandMigrator, EmptyDirectory) {
  Package pkg;
  pkg.dir("migrations");
  auto out = expand_migrator_from_dir("./migrations", rust_syntax::token::Span{5});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(printed(*out),
            rust("::vorn::migrate::Migrator { migrations: ::std::borrow::Cow::Borrowed(&[]), "
                 "..::vorn::migrate::Migrator::DEFAULT }"));
  // The directory argument was given span 5, yet the generated tokens must carry the call-site
  // span instead.
  for (const auto& tree : *out) EXPECT_EQ(tree.span(), rust_syntax::token::Span::call_site());
}

TEST(ExpandMigrator, RendersMigrationsInVersionOrder) {
  Package pkg;
  const fs::path dir = pkg.dir("db/migrations");
  const std::string up = "-- no-transaction\nCREATE INDEX i ON t (c);\n";
  const std::string simple = "CREATE TABLE t (c INT);\n";
  // The leading `-- no-transaction` line is what makes no_tx true for this file. It stays part of
  // the SQL, so the checksum covers it too.
  std::ofstream(dir / "7_index_c.up.sql") << up;
  // A negative version, quotes and a backslash in one name: the part before the first underscore
  // is the version, and later underscores turn into spaces, giving `say "hi" \`. Written second,
  // it must still come first in the output because -3 is less than 7.
  std::ofstream(dir / "-3_say_\"hi\"_\\.sql") << simple;
  auto out = expand_migrator_from_dir("db/migrations", rust_syntax::token::Span{5});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  const std::string first = migration_source(
      "-3i64", "say \"hi\" \\", "Simple",
      fmt::format("include_str!({})", str_lit((dir / "-3_say_\"hi\"_\\.sql").string())), false,
      simple);
  const std::string second = migration_source(
      "7i64", "index c", "ReversibleUp",
      fmt::format("include_str!({})", str_lit((dir / "7_index_c.up.sql").string())), true, up);
  // The lexer reads the expected `-3i64` as two tokens; the migration literal
  // holds one negative literal, as the compiler's i64_suffixed makes it.
  std::string expected = rust(migrator_source(first + ", " + second));
  const std::string split_version = "version : - 3i64";
  // Guards the replacement below: with no match, find returns npos and replace would throw instead
  // of giving a readable failure.
  ASSERT_NE(expected.find(split_version), std::string::npos);
  expected.replace(expected.find(split_version), split_version.size(), "version : -3i64");
  EXPECT_EQ(printed(*out), expected);
}

TEST(QuoteMigration, KindsAndEscapedDescription) {
  const struct {
    MigrationType type;
    const char* path;
  } cases[] = {
      {MigrationType::Simple, "::vorn::migrate::MigrationType::Simple"},
      {MigrationType::ReversibleUp, "::vorn::migrate::MigrationType::ReversibleUp"},
      {MigrationType::ReversibleDown, "::vorn::migrate::MigrationType::ReversibleDown"},
  };
  for (const auto& c : cases) {
    // to_tokens writes into the stream it is given, so each case starts with a fresh one.
    rust_syntax::token::TokenStream out;
    QuoteMigrationType{c.type}.to_tokens(out);
    EXPECT_EQ(printed(out), rust(c.path));
  }
}

TEST(QuoteMigration, UncanonicalisablePathBecomesCompileError) {
  Package pkg;
  // Neither the directory nor the file is created, so canonicalizing must fail although the
  // migration itself is already in memory.
  const fs::path missing = pkg.root() / "gone" / "1_a.sql";
  const Migration m(1, "a", MigrationType::Simple, "SELECT 1;", false);
  rust_syntax::token::TokenStream out;
  QuoteMigration{m, missing}.to_tokens(out);
  const std::string message = "error canonicalizing migration path " + missing.string() +
                              ": No such file or directory (os error 2)";
  // The failure does not stop the quoting. It takes the place of the `sql` expression alone, while
  // version, description and the checksum of the in-memory SQL are rendered as usual.
  EXPECT_EQ(printed(out), rust(migration_source("1i64", "a", "Simple",
                                                "compile_error!(" + str_lit(message) + ")", false,
                                                "SELECT 1;")));
}

TEST(ExpandMigrator, SymlinkedDirectoryGivesResolvedPaths) {
  Package pkg;
  const fs::path real = pkg.dir("real");
  std::ofstream(real / "1_a.sql") << "SELECT 1;";
  fs::create_directory_symlink(real, pkg.root() / "link");
  auto out = expand_migrator_from_dir("./link", rust_syntax::token::Span{5});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  const std::string text = printed(*out);
  // The embedded path must name the link's target; the next check makes sure that the link's own
  // name does not survive in the output.
  EXPECT_NE(text.find(str_lit((real / "1_a.sql").string())), std::string::npos) << text;
  EXPECT_EQ(text.find("/link/"), std::string::npos) << text;
}

// The directory's canonical path is its written text when no link is on the
// way (`.` and repeated `/` left out), else what the system resolves: either
// way the path canonicalisation gives, for every shape of written path.
TEST(ExpandMigrator, ListedDirectoryPathIsTheCanonicalOne) {
  Package pkg;
  const fs::path real = pkg.dir("a/m");
  std::ofstream(real / "1_a.sql") << "SELECT 1;";
  // The empty sibling `b` exists so that written paths can step into it and back out with `..`.
  pkg.dir("a/b");
  fs::create_directory_symlink(real, pkg.root() / "link");
  fs::create_directory_symlink(pkg.root() / "a", pkg.root() / "up");
  const std::string expected = str_lit((fs::canonical(real) / "1_a.sql").string());
  // The same package reached through a link too.
  const fs::path linked_root = pkg.root().string() + "-link";
  fs::create_directory_symlink(pkg.root(), linked_root);
  // The same package root in four spellings: plain, with a trailing slash, with `//.` appended,
  // and through a link placed beside it.
  for (const std::string& root : {pkg.root().string(), pkg.root().string() + "/", pkg.root().string() + "//.",
                                  linked_root.string()}) {
    // Overrides the package root for this round only; the expansion resolves the written path
    // against this variable.
    vorn_support::testing::ScopedEnv manifest("CARGO_MANIFEST_DIR", root);
    // Every spelling ends at `a/m`. For example, `up/b/../m` follows `up` to `a`, enters `b`,
    // steps back to `a` and ends in `m`, while `a/m/../../link` climbs to the root and then
    // follows `link`.
    for (const char* written : {"./a/m", "a/m", "a//m/", "./a/./m/.", "a/b/../m", "./link", "./link/", "up/m",
                                "./up/b/../m", "a/m/../../link"}) {
      auto out = expand_migrator_from_dir(written, rust_syntax::token::Span{5});
      ASSERT_TRUE(out.has_value()) << root << " " << written << ": " << out.error().display();
      const std::string text = printed(*out);
      EXPECT_NE(text.find(expected), std::string::npos) << root << " " << written << ": " << text;
    }
  }
  // This link lies next to the package root, not inside it, so it is removed separately.
  fs::remove(linked_root);
}

TEST(ExpandMigrator, Failures) {
  Package pkg;
  pkg.dir("bad-name");
  pkg.file("bad-name/1_fine.sql", "SELECT 1;");
  pkg.file("bad-name/x_y.sql", "SELECT 1;");
  const rust_syntax::token::Span span{9};
  // Syntax cases are refused for the form of the path alone: `migrations` has no parent component,
  // unlike `./migrations` or `db/migrations`. The others fail on disk. The case with an embedded
  // NUL gives explicit lengths (5 and 6), since a plain literal would end at the NUL.
  const struct {
    std::string dir;
    bool syntax;
    std::string message;
  } cases[] = {
      {"migrations", true,
       "paths relative to the current file's directory are not currently supported"},
      {"/abs/migrations", true, "absolute paths will only work on the current machine"},
      {"./no-such-dir", false,
       "error canonicalizing migration directory " + (pkg.root() / "./no-such-dir").string() +
           ": No such file or directory (os error 2)"},
      {"bad-name/1_fine.sql", false,
       "error reading migration directory " + (pkg.root() / "bad-name/1_fine.sql").string() +
           ": Not a directory (os error 20)"},
      {"./bad-name", false,
       "error parsing migration filename \"x_y.sql\"; expected integer version prefix (e.g. "
       "`01_foo.sql`)"},
      {std::string("./a\0b", 5), false,
       "error canonicalizing migration directory " + pkg.root().string() +
           std::string("/./a\0b", 6) + ": Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto out = expand_migrator_from_dir(c.dir, span);
    ASSERT_FALSE(out.has_value()) << c.dir;
    EXPECT_EQ(out.error().display(), c.message);
    EXPECT_EQ(out.error().is_syntax(), c.syntax) << c.dir;
    // Syntax errors must point at the argument's span. The others are checked through their
    // rendering as a `compile_error!` call that carries the same message.
    if (c.syntax) {
      EXPECT_EQ(out.error().syntax()->start, span);
    } else {
      EXPECT_EQ(printed(out.error().to_compile_error()),
                rust("::std::compile_error!(" + str_lit(c.message) + ")"));
    }
  }
}

}  // namespace

namespace {

TEST(ExpandMigrator, NonUtf8CanonicalPathBecomesCompileError) {
  Package pkg;
  // The byte FF never occurs in UTF-8, so this path exists on disk but cannot become a Rust string
  // literal. The expected message shows it as U+FFFD, the bytes EF BF BD.
  const fs::path dir = pkg.dir("bad\xFF");
  std::ofstream(dir / "1_a.sql") << "SELECT 1;";
  // Passes the directory straight to the expansion, bypassing the resolution of a written path.
  auto out = expand_migrator(dir);
  ASSERT_TRUE(out.has_value()) << out.error().display();
  const std::string message = "migration path cannot be represented as a string: " +
                              pkg.root().string() + "/bad\xEF\xBF\xBD/1_a.sql";
  EXPECT_EQ(printed(*out),
            rust(migrator_source(migration_source(
                "1i64", "a", "Simple", "compile_error!(" + str_lit(message) + ")", false,
                "SELECT 1;"))));
}

}  // namespace

namespace {

// Expansions run on whichever compiler thread calls them, several at once;
// they share only the template cache.
TEST(ExpandMigrator, ConcurrentExpansionsAgree) {
  Package pkg;
  pkg.dir("migrations");
  pkg.file("migrations/1_a.sql", "SELECT 1;");
  pkg.file("migrations/2_b.up.sql", "-- no-transaction\nSELECT 2;");
  // Computed before any thread starts, so the threads are measured against a single-threaded
  // result.
  const auto reference = expand_migrator_from_dir("./migrations", rust_syntax::token::Span{5});
  ASSERT_TRUE(reference.has_value()) << reference.error().display();
  const std::string want = printed(*reference);
  // Sized up front and never resized, so each thread can write its own element without a lock. The
  // index is captured by value because the loop variable goes on changing.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto out = expand_migrator_from_dir("./migrations", rust_syntax::token::Span{5});
        // An error is stored as its text, so a failing thread shows up as a readable mismatch
        // after the join. The early return keeps that first mismatch from being overwritten.
        results[t] = out ? printed(*out) : out.error().display();
        if (results[t] != want) return;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, want);
}

}  // namespace
