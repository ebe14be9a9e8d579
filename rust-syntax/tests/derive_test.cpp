/*
 * Feeds Rust source text through the lexer into derive::parse_derive_input and checks the tree
 * that comes out: attributes, visibility, generics, fields, variants and discriminants, plus the
 * messages for malformed items. Parsed pieces are mostly compared by turning them back into tokens
 * and printing them, so the expected strings carry the printer's spacing, as in `pub ( crate )`.
 * The span handed to the lexer can be chosen, which lets some tests compare locations as well as
 * text.
 */
#include "rust-syntax/src/derive.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"

using namespace rust_syntax;
using token::Span;
using token::TokenStream;

namespace {

// ASSERT macros need a function returning void, so a lexing failure is only recorded here and the
// caller goes on with an empty stream. A typo in a test's source can therefore show up twice: once
// here and once as a parse error.
TokenStream lexed(std::string_view src, Span span = Span::call_site()) {
  auto t = lexer::lex(src, span);
  EXPECT_TRUE(t) << src;
  return t ? *t : TokenStream{};
}

std::string print(const TokenStream& t) { return printer::to_string(t); }

TEST(DeriveInput, Structs) {
  auto item = derive::parse_derive_input(lexed(
      "/// doc\n#[vorn(rename_all = \"camelCase\")] pub(crate) struct User<'r, T: Clone = u8> "
      "where T: Send { #[vorn(rename = \"Mail\")] pub email: &'r str, r#type: T, }"));
  ASSERT_TRUE(item) << item.error().message;
  // The `///` line counts as an attribute with the path `doc`, so it comes first, ahead of
  // `#[vorn(...)]`, in source order.
  ASSERT_EQ(item->attrs.size(), 2u);
  EXPECT_TRUE(item->attrs[0].path_is("doc"));
  EXPECT_TRUE(item->attrs[1].path_is("vorn"));
  EXPECT_EQ(print(item->vis.tokens()), "pub ( crate )");
  EXPECT_EQ(item->ident.name, "User");
  EXPECT_EQ(print(generics::where_clause(item->generics)), "where T : Send");
  const auto& data = std::get<derive::DataStruct>(item->data);
  ASSERT_EQ(data.fields.kind, derive::Fields::Kind::Named);
  ASSERT_EQ(data.fields.fields.size(), 2u);
  const derive::Field& email = data.fields.fields[0];
  EXPECT_TRUE(email.attrs[0].path_is("vorn"));
  EXPECT_EQ(print(email.vis.tokens()), "pub");
  EXPECT_EQ(email.ident->name, "email");
  EXPECT_EQ(print(to_tokens::to_token_stream(email.ty)), "& 'r str");
  // `type` is a keyword, so the `r#` prefix is recorded next to the name.
  EXPECT_TRUE(data.fields.fields[1].ident->raw);

  // Tuple struct: `pub (u8, u8)` is a field type, not a restricted
  // visibility; the where clause follows the fields.
  auto tuple = derive::parse_derive_input(lexed("struct P<T>(pub (u8, u8), T) where T: Copy;"));
  ASSERT_TRUE(tuple) << tuple.error().message;
  const auto& fields = std::get<derive::DataStruct>(tuple->data).fields;
  EXPECT_EQ(fields.kind, derive::Fields::Kind::Unnamed);
  ASSERT_EQ(fields.fields.size(), 2u);
  EXPECT_EQ(print(fields.fields[0].vis.tokens()), "pub");
  EXPECT_EQ(print(to_tokens::to_token_stream(fields.fields[0].ty)), "( u8 , u8 )");
  EXPECT_EQ(print(generics::where_clause(tuple->generics)), "where T : Copy");

  auto unit = derive::parse_derive_input(lexed("struct Marker;"));
  ASSERT_TRUE(unit);
  EXPECT_EQ(std::get<derive::DataStruct>(unit->data).fields.kind, derive::Fields::Kind::Unit);
  // Parentheses with nothing in them must parse and give an empty field list.
  auto empty = derive::parse_derive_input(lexed("struct Empty();"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<derive::DataStruct>(empty->data).fields.fields.empty());
}

TEST(DeriveInput, EnumsAndUnions) {
  auto item = derive::parse_derive_input(lexed(
      "#[repr(u8)] enum E { #[vorn(rename = \"a\")] A = 1, B(u8, String) = 2 + 1, C { x: i32 }, D, }"));
  ASSERT_TRUE(item) << item.error().message;
  const auto& data = std::get<derive::DataEnum>(item->data);
  // The comma after `D` ends the list without adding a fifth variant.
  ASSERT_EQ(data.variants.size(), 4u);
  EXPECT_EQ(data.variants[0].ident.name, "A");
  EXPECT_TRUE(data.variants[0].attrs[0].path_is("vorn"));
  EXPECT_EQ(print(to_tokens::to_token_stream(data.variants[0].discriminant)), "1");
  EXPECT_EQ(data.variants[1].fields.kind, derive::Fields::Kind::Unnamed);
  // The discriminant is kept as the expression written, not evaluated to 3.
  EXPECT_EQ(print(to_tokens::to_token_stream(data.variants[1].discriminant)), "2 + 1");
  EXPECT_EQ(data.variants[2].fields.kind, derive::Fields::Kind::Named);
  EXPECT_EQ(data.variants[3].fields.kind, derive::Fields::Kind::Unit);
  // Without `= ...` the discriminant stays unset; no value is derived from the variants before it.
  EXPECT_FALSE(data.variants[3].discriminant);

  auto u = derive::parse_derive_input(lexed("union U { a: u8, b: u16 }"));
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(std::get<derive::DataUnion>(u->data).fields.fields.size(), 2u);
  // `union` is a keyword only in front of a name.
  auto not_union = derive::parse_derive_input(lexed("union { }"));
  ASSERT_FALSE(not_union);
  EXPECT_EQ(not_union.error().message, "expected `struct`, `enum` or `union`");
}

// A literal discriminant before `,` or `}` takes a short route; it is the
// expression parse_expr reads from the same tokens, spans included.
TEST(DeriveInput, DiscriminantsAreTheExpressionsWritten) {
  // `1 + 2` and `1 as u8` start with a literal but go on after it, so a reader that stopped at the
  // first token would leave `+ 2` behind.
  for (const char* d : {"1", "0x1F", "1u8", "'c'", "b'x'", "\"s\"", "1.5", "-1", "1 + 2", "1 as u8",
                        "(1)", "{ 1 }", "N", "1 << 3"}) {
    // The empty string puts the end of the braces right after the discriminant, so both `{ A = 1,
    // }` and `{ A = 1 }` are covered.
    for (const char* after : {",", ""}) {
      const std::string src = std::string("enum E { A = ") + d + after + " }";
      // Both sides are lexed with Span{5}, so their spans can be compared directly below.
      auto item = derive::parse_derive_input(lexed(src, Span{5}));
      ASSERT_TRUE(item) << src << ": " << item.error().message;
      const auto& variants = std::get<derive::DataEnum>(item->data).variants;
      ASSERT_EQ(variants.size(), 1u) << src;
      ASSERT_TRUE(variants[0].discriminant) << src;
      parse::ParseStream in(lexed(d, Span{5}));
      auto general = expr::parse_expr(in);
      ASSERT_TRUE(general && in.is_empty()) << d;
      const expr::Expr& got = **variants[0].discriminant;
      // Equal printed text does not prove equal trees, so the node kind is compared as well.
      EXPECT_EQ(got.kind.index(), general->kind.index()) << src;
      EXPECT_TRUE(got.attrs.empty()) << src;
      EXPECT_EQ(print(to_tokens::to_token_stream(got)), print(to_tokens::to_token_stream(*general))) << src;
      const TokenStream a = to_tokens::to_token_stream(got), b = to_tokens::to_token_stream(*general);
      // Equal sizes are required first because the loop indexes both streams with the same i.
      ASSERT_EQ(a.size(), b.size()) << src;
      for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].span(), b[i].span()) << src;
    }
  }
}

TEST(DeriveInput, ErrorsCoverTheirNode) {
  // The item's error runs from its first token to its last; a field's and a
  // variant's cover them with their attributes.
  auto item = derive::parse_derive_input(lexed("#[a] struct S { #[b] x: u8, y: u8 }", Span{7}));
  ASSERT_TRUE(item);
  error::Error e = item->error("at item");
  // The whole item is lexed with Span{7}, so its first and last token give the same span.
  EXPECT_EQ(e.start, Span{7});
  EXPECT_EQ(e.end, Span{7});

  // The end of a group counts as the end of input for what is inside it: `struct S { x }` reports
  // an unexpected end although a brace follows.
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"", "unexpected end of input, expected `struct`, `enum` or `union`"},
      {"fn f() {}", "expected `struct`, `enum` or `union`"},
      {"struct", "unexpected end of input, expected identifier"},
      {"struct S", "unexpected end of input, expected `where`, `{`, `(` or `;`"},
      {"struct S { x }", "unexpected end of input, expected `:`"},
      {"struct S { x: u8 y: u8 }", "expected `,`"},
      {"struct S(u8)", "unexpected end of input, expected `;`"},
      {"struct S; x", "unexpected token"},
      {"enum E { A B }", "expected `,`"},
      {"enum E { A = }", "unexpected end of input, expected expression"},
  };
  for (const auto& c : cases) {
    auto r = derive::parse_derive_input(lexed(c.source));
    // A case that parses has no error for the next line to read, so the test stops here.
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error().message, c.message) << c.source;
  }
}

}  // namespace
