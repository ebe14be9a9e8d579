/*
 * Checks that Rust function items and attribute meta lists parse into the expected structure,
 * print back as they were written, and blame the right token when they fail. Where the text is
 * numbered, successive tokens carry spans from 100 upwards, with opening and closing delimiters
 * counted too, so a bare number in an error table picks out one token. parse::parse_all runs a
 * parser and also demands that nothing is left over. Running out of input outside a group is
 * reported at span 0 here, since these calls pass no scope of their own.
 */
#include "rust-syntax/src/item.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"

namespace {
using namespace rust_syntax;
using syntax_fixture::flat;
using syntax_fixture::numbered;
using token::Span;
using token::TokenStream;

TEST(ItemFn, PrintsBackTokenForToken) {
  // The texts hold forms that are easily lost on the way back: a trailing comma after the last
  // input, an `extern` with no ABI string, the variadic `...`, and `Vec<Vec<u8>>`, whose closing
  // `>>` has to end two argument lists.
  const char* cases[] = {
      "fn f() {}",
      "#[a] /// doc\n pub(crate) const async unsafe extern \"C\" fn f<'a, T: Clone>(x: &'a T,) -> Vec<Vec<u8>> "
      "where T: Send + 'a { x; }",
      "pub async fn t(mut a: A, (b, c): (B, C), S { x, .. }: S, _: u8, #[attr] d: impl Fn(u8) -> u8) {}",
      "fn m(&self) {} ",
      "fn m(&'a mut self, x: u8) -> Self {}",
      "fn m(mut self: Box<Self>) {}",
      "fn m(self) {}",
      "unsafe extern \"C\" fn printf(fmt: *const u8, args: ...) -> i32 {}",
      "extern fn e() -> ! { loop {} }",
      "fn g() -> impl Iterator<Item = u8> + 'static where Self: Sized { }",
  };
  for (const char* src : cases) syntax_fixture::read_back(src, item::parse_item_fn);
}

TEST(ItemFn, PiecesTheExpansionsUse) {
  TokenStream tokens = numbered(
      "#[a] #[b] pub async fn name<T>(c: Conn, mut d: D,) -> Result<(), E> where T: X { body }");
  auto f = parse::parse_all(tokens, item::parse_item_fn).value();
  EXPECT_EQ(f.attrs.size(), 2u);
  EXPECT_FALSE(f.vis.is_inherited());
  EXPECT_TRUE(f.sig.asyncness);
  EXPECT_EQ(f.sig.ident.name, "name");
  EXPECT_EQ(f.sig.inputs.size(), 2u);
  EXPECT_TRUE(f.sig.inputs.trailing_punct());
  // Typed parameters and receivers are alternatives in the same input list, and get gives null for
  // the alternative an entry does not hold. The `&self` check further down is the counterpart of
  // this one.
  EXPECT_NE(f.sig.inputs[0].get<item::PatType>(), nullptr);
  EXPECT_EQ(printer::to_string(to_tokens::to_token_stream(f.sig.inputs)), "c : Conn , mut d : D ,");
  EXPECT_EQ(printer::to_string(to_tokens::to_token_stream(f.sig.output)), "-> Result < () , E >");
  EXPECT_TRUE(f.sig.generics.where_clause);
  // The body is held as its brace group, so wrapping that group in a token tree prints it with its
  // delimiters.
  EXPECT_EQ(printer::to_string(TokenStream({token::TokenTree(f.block.brace)})), "{ body }");
  auto m = parse::parse_all(numbered("fn m(&self, x: u8) {}"), item::parse_item_fn).value();
  EXPECT_NE(m.sig.inputs[0].get<item::Receiver>(), nullptr);
}

TEST(ItemFn, Errors) {
  // In `fn f(x) {}` the spans run fn 100, f 101, ( 102, x 103, ) 104. A parameter that stops too
  // early is therefore blamed on the closing parenthesis, while `fn f()` runs out at the top level
  // and gets 0.
  const struct {
    const char* src;
    const char* message;
    std::uint32_t at;
  } cases[] = {
      {"struct S;", "expected `fn`", 100},
      {"fn() {}", "expected identifier", 101},
      {"fn struct() {}", "expected identifier, found keyword `struct`", 101},
      {"fn f(x) {}", "unexpected end of input, expected `:`", 104},
      {"fn f(x: ) {}", "unexpected end of input, expected type", 105},
      {"fn f() -> {}", "expected type", 106},
      {"fn f();", "expected curly braces", 104},
      {"fn f()", "unexpected end of input, expected curly braces", 0},
      {"fn f() {} extra", "unexpected token", 106},
      {"async fn f(a: u8 b: u8) {}", "expected `,`", 107},
  };
  for (const auto& c : cases) {
    auto f = parse::parse_all(numbered(c.src), item::parse_item_fn);
    ASSERT_FALSE(f) << c.src;
    EXPECT_EQ(f.error().message, c.message) << c.src;
    EXPECT_EQ(f.error().start, Span{c.at}) << c.src;
  }
}

TEST(Meta, ListsOfPathsGroupsAndNameValues) {
  TokenStream tokens = numbered(
      "fixtures(\"a\", \"b\"), migrations = false, migrator = \"crate::M\", a::b, list[x], brace{y},");
  auto list = parse::parse_all(tokens, attr::parse_meta_list);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 6u);
  EXPECT_TRUE(list->trailing_punct());
  const attr::MetaList* fixtures = (*list)[0].get<attr::MetaList>();
  ASSERT_NE(fixtures, nullptr);
  EXPECT_TRUE(fixtures->path.is_ident("fixtures"));
  EXPECT_EQ(fixtures->delimiter(), token::Delimiter::Parenthesis);
  EXPECT_EQ(printer::to_string(fixtures->tokens()), "\"a\" , \"b\"");
  const attr::MetaNameValue* off = (*list)[1].get<attr::MetaNameValue>();
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(off->path.is_ident("migrations"));
  // `false` is an identifier token to the lexer, yet as a value it becomes a literal expression.
  EXPECT_NE(off->value->get<expr::ExprLit>(), nullptr);
  EXPECT_NE((*list)[3].get<path::Path>(), nullptr);
  EXPECT_EQ((*list)[4].get<attr::MetaList>()->delimiter(), token::Delimiter::Bracket);
  EXPECT_EQ((*list)[5].get<attr::MetaList>()->delimiter(), token::Delimiter::Brace);
  // Comparing against the whole input also covers the trailing comma and the three kinds of
  // delimiter.
  EXPECT_EQ(flat(to_tokens::to_token_stream(*list)), flat(tokens));
  // No tokens at all make a valid, empty list rather than an error.
  auto empty = parse::parse_all(TokenStream{}, attr::parse_meta_list);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Meta, ValuesAreWholeExpressionsAndErrorsAreAtTheirToken) {
  // The commas inside `f(x, y)` and `[a, b]` belong to the values, so the list splits once and has
  // two entries.
  auto v = parse::parse_all(numbered("n = 1 + 2 * f(x, y), m = [a, b]"), attr::parse_meta_list);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->size(), 2u);
  // `a == 1` is refused at 101 because `==` is one operator: its first `=` does not introduce a
  // value, so after the path `a` the list wants a comma. In `a, , b` the second comma, 102, stands
  // where a path should start.
  const struct {
    const char* src;
    const char* message;
    std::uint32_t at;
  } cases[] = {
      {"= 1", "expected identifier", 100},
      {"a = ", "unexpected end of input, expected expression", 0},
      {"a b", "expected `,`", 101},
      {"a, , b", "expected identifier", 102},
      {"a == 1", "expected `,`", 101},
      {"\"lit\"", "expected identifier", 100},
  };
  for (const auto& c : cases) {
    auto r = parse::parse_all(numbered(c.src), attr::parse_meta_list);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().message, c.message) << c.src;
    EXPECT_EQ(r.error().start, Span{c.at}) << c.src;
  }
}

TEST(Attribute, OuterAttributesAsWrittenAndTheirMeta) {
  TokenStream tokens = numbered("#[doc = \"x\"] #[vorn(rename = \"a\")] #![inner] fn");
  // Both attribute parsers read from this one stream, so their order matters: the outer one stops
  // in front of `#!`, which leaves the inner attribute for the second call.
  parse::ParseStream input(tokens);
  auto attrs = attr::parse_outer_attributes(input);
  ASSERT_TRUE(attrs);
  ASSERT_EQ(attrs->size(), 2u);
  EXPECT_TRUE((*attrs)[1].path_is("vorn"));
  EXPECT_FALSE((*attrs)[1].path_is("doc"));
  auto meta = (*attrs)[1].parse_meta();
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->path().is_ident("vorn"));
  auto inner = attr::parse_inner_attributes(input);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->size(), 1u);
  EXPECT_TRUE((*inner)[0].is_inner());
  EXPECT_TRUE(input.peek_ident("fn"));
  TokenStream printed;
  for (const auto& a : *attrs) a.to_tokens(printed);
  for (const auto& a : *inner) a.to_tokens(printed);
  // Taking `fn` as well completes the printed stream, which would otherwise be one token short of
  // the input.
  printed.push(*input.next_ident());
  EXPECT_EQ(flat(printed), flat(tokens));
}

}  // namespace
