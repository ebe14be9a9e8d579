/*
 * Parses the key and value input of the query macro and checks the resulting fields, error
 * messages and error spans. Tokens are numbered from 100 in source order, so an expected span such
 * as 102 names one exact token, while errors at the end of input carry the scope span 7. The SQL
 * file tests work in a temporary package directory and point CARGO_MANIFEST_DIR at it, since
 * relative paths are resolved from there. One test also holds the shortcut for plain argument
 * lists against the full expression parser.
 */
#include "macros-core/src/query/input.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"
#include "support/testing/temp_dir.hpp"

namespace {
using namespace vorn_macros_core::query::input;
using rust_syntax::token::Span;
using rust_syntax::token::TokenStream;
using vorn_support::testing::ScopedEnv;
using vorn_support::testing::TempDir;

// Given to the parse stream as the place to report when the tokens run out. It lies below 100, so
// it cannot be confused with a numbered token.
const Span kScope{7};

using syntax_fixture::numbered;

rust_syntax::error::Result<QueryMacroInput> parse(std::string_view src) {
  rust_syntax::parse::ParseStream input(numbered(src), kScope);
  return parse_query_macro_input(input);
}

// Prints a node with spaces between tokens, which is why the expected texts read `Vec < Vec < u8 >
// >`.
std::string text(const auto& node) {
  return rust_syntax::printer::to_string(rust_syntax::to_tokens::to_token_stream(node));
}

TEST(QueryInput, Keys) {
  auto r = parse(R"(source = "SELECT " + "1")");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->sql, "SELECT 1");
  // `source` is 100 and `=` is 101, so the first literal is 102. The joined string reports that
  // span, not that of `"1"`.
  EXPECT_EQ(r->source_span, Span{102});  // the first literal
  EXPECT_TRUE(std::holds_alternative<RecordType::AnonymousRecord>(r->record_type.v));
  EXPECT_TRUE(r->args.empty());
  EXPECT_TRUE(r->checked);
  EXPECT_FALSE(r->file_path);

  r = parse(R"(source = r#"SELECT "x""#, args = [a, f::<A, B>(x), y as _], record = Vec<Vec<u8>>, checked = false)");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->sql, "SELECT \"x\"");
  ASSERT_EQ(r->args.size(), 3u);
  EXPECT_EQ(text(r->args[1]), "f :: < A , B > ( x )");
  // The cast to `_` must survive parsing; it is the binding step that strips it later.
  EXPECT_TRUE(rust_syntax::expr::outermost_cast(r->args[2]));
  const auto* explicit_type = std::get_if<RecordType::ExplicitType>(&r->record_type.v);
  ASSERT_TRUE(explicit_type);
  EXPECT_EQ(text(explicit_type->type), "Vec < Vec < u8 > >");
  EXPECT_FALSE(r->checked);

  // Any order; later keys replace earlier ones; an empty array.
  r = parse(R"(scalar = _, args = [a], checked = false, source = "a", checked = true, args = [], source = "b",)"
            R"( source = "c")");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->sql, "c");
  EXPECT_TRUE(r->args.empty());
  EXPECT_TRUE(r->checked);
  EXPECT_TRUE(std::holds_alternative<RecordType::Scalar>(r->record_type.v));

  // Attributes on the array are ignored; invisible groups are looked through.
  TokenStream grouped = numbered("source =");
  // The literal is numbered afresh inside the group, so its own span differs from the group's 50.
  // The source span checked below shows that the group's span is the one kept.
  grouped.push(rust_syntax::token::Group(rust_syntax::token::Delimiter::None, numbered("\"S\""), Span{50}));
  grouped.extend(numbered(", args = #[allow(x)] [1]"));
  rust_syntax::parse::ParseStream gs(grouped, kScope);
  r = parse_query_macro_input(gs);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->sql, "S");
  EXPECT_EQ(r->source_span, Span{50});
  EXPECT_EQ(r->args.size(), 1u);
}

// The lists of plain identifiers read without the expression parser give
// what the parser gives (tokens and spans); every other list is left to it.
TEST(QueryInput, PlainArgumentListsAreWhatTheExpressionParserReads) {
  // plain says whether the shortcut may take the list. Words like `union` and `default` are
  // ordinary identifiers here, but `self`, `true`, `_` and raw names are left to the parser, as is
  // anything beyond single names and commas. A trailing comma is allowed.
  const struct {
    const char* src;
    bool plain;
  } cases[] = {
      {"[]", true},          {"[a]", true},       {"[a0, a1, a2]", true}, {"[a, b,]", true},
      {"[union, raw, gen, default, naïve]", true}, {"[self]", false},  {"[Self]", false},
      {"[r#type]", false},   {"[true]", false},   {"[_]", false},       {"[a, b c]", false},
      {"[a b]", false},      {"[a.b]", false},    {"[a,, b]", false},   {"[a; 2]", false},
      {"[f(x)]", false},     {"[a::b]", false},   {"[a!()]", false},    {"['a]", false},
      {"[a as i32]", false}, {"(a)", false},      {"#[x] [a]", false},  {"[-a]", false},
  };
  for (const auto& c : cases) {
    const TokenStream tokens = numbered(c.src);
    rust_syntax::parse::ParseStream fast(tokens, kScope);
    auto plain = plain_ident_args(fast);
    EXPECT_EQ(plain.has_value(), c.plain) << c.src;
    if (!plain) continue;
    // The shortcut must consume the whole bracketed list, or the key parser would continue in the
    // wrong place.
    EXPECT_TRUE(fast.is_empty()) << c.src;
    // A second stream over the same tokens, so both readings see identical spans and can be
    // compared exactly.
    rust_syntax::parse::ParseStream slow(tokens, kScope);
    auto array = rust_syntax::expr::parse_expr_array(slow);
    ASSERT_TRUE(array) << c.src;
    const auto& elems = array->get<rust_syntax::expr::ExprArray>()->elems;
    ASSERT_EQ(elems.size(), plain->size()) << c.src;
    std::size_t i = 0;
    for (const auto& e : elems) {
      EXPECT_EQ(syntax_fixture::flat(rust_syntax::to_tokens::to_token_stream(*e)),
                syntax_fixture::flat(rust_syntax::to_tokens::to_token_stream((*plain)[i])))
          << c.src;
      // Equal tokens do not prove equal syntax, so the node kind is checked as well.
      EXPECT_TRUE(e->get<rust_syntax::expr::ExprPath>() && (*plain)[i].get<rust_syntax::expr::ExprPath>()) << c.src;
      ++i;
    }
  }
}

TEST(QueryInput, Errors) {
  struct Case {
    const char* src;
    const char* message;
    // Count tokens from 100 to find it; a group takes one number before its contents. In `source =
    // "a", args = [a b]` the bracket is 106, `a` is 107 and the unexpected `b` is 108.
    Span span;
  };
  // A record and scalar collision is reported at the second key's value, not at the key: in the
  // first such case `scalar` is 108 and `_` is 110. The missing source is noticed only once the
  // input has ended, hence the scope span.
  const Case cases[] = {
      {"", "unexpected end of input, expected `source` or `source_file` key", kScope},
      {"args = [a]", "unexpected end of input, expected `source` or `source_file` key", kScope},
      {R"(source = "a",)", "unexpected end of input, expected identifier", kScope},
      {"source =", "unexpected end of input, expected string literal", kScope},
      {R"(source "a")", "expected `=`", Span{101}},
      {R"(source = "a" checked = true)", "expected `,`", Span{103}},
      {R"(source = "a" +)", "unexpected end of input, expected string literal", kScope},
      {R"(source = "a" + b)", "expected string literal", Span{104}},
      {"source = 1", "expected string literal", Span{102}},
      {R"(sql = "a")", "unexpected input key: sql", Span{100}},
      {R"(r#source = "a")", "unexpected input key: r#source", Span{100}},
      {R"(source = "a", record = A, scalar = _)", "colliding `scalar` or `record` key", Span{110}},
      {R"(source = "a", record = A, record = B)", "colliding `scalar` or `record` key", Span{110}},
      {R"(scalar = _, record = A, source = "a")", "colliding `scalar` or `record` key", Span{106}},
      {R"(source = "a", scalar = x)", "expected `_`", Span{106}},
      {R"(source = "a", checked = 1)", "expected boolean literal", Span{106}},
      {R"(source = "a", args = (a, b))", "expected square brackets", Span{106}},
      {R"(source = "a", args = [a b])", "expected `,`", Span{108}},
      {R"(source = "a", record = )", "unexpected end of input, expected type", kScope},
      {R"(source_file = x)", "expected string literal", Span{102}},
      {R"(source = "a", fn = 1)", "expected identifier, found keyword `fn`", Span{104}},
  };
  for (const Case& c : cases) {
    auto r = parse(c.src);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().message, c.message) << c.src;
    EXPECT_EQ(r.error().start, c.span) << c.src;
  }
}

// The steps share one directory and one environment variable, so their order matters: the variable
// is removed at the very end, after everything that resolves a path.
TEST(QueryInput, SourceFile) {
  TempDir pkg;
  pkg.dir("queries/sub");
  pkg.file("queries/a.sql", "SELECT * FROM t\n-- all of it\n");
  // The byte 0xff cannot occur in UTF-8, so the file can be found and opened but not turned into a
  // string.
  pkg.file("queries/bad.sql", "SELECT \xff");
  std::filesystem::create_directory_symlink(pkg.path() / "queries", pkg.path() / "link");
  ScopedEnv manifest("CARGO_MANIFEST_DIR", pkg.path().string());
  // Expected paths are built from this prefix, so it has to be in canonical form itself.
  const std::string root = pkg.path().string();

  auto r = parse(R"(source_file = "queries/a.sql")");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->sql, "SELECT * FROM t\n-- all of it\n");
  // The path is reported absolute although the input was relative, and the SQL above keeps its
  // comment and final newline.
  EXPECT_EQ(r->file_path, root + "/queries/a.sql");
  EXPECT_EQ(r->source_span, Span{102});

  // Canonical: links followed, `.` and `..` gone.
  r = parse(R"(source_file = "./link/sub/../a.sql")");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->file_path, root + "/queries/a.sql");

  // source and source_file: the last wins.
  r = parse(R"(source_file = "queries/a.sql", source = "SELECT 2")");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sql, "SELECT 2");
  // A later inline source also drops the path recorded for the file, not just its SQL.
  EXPECT_FALSE(r->file_path);

  struct Case {
    const char* src;
    std::string message;
  };
  // A directory passes canonicalisation and fails on reading, so its message names the path.
  // `a.sql` is refused before any file access because it has no directory part, and the empty path
  // gets the same answer.
  const Case cases[] = {
      // Canonicalisation runs first: a missing file is the OS's text alone.
      {R"(source_file = "queries/sub/missing.sql")", "No such file or directory (os error 2)"},
      {R"(source_file = "queries/sub")",
       "failed to read query file at " + root + "/queries/sub: Is a directory (os error 21)"},
      {R"(source_file = "queries/bad.sql")",
       "failed to read query file at " + root + "/queries/bad.sql: stream did not contain valid UTF-8"},
      {R"(source_file = "/etc/passwd")", "absolute paths will only work on the current machine"},
      {R"(source_file = "a.sql")",
       "paths relative to the current file's directory are not currently supported"},
      {R"(source_file = "")", "paths relative to the current file's directory are not currently supported"},
  };
  for (const Case& c : cases) {
    auto e = parse(c.src);
    ASSERT_FALSE(e) << c.src;
    EXPECT_EQ(e.error().message, c.message) << c.src;
    EXPECT_EQ(e.error().start, Span{102}) << c.src;
  }

  // Root may read a file whatever its mode bits say, so the permission error can only be expected
  // for other users.
  if (::geteuid() != 0) {
    auto locked = pkg.file("queries/locked.sql", "SELECT 1");
    ::chmod(locked.c_str(), 0);
    auto e = parse(R"(source_file = "queries/locked.sql")");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message,
              "failed to read query file at " + root + "/queries/locked.sql: Permission denied (os error 13)");
  }

  // A canonical path that is not UTF-8.
  pkg.file("queries/\xfe.sql", "SELECT 3");
  auto e = parse("source_file = \"queries/\\u{fffd}.sql\"");
  ASSERT_FALSE(e);  // the literal names U+FFFD, not the byte
  // Built directly because a Rust string literal cannot contain the lone byte 0xfe. The file
  // exists, so canonicalisation succeeds and the failure comes from turning the path into a
  // string.
  QuerySrc raw{QuerySrc::SqlFile{"queries/\xfe.sql"}};
  auto p = raw.file_path(Span{9});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "query file path cannot be represented as a string");
  EXPECT_EQ(p.error().start, Span{9});

  // Declared after manifest and so destroyed before it. The file asked for next does exist, which
  // leaves the unset variable as the only reason to fail.
  ScopedEnv unset("CARGO_MANIFEST_DIR", std::nullopt);
  e = parse(R"(source_file = "queries/a.sql")");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "CARGO_MANIFEST_DIR is not set; please use Cargo to build");
}

// Reads a file directly by its relative path. An empty file is a success with an empty string, not
// an error. A missing file is reported here with its full path, whereas the `source_file` key
// gives the system's text alone.
TEST(QueryInput, ReadFileSrc) {
  TempDir pkg;
  pkg.dir("q");
  pkg.file("q/x.sql", "");
  ScopedEnv manifest("CARGO_MANIFEST_DIR", pkg.path().string());
  auto r = read_file_src("q/x.sql", Span{3});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
  r = read_file_src("q/none.sql", Span{3});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to read query file at " + pkg.path().string() +
                                   "/q/none.sql: No such file or directory (os error 2)");
  EXPECT_EQ(r.error().start, Span{3});
}

}  // namespace
