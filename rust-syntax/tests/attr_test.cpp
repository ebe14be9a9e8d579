#include "rust-syntax/src/attr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"

namespace {
using namespace rust_syntax;
using syntax_fixture::numbered;
using token::Span;
using token::TokenStream;

// The one attribute of `src` (`#[...]`).
attr::Attribute attribute_of(std::string_view src) {
  parse::ParseStream input(numbered(src));
  auto attrs = attr::parse_outer_attributes(input);
  EXPECT_TRUE(attrs && attrs->size() == 1) << src;
  return (*attrs)[0];
}

// A callback that takes `= "text"`, a nested `(...)` list and plain paths,
// and writes down what it saw, one entry per element.
struct Recorder {
  std::vector<std::string> seen;

  error::Result<void> operator()(attr::NestedMeta& meta) {
    std::string entry = printer::to_string(to_tokens::to_token_stream(meta.path));
    if (meta.input.peek_op("=")) {
      parse::LitStr lit = TRY(meta.value(parse::parse_lit_str));
      entry += " = " + lit.value;
    } else if (meta.input.peek_group(token::Delimiter::Parenthesis)) {
      Recorder inner;
      TRY_VOID(meta.parse_nested_meta(std::ref(inner)));
      entry += " (";
      for (const auto& e : inner.seen) entry += e + ";";
      entry += ")";
    }
    if (meta.is("plain")) entry += " [is plain]";
    seen.push_back(entry);
    return {};
  }
};

TEST(NestedMeta, EntriesPathsValuesAndNestedLists) {
  const struct {
    const char* src;
    std::vector<std::string> seen;
  } cases[] = {
      {"#[vorn()]", {}},
      {"#[vorn(plain)]", {"plain [is plain]"}},
      {"#[vorn(plain,)]", {"plain [is plain]"}},
      {R"(#[vorn(rename = "a", json(nullable, x = "y"), r#plain)])",
       {"rename = a", "json (nullable;x = y;)", "r#plain"}},
      // Keywords are path segments here, and a leading `::` or a longer path
      // is no plain identifier.
      {"#[vorn(type, ::plain, a::plain, crate::fn)]", {"type", ":: plain", "a :: plain", "crate :: fn"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    auto done = attribute_of(c.src).parse_nested_meta(std::ref(r));
    ASSERT_TRUE(done) << c.src << ": " << done.error().message;
    EXPECT_EQ(r.seen, c.seen) << c.src;
  }
}

TEST(NestedMeta, ErrorsAndWhereTheyPoint) {
  // Spans: `#` is 100, the brackets 101 and last, `vorn` 102, `(` 103.
  const struct {
    const char* src;
    const char* message;
    std::uint32_t start, end;
  } cases[] = {
      {"#[vorn]", "expected attribute arguments in parentheses: `vorn(...)`", 102, 102},
      {"#[vorn = 1]", "expected `(` following `vorn`", 103, 103},
      {"#[vorn[a]]", "expected `(` following `vorn`", 103, 103},
      {"#[vorn(a) b]", "unexpected token", 106, 106},
      {R"(#[vorn("a")])", "unexpected literal in nested attribute, expected ident", 104, 104},
      {"#[vorn(= a)]", "unexpected token in nested attribute, expected ident", 104, 104},
      {"#[vorn(::)]", "unexpected end of input, expected nested attribute", 106, 106},
      {"#[vorn(a::)]", "unexpected end of input, expected identifier", 107, 107},
      {"#[vorn(a b)]", "expected `,`", 105, 105},
      {"#[vorn(a,, b)]", "unexpected token in nested attribute, expected ident", 106, 106},
      // The recorder takes a value only after `=`; `==` is no `=`.
      {"#[vorn(a == \"x\")]", "expected `,`", 105, 105},
      {"#[vorn(a = 1)]", "expected string literal", 106, 106},
      {"#[vorn(a(\"x\"))]", "unexpected literal in nested attribute, expected ident", 106, 106},
  };
  for (const auto& c : cases) {
    Recorder r;
    auto done = attribute_of(c.src).parse_nested_meta(std::ref(r));
    ASSERT_FALSE(done) << c.src;
    EXPECT_EQ(done.error().message, c.message) << c.src;
    EXPECT_EQ(done.error().start, Span{c.start}) << c.src;
    EXPECT_EQ(done.error().end, Span{c.end}) << c.src;
  }

  // The callback's own error at the entry's whole path; the first error ends
  // the reading.
  int calls = 0;
  auto refused = attribute_of("#[vorn(ok, a::b = 1, later)]").parse_nested_meta([&](attr::NestedMeta& meta) {
    ++calls;
    if (meta.is("ok")) return error::Result<void>{};
    return error::Result<void>(std::unexpected(meta.error("unexpected attribute")));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unexpected attribute");
  EXPECT_EQ(refused.error().start, Span{106});
  EXPECT_EQ(refused.error().end, Span{109});
  EXPECT_EQ(calls, 2);

  // Asking for a value or a list that is not there.
  auto no_value = attribute_of("#[vorn(a)]").parse_nested_meta([](attr::NestedMeta& meta) -> error::Result<void> {
    TRY_VOID(meta.value(parse::parse_lit_str));
    return {};
  });
  EXPECT_EQ(no_value.error().message, "unexpected end of input, expected `=`");
  auto no_list = attribute_of("#[vorn(a = 1)]").parse_nested_meta([](attr::NestedMeta& meta) {
    return meta.parse_nested_meta([](attr::NestedMeta&) { return error::Result<void>{}; });
  });
  EXPECT_EQ(no_list.error().message, "expected parentheses");
}

// One-segment paths only, read straight or through invisible groups (a
// macro_rules fragment around the name or around what follows it).
TEST(Attribute, PathIs) {
  const struct {
    const char* contents;
    bool is_vorn;
  } cases[] = {
      {"vorn", true},          {"vorn(a)", true},      {"vorn = 1", true},   {"vorn::x", false},
      {"vorn : x", true},      {"vorn:x", true},       {"vorn::", false},    {"::vorn", false},
      {"r#vorn", false},       {"vornx(a)", false},    {"(vorn)", false},    {"", false},
      {"vorn :", true},        {"vorn: :x", true},
  };
  for (const auto& c : cases) {
    const TokenStream contents = numbered(c.contents);
    attr::Attribute plain{token::Punct{'#', token::Spacing::Alone, Span{1}}, std::nullopt,
                          token::Group(token::Delimiter::Bracket, contents)};
    EXPECT_EQ(plain.path_is("vorn"), c.is_vorn) << c.contents;
    // The same tokens with the first one, or all after it, in an invisible group.
    for (std::size_t split : {std::size_t{1}, std::size_t{0}}) {
      if (contents.empty()) continue;
      TokenStream head, tail;
      for (std::size_t i = 0; i < contents.size(); ++i) (i < 1 ? head : tail).push(contents[i]);
      TokenStream grouped;
      if (split == 1) {
        grouped.push(token::Group(token::Delimiter::None, head));
        grouped.extend(tail);
      } else {
        grouped.extend(head);
        grouped.push(token::Group(token::Delimiter::None, tail));
      }
      attr::Attribute g{plain.pound, std::nullopt, token::Group(token::Delimiter::Bracket, grouped)};
      EXPECT_EQ(g.path_is("vorn"), c.is_vorn) << c.contents << " split " << split;
    }
  }
}

// `#[name(...)]` is read straight from its two trees; the same tokens with
// the name in an invisible group go through the cursor. Both must give a
// cursor over the same tokens, with the same span at their end.
TEST(Attribute, ParseArgsReadsThePlainFormAsTheCursorDoes) {
  for (const char* args : {"", "a", "a,", "a, b = \"x\"", "json(nullable)", "(a) b", "a::b", "= 1"}) {
    for (const char* name : {"vorn", "repr", "r#vorn", "fn"}) {
      const TokenStream contents = numbered(std::string(name) + "(" + args + ")");
      ASSERT_EQ(contents.size(), 2u) << args;
      TokenStream grouped;
      grouped.push(token::Group(token::Delimiter::None, TokenStream(std::vector{contents[0]})));
      grouped.push(contents[1]);
      const token::Punct pound{'#', token::Spacing::Alone, Span{1}};
      const attr::Attribute plain{pound, std::nullopt, token::Group(token::Delimiter::Bracket, contents)};
      const attr::Attribute through{pound, std::nullopt, token::Group(token::Delimiter::Bracket, grouped)};
      auto a = plain.parse_args();
      auto b = through.parse_args();
      ASSERT_TRUE(a && b) << name << "(" << args << ")";
      EXPECT_EQ(a->scope(), b->scope()) << args;
      EXPECT_EQ(a->error("x").start, b->error("x").start) << args;
      EXPECT_EQ(syntax_fixture::exact(a->take_rest()), syntax_fixture::exact(b->take_rest())) << args;
      EXPECT_TRUE(a->is_empty() && b->is_empty()) << args;
    }
  }
}

TEST(Attribute, AFragmentsAttributesStayWithTheFragment) {
  // `⟦#[a] x⟧ #[b]`: an invisible group whose contents start with an attribute.
  TokenStream fragment = numbered("#[a] x");
  TokenStream tokens;
  tokens.push(token::Group(token::Delimiter::None, fragment, Span{90}));
  tokens.extend(numbered("#[b]"));

  parse::ParseStream stop(tokens);
  auto none = attr::parse_outer_attributes(stop, attr::Fragments::Stop);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(stop.peek_none_group());

  parse::ParseStream through(tokens);
  auto read = attr::parse_outer_attributes(through);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_TRUE((*read)[0].path_is("a"));
  EXPECT_TRUE(through.peek_ident("x"));
}

}  // namespace
