/*
 * Exercises how a test attribute's arguments are parsed and how the annotated function is
 * expanded, from single fixture groups up to the whole expand call. Argument text is lexed into
 * tokens with numbered spans and parsed by parse_fixtures_group or parse_args, and the result is
 * checked by kind, paths, message and span. Expansion tests compare printed tokens with printed
 * Rust text, so they check spans separately where those matter. Tests of the advanced form keep a
 * TempPackage alive, because the default migrations directory is looked up in that package.
 */
#include "macros-core/src/test_attr.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/item.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"
#include "support/testing/temp_dir.hpp"

namespace {
namespace rs = rust_syntax;
using namespace vorn_macros_core::test_attr;
using rs::token::Delimiter;
using rs::token::Group;
using rs::token::Span;
using rs::token::TokenStream;
using rs::token::TokenTree;

using syntax_fixture::numbered;

using syntax_fixture::printed;
using syntax_fixture::rust;

// The contents of `fixtures(...)` as one group (its parentheses are span 100).
Group group_of(std::string_view contents) {
  // The parentheses turn any contents, even empty ones, into a single group token at index 0.
  TokenStream t = numbered("(" + std::string(contents) + ")");
  // The group is returned by value, since t owns the token and ends with this function.
  return *t[0].group();
}

// Labels the alternative held so that a mismatch reads well. FullPaths is the fallthrough, so an
// alternative added to FixturesType would be reported under that name until it gets its own
// branch.
const char* kind(const FixturesType& t) {
  if (t.is<FixturesType::Unset>()) return "Unset";
  if (t.is<FixturesType::DefaultDir>()) return "DefaultDir";
  if (t.is<FixturesType::BaseDir>()) return "BaseDir";
  return "FullPaths";
}

TEST(TestAttrFixtures, GroupsReadNestedOrAsAList) {
  const struct {
    const char* contents;
    const char* kind;
    std::vector<std::string> paths;
  } cases[] = {
      {R"("users", "posts.sql")", "DefaultDir", {"fixtures/users.sql", "fixtures/posts.sql"}},
      {R"("../data/users.sql", "./x.sql",)", "FullPaths", {"../data/users.sql", "./x.sql"}},
      {R"("/abs/a.sql")", "FullPaths", {"/abs/a.sql"}},
      {R"("data.json", "a.b")", "DefaultDir", {"fixtures/data.json", "fixtures/a.b"}},
      {R"(".hidden")", "DefaultDir", {"fixtures/.hidden.sql"}},
      {R"("dir/")", "DefaultDir", {"fixtures/dir/.sql"}},  // a trailing separator is no component
      {R"(path = "../fx", scripts("a", "b.sql"))", "BaseDir", {"../fx/a.sql", "../fx/b.sql"}},
      {R"(path = "d", scripts("a"), scripts("b",),)", "BaseDir", {"d/a.sql", "d/b.sql"}},
      {R"(path = "d")", "BaseDir", {}},
      {"", "Unset", {}},
  };
  for (const auto& c : cases) {
    auto group = parse_fixtures_group(group_of(c.contents));
    ASSERT_TRUE(group) << c.contents << ": " << group.error().message;
    EXPECT_STREQ(kind(group->first), c.kind) << c.contents;
    // fixture_paths takes a list of groups; a list of one shows the paths of this group alone.
    EXPECT_EQ(fixture_paths({*group}), c.paths) << c.contents;
  }
}

// In the two mixed lists the second literal is blamed, and the message follows the kind of the
// first. The group's parenthesis is 100, "users" 101 and the comma 102, so the second literal is
// 103. The extension rule for explicit paths is case-sensitive, and a file named just .sql counts
// as having no extension.
TEST(TestAttrFixtures, ErrorsAtTheirLiteralOrThePlainListsToken) {
  const struct {
    const char* contents;
    const char* message;
    Span at;
  } cases[] = {
      // Spans: `(` is 100; tokens inside count from 101.
      {R"("users", "../data/x.sql")", "expected only relative path fixtures", Span{103}},
      {R"("../data/x.sql", "users")", "expected only explicit path fixtures", Span{103}},
      {R"("../data/users")", "expected explicit path fixtures to have `.sql` extension", Span{101}},
      {R"("a/b.SQL")", "expected explicit path fixtures to have `.sql` extension", Span{101}},
      {R"("./.sql")", "expected explicit path fixtures to have `.sql` extension", Span{101}},
      // The nested reading's own errors give way to the plain list's.
      {R"(scripts("a"), path = "d")", "expected string literal", Span{101}},
      {R"(path = "d", path = "e")", "expected string literal", Span{101}},
      {R"(path = 5)", "expected string literal", Span{101}},
      {R"(other = "x")", "expected string literal", Span{101}},
      {R"("a" "b")", "expected `,`", Span{102}},
      {R"("a", 1)", "expected string literal", Span{103}},
      {R"("a" + 1)", "expected `,`", Span{102}},
  };
  for (const auto& c : cases) {
    auto group = parse_fixtures_group(group_of(c.contents));
    ASSERT_FALSE(group) << c.contents;
    EXPECT_EQ(group.error().message, c.message) << c.contents;
    EXPECT_EQ(group.error().start, c.at) << c.contents;
  }
}

// Only a dot inside the last component, after its first character, counts as an extension. So
// a.d/b and .env both gain .sql, while x. stays unchanged because its empty extension counts as
// present.
TEST(TestAttrFixtures, SqlExtensionRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"users", "users.sql"}, {"posts.sql", "posts.sql"}, {"data.json", "data.json"},
      {"a/b", "a/b.sql"},     {"a.d/b", "a.d/b.sql"},     {".env", ".env.sql"},
      {"x.", "x."},
  };
  for (const auto& [in, out] : cases) {
    std::string name = in;
    add_sql_extension_if_missing(name);
    EXPECT_EQ(name, out) << in;
  }
}

// The pieces of `#[a] #[b] async fn NAME(PARAMS) OUTPUT { x; }`.
TestFnParts parts(const char* name, const char* params, std::size_t count, const char* output) {
  // The caller must keep count in step with params: the expansion writes one underscore per
  // counted parameter in the function pointer type. Span 50 on the name marks it as the user's, so
  // tests can tell it from generated identifiers.
  TestFnParts f;
  f.attrs = {rs::lexer::lex("#[a]").value(), rs::lexer::lex("#[b = 1]").value()};
  f.name = rs::token::Ident{name, false, Span{50}};
  f.params = rs::lexer::lex(params).value();
  f.param_count = count;
  f.output = rs::lexer::lex(output).value();
  // The block is the whole brace group, taken from index 0 while the lexed temporary is still
  // alive in this statement.
  f.block = *rs::lexer::lex("{ x; }").value()[0].group();
  return f;
}

// Here the test attribute comes before the user's attributes, whereas the advanced form puts it
// after them. The block's own braces serve as the async block, with no extra nesting.
TEST(TestAttrExpansion, SimpleForm) {
  EXPECT_EQ(printed(expand_simple_parts(parts("t", "", 0, "-> Result<(), E>"))),
            rust("#[::core::prelude::v1::test] #[a] #[b = 1] "
                 "fn t() -> Result<(), E> { ::vorn::test_block_on(async { x; }) }"));
}

TEST(TestAttrExpansion, AdvancedFormWithFixturesAndNoMigrator) {
  vorn_support::testing::TempPackage pkg;  // no migrations directory
  ParsedTestArgs args;
  args.fixtures.push_back(parse_fixtures_group(group_of(R"("a")")).value());
  args.fixtures.push_back(parse_fixtures_group(group_of(R"(path = "d", scripts("b"))")).value());
  // The function is itself called args, the same name as the generated local variable, which is
  // the hardest case for keeping the two apart. The trailing comma in the parameters must survive
  // into the inner function. Both fixture groups end up in one slice, in the order they were
  // given.
  auto out = expand_advanced_parts(args, parts("args", "c: Conn,", 1, ""));
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(printed(*out),
            rust(R"(#[a] #[b = 1] #[::core::prelude::v1::test] fn args() {
                      async fn args(c: Conn,) { { x; } }
                      let mut args = ::vorn::testing::TestArgs::new(concat!(module_path!(), "::", stringify!(args)));
                      args.fixtures(&[
                          ::vorn::testing::TestFixture { path: "fixtures/a.sql", contents: include_str!("fixtures/a.sql"), },
                          ::vorn::testing::TestFixture { path: "d/b.sql", contents: include_str!("d/b.sql"), }
                      ]);
                      let f: fn(_) -> _ = args;
                      ::vorn::testing::TestFn::run_test(f, args)
                  })"));
  // The generated `args` and `f` are mixed-site; the function's name is the user's.
  std::vector<std::pair<std::string, Span>> idents;
  // The text comparison above cannot show a wrong span, so this collects every args and f
  // identifier with its span. It visits a group's contents when it reaches the group, which keeps
  // the list in source order. A std::function is used because the lambda calls itself through its
  // own name.
  std::function<void(const TokenStream&)> walk = [&](const TokenStream& s) {
    for (const TokenTree& t : s) {
      if (const auto* g = t.group()) walk(g->contents());
      if (const auto* i = t.ident(); i && (i->name == "args" || i->name == "f")) idents.emplace_back(i->name, i->span);
    }
  };
  walk(*out);
  // fn NAME, async fn NAME, let mut args, stringify!(NAME), args.fixtures, let f, = NAME, run_test(f, args)
  const std::vector<std::pair<std::string, Span>> want = {
      {"args", Span{50}}, {"args", Span{50}}, {"args", Span::mixed_site()}, {"args", Span{50}},
      {"args", Span::mixed_site()}, {"f", Span::mixed_site()}, {"args", Span{50}},
      {"f", Span::mixed_site()}, {"args", Span::mixed_site()},
  };
  // Order and length are compared as well, so an extra or missing use of either name fails too.
  EXPECT_EQ(idents, want);
}

TEST(TestAttrExpansion, AdvancedFormMigrators) {
  vorn_support::testing::TempPackage pkg;
  // Three parameters must give the pointer type fn(_, _, _). The same parts are reused below, so
  // only the migration setting and the package's directory vary.
  const auto f3 = parts("t", "a: A, b: B, c: C", 3, "-> R");
  ParsedTestArgs off;
  off.migrations = MigrationsOpt::Off{};
  pkg.dir("migrations");  // present, but switched off
  auto without = expand_advanced_parts(off, f3);
  ASSERT_TRUE(without) << without.error().display();
  const std::string text = printed(*without);
  EXPECT_EQ(text.find("migrator"), std::string::npos);
  // The fixtures call is written even with an empty list, and the pointer binding follows it
  // directly, which leaves no place for a migrator call.
  EXPECT_NE(text.find(rust("args.fixtures(&[]); let f: fn(_, _, _) -> _ = t;")), std::string::npos) << text;

  // The default directory exists: its migrator is installed.
  auto by_default = expand_advanced_parts(ParsedTestArgs{}, f3);
  ASSERT_TRUE(by_default) << by_default.error().display();
  // The searched text stops at an open brace, so it is spelled by hand in the printer's spacing.
  EXPECT_NE(printed(*by_default).find("args . migrator ( & :: vorn :: migrate :: Migrator {"), std::string::npos);

  // The migrations directory still exists at this point, so this also shows that an explicit
  // migrator path wins over the default directory.
  ParsedTestArgs from_path;
  from_path.migrations = MigrationsOpt::FromMigrator{rs::lexer::lex("crate::M").value()};
  auto by_path = expand_advanced_parts(from_path, f3);
  ASSERT_TRUE(by_path);
  EXPECT_NE(printed(*by_path).find(rust("args.migrator(&crate::M);")), std::string::npos);

  // A named directory that is missing is the resolver's error at the literal.
  ParsedTestArgs missing;
  // No directory m was created in the package. Span 60 is used nowhere else here, so finding it in
  // the error proves that it came from this literal.
  missing.migrations = MigrationsOpt::FromDirectory{rs::parse::LitStr{"m", Span{60}, {}}};
  auto err = expand_advanced_parts(missing, f3);
  ASSERT_FALSE(err);
  ASSERT_TRUE(err.error().is_syntax());
  EXPECT_EQ(err.error().syntax()->start, Span{60});
}

// The attribute's arguments as the meta list parse_args takes.
rs::punctuated::Punctuated<rs::attr::Meta> metas(const TokenStream& tokens) {
  // The tokens must already form a valid meta list, since value() is called unchecked. Malformed
  // lists are therefore tested through expand, which takes raw tokens.
  return rs::parse::parse_all(tokens, rs::attr::parse_meta_list).value();
}

// Off is the fallthrough, so a new alternative needs its own branch to avoid that label.
const char* migrations_kind(const MigrationsOpt& m) {
  if (m.is<MigrationsOpt::Unspecified>()) return "Unspecified";
  if (m.is<MigrationsOpt::FromDirectory>()) return "FromDirectory";
  if (m.is<MigrationsOpt::FromMigrator>()) return "FromMigrator";
  return "Off";
}

// A raw string, a trailing comma and any of the three bracket kinds after fixtures are accepted.
// The fixtures argument may repeat, with each use adding one group, and may stand on either side
// of migrations.
TEST(TestAttrArgs, AcceptedArguments) {
  const struct {
    const char* args;
    const char* migrations;
    std::size_t groups;
  } cases[] = {
      {"", "Unspecified", 0},
      {R"(migrations = "./m")", "FromDirectory", 0},
      {R"(migrations = r"./m")", "FromDirectory", 0},
      {"migrations = false,", "Off", 0},
      {R"(migrator = "crate::a::M")", "FromMigrator", 0},
      {R"(fixtures("a"), fixtures[path = "d"], migrations = false, fixtures{"b"})", "Off", 3},
  };
  for (const auto& c : cases) {
    auto parsed = parse_args(metas(numbered(c.args)));
    ASSERT_TRUE(parsed) << c.args << ": " << parsed.error().message;
    EXPECT_STREQ(migrations_kind(parsed->migrations), c.migrations) << c.args;
    EXPECT_EQ(parsed->fixtures.size(), c.groups) << c.args;
  }
  // The name is 100, the equals sign 101 and the literal 102, so tokens parsed out of the string
  // must all report 102.
  auto path = parse_args(metas(numbered(R"(migrator = "crate::a::M")"))).value();
  EXPECT_EQ(printed(std::get<MigrationsOpt::FromMigrator>(path.migrations.variant()).path),
            "crate :: a :: M");
  // The path's tokens carry the literal's span.
  EXPECT_EQ(std::get<MigrationsOpt::FromMigrator>(path.migrations.variant()).path[0].span(), Span{102});
}

TEST(TestAttrArgs, LiteralsInInvisibleGroups) {
  // `migrations = $v` with $v a macro_rules literal: nested invisible groups.
  for (const char* value : {"false", "\"./m\""}) {
    // The literal, each wrapper and the argument name get different spans, so an error's span
    // tells which of them was blamed.
    TokenStream v = rs::lexer::lex(value, Span{40}).value();
    TokenStream once;
    once.push(Group(Delimiter::None, v, Span{41}));
    TokenStream twice;
    twice.push(Group(Delimiter::None, once, Span{42}));
    TokenStream args = rs::lexer::lex("migrations =", Span{30}).value();
    args.extend(twice);
    auto parsed = parse_args(metas(args));
    ASSERT_TRUE(parsed) << value << ": " << parsed.error().message;
    // One check serves both values: false gives Off and the string gives FromDirectory.
    EXPECT_FALSE(parsed->migrations.is<MigrationsOpt::Unspecified>());
    // migrator takes only a literal written directly.
    TokenStream m = rs::lexer::lex("migrator =", Span{30}).value();
    m.extend(once);
    auto refused = parse_args(metas(m));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "expected string");
    // Span 30 belongs to the name and the equals sign, so the error points at the argument rather
    // than at the wrapped literal (40) or its group (41).
    EXPECT_EQ(refused.error().start, Span{30});
  }
}

// A literal of the wrong kind is blamed at the literal, 102, but a value that is no literal, such
// as -1 or a::b, at the argument's name, 100. Errors inside the migrator string fall back to the
// literal's span. An unknown argument is covered whole: in a::fixtures("a") the closing
// parenthesis has its own number, so the range runs from 100 to 106.
TEST(TestAttrArgs, ErrorsAndTheirSpans) {
  const std::string unknown =
      R"(expected `fixtures("<filename>", ...)` or `migrations = "<path>" | false` or `migrator = "<rust path>"`)";
  const struct {
    const char* args;
    std::string message;
    std::uint32_t start, end;
  } cases[] = {
      // Spans count from 100 per token.
      {R"(migrations = "./m", migrator = "a::B")", "cannot have more than one `migrations` or `migrator` arg", 104, 104},
      {R"(migrations = false, migrations = false)", "cannot have more than one `migrations` or `migrator` arg", 104, 106},
      {"migrations = true", "`migrations = true` is redundant", 102, 102},
      {"migrations = 5", "expected string or `false`", 102, 102},
      {R"(migrations = b"./m")", "expected string or `false`", 102, 102},
      {"migrations = -1", "expected string or `false`", 100, 100},
      {"migrations = a::b", "expected string or `false`", 100, 100},
      {"migrator = a::b", "expected string", 100, 100},
      {R"(migrator = "")", "unexpected end of input, expected identifier", 102, 102},
      {R"(migrator = "a b")", "unexpected token", 102, 102},
      {"serial", unknown, 100, 100},
      {R"(fixtures = "a")", unknown, 100, 102},
      {R"(a::fixtures("a"))", unknown, 100, 106},
      {R"(migrations("./m"))", unknown, 100, 103},
      {R"(fixtures("a", "../b.sql"))", "expected only relative path fixtures", 104, 104},
  };
  for (const auto& c : cases) {
    auto parsed = parse_args(metas(numbered(c.args)));
    ASSERT_FALSE(parsed) << c.args;
    EXPECT_EQ(parsed.error().message, c.message) << c.args;
    EXPECT_EQ(parsed.error().start, Span{c.start}) << c.args;
    EXPECT_EQ(parsed.error().end, Span{c.end}) << c.args;
  }
}

TEST(TestAttrExpand, FormsByParametersAndTheirArguments) {
  vorn_support::testing::TempPackage pkg;
  // Numbering restarts at 100 for each call, so an item's spans overlap those of separately
  // numbered arguments.
  auto item = [](const char* src) {
    return rs::parse::parse_all(numbered(src), rs::item::parse_item_fn).value();
  };
  // With no parameters the simple form is chosen, and neither pub nor async is carried over to the
  // generated function.
  auto simple = expand(TokenStream{}, item("pub async fn t() { x; }"));
  ASSERT_TRUE(simple);
  EXPECT_EQ(printed(*simple), rust("#[::core::prelude::v1::test] fn t() { ::vorn::test_block_on(async { x; }) }"));
  // Without parameters any control argument is refused, even one that switches migrations off. The
  // error spans the argument list from migrations (100) to false (102).
  auto refused = expand(numbered("migrations = false"), item("async fn t() {}"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "control attributes are not allowed unless automatic test DB management is used; see docs");
  EXPECT_EQ(refused.error().syntax()->start, Span{100});
  EXPECT_EQ(refused.error().syntax()->end, Span{102});
  // Having parameters is enough for the advanced form. The generics and the where clause are
  // dropped, and the inner function is made async although the source function is not. The package
  // has no migrations directory, so no migrator call appears.
  auto advanced = expand(TokenStream{}, item("fn t<T>(a: A, b: B) -> R where T: X { y }"));
  ASSERT_TRUE(advanced) << advanced.error().display();
  EXPECT_EQ(printed(*advanced),
            rust(R"(#[::core::prelude::v1::test] fn t() -> R {
                      async fn t(a: A, b: B) -> R { { y } }
                      let mut args = ::vorn::testing::TestArgs::new(concat!(module_path!(), "::", stringify!(t)));
                      args.fixtures(&[]);
                      let f: fn(_, _) -> _ = t;
                      ::vorn::testing::TestFn::run_test(f, args)
                  })"));
  // An argument list that does not parse must come back as an error result from expand.
  auto bad_args = expand(numbered("fixtures ="), item("fn t(a: A) {}"));
  EXPECT_FALSE(bad_args);
}

}  // namespace
