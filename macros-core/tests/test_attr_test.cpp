#include "macros-core/src/test_attr.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/testing/temp_dir.hpp"

namespace {
namespace rs = rust_syntax;
using namespace vorn_macros_core::test_attr;
using rs::token::Delimiter;
using rs::token::Group;
using rs::token::Span;
using rs::token::TokenStream;
using rs::token::TokenTree;

// Source text with distinct spans: the n-th token gets span 100 + n (a group
// counting for its three spans).
TokenStream numbered(std::string_view src) {
  std::uint32_t next = 100;
  std::function<TokenStream(const TokenStream&)> renumber = [&](const TokenStream& s) {
    TokenStream out;
    for (const TokenTree& t : s) {
      if (const Group* g = t.group()) {
        Span open{next++};
        Group ng(g->delimiter, renumber(g->contents()), open);
        ng.span_open = open;
        ng.span_close = Span{next++};
        out.push(ng);
      } else {
        TokenTree c = t;
        c.set_span(Span{next++});
        out.push(c);
      }
    }
    return out;
  };
  return renumber(rs::lexer::lex(src).value());
}

std::string rust(std::string_view source) { return rs::printer::to_string(rs::lexer::lex(source).value()); }
std::string printed(const TokenStream& tokens) { return rs::printer::to_string(tokens); }

// The contents of `fixtures(...)` as one group (its parentheses are span 100).
Group group_of(std::string_view contents) {
  TokenStream t = numbered("(" + std::string(contents) + ")");
  return *t[0].group();
}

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
    EXPECT_EQ(fixture_paths({*group}), c.paths) << c.contents;
  }
}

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
  TestFnParts f;
  f.attrs = {rs::lexer::lex("#[a]").value(), rs::lexer::lex("#[b = 1]").value()};
  f.name = rs::token::Ident{name, false, Span{50}};
  f.params = rs::lexer::lex(params).value();
  f.param_count = count;
  f.output = rs::lexer::lex(output).value();
  f.block = *rs::lexer::lex("{ x; }").value()[0].group();
  return f;
}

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
  EXPECT_EQ(idents, want);
}

TEST(TestAttrExpansion, AdvancedFormMigrators) {
  vorn_support::testing::TempPackage pkg;
  const auto f3 = parts("t", "a: A, b: B, c: C", 3, "-> R");
  ParsedTestArgs off;
  off.migrations = MigrationsOpt::Off{};
  pkg.dir("migrations");  // present, but switched off
  auto without = expand_advanced_parts(off, f3);
  ASSERT_TRUE(without) << without.error().display();
  const std::string text = printed(*without);
  EXPECT_EQ(text.find("migrator"), std::string::npos);
  EXPECT_NE(text.find(rust("args.fixtures(&[]); let f: fn(_, _, _) -> _ = t;")), std::string::npos) << text;

  // The default directory exists: its migrator is installed.
  auto by_default = expand_advanced_parts(ParsedTestArgs{}, f3);
  ASSERT_TRUE(by_default) << by_default.error().display();
  EXPECT_NE(printed(*by_default).find("args . migrator ( & :: vorn :: migrate :: Migrator {"), std::string::npos);

  ParsedTestArgs from_path;
  from_path.migrations = MigrationsOpt::FromMigrator{rs::lexer::lex("crate::M").value()};
  auto by_path = expand_advanced_parts(from_path, f3);
  ASSERT_TRUE(by_path);
  EXPECT_NE(printed(*by_path).find(rust("args.migrator(&crate::M);")), std::string::npos);

  // A named directory that is missing is the resolver's error at the literal.
  ParsedTestArgs missing;
  missing.migrations = MigrationsOpt::FromDirectory{rs::parse::LitStr{"m", Span{60}, {}}};
  auto err = expand_advanced_parts(missing, f3);
  ASSERT_FALSE(err);
  ASSERT_TRUE(err.error().is_syntax());
  EXPECT_EQ(err.error().syntax()->start, Span{60});
}

}  // namespace
