/*
 * Runs resolve_path and resolve_path_text over a table of manifest directories and paths and
 * checks that both give the same text or the same error message. CARGO_MANIFEST_DIR is set or
 * unset for one row at a time by a scoped object, so rows do not influence one another. A second
 * test changes the variable between two calls and expects the later call to see the new value.
 */
#include "macros-core/src/common.hpp"

#include <gtest/gtest.h>

#include "support/testing/temp_dir.hpp"
#include <stdlib.h>

#include <optional>
#include <string>

namespace {
using vorn_macros_core::common::resolve_path;

constexpr const char* relative_message =
    "paths relative to the current file's directory are not currently supported";
constexpr const char* absolute_message = "absolute paths will only work on the current machine";
constexpr const char* manifest_message = "CARGO_MANIFEST_DIR is not set; please use Cargo to build";

// Sets or unsets CARGO_MANIFEST_DIR for one test and restores it afterwards.
struct ManifestDir : vorn_support::testing::ScopedEnv {
  explicit ManifestDir(const std::optional<std::string>& value) : ScopedEnv("CARGO_MANIFEST_DIR", value) {}
};

TEST(ResolvePath, Table) {
  // The accepted rows show a plain join: `.` and `..` stay in the text, a slash is added when the
  // directory does not end in one ("/p" and "/p/" both give "/p/dir/file.sql"), and an empty
  // directory adds nothing. The rows with no directory pin the order of the checks: absolute and
  // single-component paths get their own message before the missing variable is reported. A
  // directory that is not valid UTF-8 counts as not set.
  const struct {
    std::optional<std::string> manifest_dir;
    std::string path;
    std::string resolved;  // empty: an error is expected
    const char* error = nullptr;
  } cases[] = {
      {"/p", "dir/file.sql", "/p/dir/file.sql"},
      {"/p", "./file.sql", "/p/./file.sql"},
      {"/p", "../other/file.sql", "/p/../other/file.sql"},
      {"/p", "a/./b/../c", "/p/a/./b/../c"},
      {"/p/", "dir/file.sql", "/p/dir/file.sql"},
      {"/p//", "dir/file.sql", "/p//dir/file.sql"},
      {"/p/.", "dir/file.sql", "/p/./dir/file.sql"},
      {"", "dir/file.sql", "dir/file.sql"},
      {"/p", "./migrations", "/p/./migrations"},
      {"/p", "a//b", "/p/a//b"},
      {"/p", ".//a", "/p/.//a"},
      {"/p", "././a", "/p/././a"},
      {"/p", "a/..", "/p/a/.."},
      {"/p", "a/b/.", "/p/a/b/."},
      {"/p", "./.", "", relative_message},
      {"/p", "./", "", relative_message},
      {"/p", "a/.", "", relative_message},
      {"/p", "a/./", "", relative_message},
      {"/p", "..", "", relative_message},
      {"/p", "../", "", relative_message},
      {"/p", "file.sql", "", relative_message},
      {"/p", "migrations", "", relative_message},
      {"/p", "", "", relative_message},
      {"/p", "dir/", "", relative_message},
      {"/p", ".", "", relative_message},
      {"/p", "/abs/file.sql", "", absolute_message},
      {"/p", "/", "", absolute_message},
      {std::nullopt, "/abs/file.sql", "", absolute_message},
      {std::nullopt, "file.sql", "", relative_message},
      {std::nullopt, "dir/file.sql", "", manifest_message},
      {"/p\xFF", "dir/file.sql", "", manifest_message},
  };
  // The error rows expect this span at both ends of the error, which shows that the caller's span
  // is passed through.
  const rust_syntax::token::Span span{7};
  for (const auto& c : cases) {
    // Lives until the end of the iteration, so the old value is back before the next row sets its
    // own.
    ManifestDir env(c.manifest_dir);
    auto r = resolve_path(c.path, span);
    // The text form (the migrate macro's) gives the same text or error.
    auto text = vorn_macros_core::common::resolve_path_text(c.path, span);
    ASSERT_EQ(text.has_value(), r.has_value()) << c.path;
    if (c.error == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().message;
      EXPECT_EQ(r->native(), c.resolved) << c.path;
      EXPECT_EQ(*text, c.resolved) << c.path;
    } else {
      EXPECT_EQ(text.error().message, c.error) << c.path;
      ASSERT_FALSE(r.has_value()) << c.path;
      EXPECT_EQ(r.error().message, c.error) << c.path;
      EXPECT_EQ(r.error().start, span);
      EXPECT_EQ(r.error().end, span);
    }
  }
}

TEST(ResolvePath, ReadsTheEnvironmentOnEveryCall) {
  {
    // The inner block ends this override before the second one starts. One call passes a
    // filesystem path and the other a string_view, so both argument forms are exercised.
    ManifestDir env("/first");
    ASSERT_EQ(resolve_path(std::filesystem::path("a/b"), rust_syntax::token::Span{}).value(),
              "/first/a/b");
  }
  ManifestDir env("/second");
  EXPECT_EQ(resolve_path(std::string_view("a/b"), rust_syntax::token::Span{}).value(), "/second/a/b");
}

}  // namespace
