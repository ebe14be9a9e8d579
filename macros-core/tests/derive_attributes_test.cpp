/*
 * Checks how `vorn` and `repr` attributes on an item or its field become settings, and which
 * tokens the errors for bad ones point at. Source text is lexed, given a fresh span id per token
 * by numbered, parsed as a derive input and handed to the container or child attribute parser.
 * check turns the start and end ids of an error back into token text, so the tables can name a
 * place as source. The remaining tests compare two token forms of one `repr`, read accepted values
 * back, and cover the `json` word that raises a Fatal instead of returning an error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "macros-core/src/derives/attributes.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"

namespace {

using namespace rust_syntax;
using namespace vorn_macros_core::derives::attributes;
using token::Span;
using token::TokenStream;

// The item lexed with a distinct span per token (a group: one for the whole
// group, one for each delimiter), and what each span id stands for, so that
// a test can name the tokens an error runs from and to.
struct Numbered {
  TokenStream tokens;
  // Keyed by span id. The value is the printed token, or a single delimiter character for the two
  // ends of a group.
  std::map<std::uint32_t, std::string> text;

  // An id that numbered did not record gives "?", so a wrong span shows up as a failed comparison
  // and not as a crash.
  std::string at(Span s) const {
    auto it = text.find(s.id);
    return it == text.end() ? "?" : it->second;
  }
};

// Ids are handed out depth first from 100. For `#[vorn(x)]`: `#` is 100, `[` 101, `vorn` 102, `(`
// 103, `x` 104, the parenthesis group as a whole 105, `)` 106, the bracket group as a whole 107
// and `]` 108.
Numbered numbered(std::string_view src) {
  Numbered out;
  auto lexed = lexer::lex(src);
  EXPECT_TRUE(lexed) << src;
  if (!lexed) return out;
  std::uint32_t next = 100;
  // A std::function, because the lambda has to call itself for the contents of a group.
  std::function<TokenStream(const TokenStream&)> renumber = [&](const TokenStream& s) {
    TokenStream r;
    for (const token::TokenTree& t : s) {
      if (const token::Group* g = t.group()) {
        Span open{next++};
        // A delimited group prints with its opening delimiter first and its closing one last, so
        // one character from either end names the delimiter.
        out.text[open.id] = printer::to_string(t).substr(0, 1);
        TokenStream inner = renumber(g->contents());
        // The span of the whole group gets an id but no entry in `text`, so an error that used it
        // in place of a delimiter's span would read as "?".
        token::Group ng(g->delimiter, std::move(inner), Span{next++});
        ng.span_open = open;
        ng.span_close = Span{next++};
        out.text[ng.span_close.id] = printer::to_string(t).substr(printer::to_string(t).size() - 1);
        r.push(ng);
      } else {
        // The source tree is const, so the new span goes on a copy.
        token::TokenTree c = t;
        c.set_span(Span{next++});
        out.text[c.span().id] = printer::to_string(t);
        r.push(c);
      }
    }
    return r;
  };
  out.tokens = renumber(*lexed);
  return out;
}

struct ErrorCase {
  const char* attrs;    // written before `struct S { x: u8 }` / on the field `x`
  const char* message;  // empty: no error
  const char* from = "";
  const char* to = "";
};

// With `child` set, the attributes stand on the single field `x` and go through
// parse_child_attributes; otherwise they stand on the struct and go through
// parse_container_attributes.
void check(const ErrorCase& c, bool child) {
  std::string src = child ? std::string("struct S { ") + c.attrs + " x: u8 }"
                          : std::string(c.attrs) + " struct S { x: u8 }";
  Numbered n = numbered(src);
  auto input = derive::parse_derive_input(n.tokens);
  ASSERT_TRUE(input) << src << ": " << input.error().message;
  std::string message;
  error::Error* err = nullptr;
  // Holds a copy of the error, because the result `r` ends with its branch while `err` is read
  // further down.
  std::optional<error::Error> e;
  if (child) {
    const auto& field = std::get<derive::DataStruct>(input->data).fields.fields[0];
    auto r = parse_child_attributes(field.attrs);
    if (!r) e = r.error();
  } else {
    auto r = parse_container_attributes(input->attrs);
    if (!r) e = r.error();
  }
  err = e ? &*e : nullptr;
  // An empty message marks an accepted case: no error may be present, and `from` and `to` are not
  // looked at.
  if (*c.message == '\0') {
    EXPECT_EQ(err, nullptr) << src << ": " << (err ? err->message : "");
    return;
  }
  // A failed ASSERT leaves this helper but not the calling test, so the rest of the table still
  // runs.
  ASSERT_NE(err, nullptr) << src;
  EXPECT_EQ(err->message, c.message) << src;
  EXPECT_EQ(n.at(err->start), c.from) << src;
  EXPECT_EQ(n.at(err->end), c.to) << src;
}

TEST(ContainerAttributes, Errors) {
  // The place of an error depends on the kind of key. A repeated flag such as `default` is
  // reported over a whole attribute, from `#` to `]`, while a repeated key with a value is
  // reported at the second literal. A bad path such as `a::b` runs from its first to its last
  // segment. In the `repr` duplicates the error covers the full list of the later attribute, so
  // `C, i32` runs from `C` to `i32`.
  const ErrorCase cases[] = {
      {"#[vorn(default)] #[vorn(default)]", "duplicate attribute", "#", "]"},
      {"#[vorn(transparent, transparent)]", "duplicate attribute", "#", "]"},
      {"#[vorn(rename_all = \"Title Case\")]", "unexpected value for rename_all", "\"Title Case\"",
       "\"Title Case\""},
      {"#[vorn(rename_all = \"snake_case\")] #[vorn(rename_all = \"Title Case\")]",
       "unexpected value for rename_all", "\"Title Case\"", "\"Title Case\""},
      {"#[vorn(rename_all = \"snake_case\", rename_all = \"snake_case\")]", "duplicate attribute",
       "\"snake_case\"", "\"snake_case\""},
      {"#[vorn(rename_all = snake_case)]", "expected string literal", "snake_case", "snake_case"},
      {"#[vorn(type_name = \"a\")] #[vorn(type_name = \"b\")]", "duplicate attribute", "\"b\"", "\"b\""},
      {"#[vorn(foo)]", "unexpected attribute", "foo", "foo"},
      {"#[vorn(a::b)]", "unexpected attribute", "a", "b"},
      {"#[vorn(transparent = 1)]", "expected `,`", "=", "="},
      {"#[vorn(default transparent)]", "expected `,`", "transparent", "transparent"},
      {"#[vorn(\"x\")]", "unexpected literal in nested attribute, expected ident", "\"x\"", "\"x\""},
      {"#[vorn(,)]", "unexpected token in nested attribute, expected ident", ",", ","},
      {"#[vorn]", "expected attribute arguments in parentheses: `vorn(...)`", "vorn", "vorn"},
      {"#[vorn = \"x\"]", "expected `(` following `vorn`", "=", "="},
      {"#[vorn(default) x]", "unexpected token", "x", "x"},
      {"#[repr(u8)] #[repr(i32)]", "duplicate attribute", "i32", "i32"},
      {"#[repr(u8)] #[repr(C, i32)]", "duplicate attribute", "C", "i32"},
      {"#[repr(a::b)]", "expected an identifier such as `u8` in `repr`", "a", "b"},
      {"#[repr(u8 u16)]", "expected `,`", "u16", "u16"},
      // Accepted.
      {"#[vorn(type_name = \"mood\", no_pg_array)]", ""},
      {"#[vorn()] #[vorn(default,)] #[doc = \"x\"] #[serde(foo)]", ""},
      {"#[repr(u8)] #[repr(align(4))]", ""},
      {"#[vorn(rename_all = \"snake_case\")] #[vorn(type_name = \"x\", transparent)]", ""},
  };
  for (const ErrorCase& c : cases) check(c, false);
}

// `#[repr(x)]` is read straight from its trees; the same with the
// identifier in an invisible group goes through the meta list.
TEST(ContainerAttributes, ReprReadStraightAsTheMetaListReadsIt) {
  // The list mixes ordinary names with keywords, `_` and a raw identifier. The test does not fix
  // which of them are accepted, just that both routes agree.
  for (const char* repr : {"u8", "i64", "C", "Self", "crate", "fn", "type", "_", "r#u8", "union"}) {
    Numbered n = numbered(std::string("#[repr(") + repr + ")] enum E { A }");
    auto input = derive::parse_derive_input(n.tokens);
    ASSERT_TRUE(input) << repr;
    const attr::Attribute& plain = input->attrs[0];
    const TokenStream& contents = plain.brackets.contents();
    // The invisible group takes the identifier's span, so that an error
    // spanning the list is at the same place both ways.
    const TokenStream& inner = contents[1].group()->contents();
    TokenStream args;
    args.push(token::Group(token::Delimiter::None, inner, inner[0].span()));
    token::Group parens(token::Delimiter::Parenthesis, args, contents[1].group()->span);
    // The constructor takes one span for the group, so the closing delimiter's own span has to be
    // copied over separately for error positions to match.
    parens.span_close = contents[1].group()->span_close;
    TokenStream grouped;
    grouped.push(contents[0]);
    grouped.push(parens);
    const attr::Attribute through{plain.pound, std::nullopt, token::Group(token::Delimiter::Bracket, grouped)};
    // The second round repeats the attribute, so that a word accepted once also goes through the
    // duplicate check on both routes.
    for (bool twice : {false, true}) {
      std::vector<attr::Attribute> a{plain}, b{through};
      if (twice) a.push_back(plain), b.push_back(through);
      auto x = parse_container_attributes(a);
      auto y = parse_container_attributes(b);
      // Success must match first. After that either the name, raw flag and span of the identifier
      // are compared, or the message and both ends of the error.
      ASSERT_EQ(bool(x), bool(y)) << repr;
      if (x) {
        ASSERT_EQ(bool(x->repr), bool(y->repr)) << repr;
        if (x->repr) {
          EXPECT_EQ(x->repr->name, y->repr->name) << repr;
          EXPECT_EQ(x->repr->raw, y->repr->raw) << repr;
          EXPECT_EQ(x->repr->span, y->repr->span) << repr;
        }
      } else {
        EXPECT_EQ(x.error().message, y.error().message) << repr;
        EXPECT_EQ(x.error().start, y.error().start) << repr;
        EXPECT_EQ(x.error().end, y.error().end) << repr;
      }
    }
  }
}

TEST(ContainerAttributes, Values) {
  // Settings from several attributes add up to one result. Of `repr(C, u8)` the first identifier
  // is kept, and the later `repr(align(8))` neither replaces it nor counts as a duplicate.
  Numbered n = numbered(
      "#[repr(C, u8)] #[vorn(rename_all = \"kebab-case\", default)] #[vorn(type_name = \"mood\")] "
      "#[repr(align(8))] enum E { A }");
  auto input = derive::parse_derive_input(n.tokens);
  ASSERT_TRUE(input);
  auto a = parse_container_attributes(input->attrs);
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(a->repr);
  EXPECT_EQ(a->repr->name, "C");
  EXPECT_EQ(a->rename_all, RenameAll::KebabCase);
  EXPECT_TRUE(a->default_);
  EXPECT_FALSE(a->transparent);
  EXPECT_FALSE(a->no_pg_array);
  ASSERT_TRUE(a->type_name);
  EXPECT_EQ(a->type_name->value, "mood");
  // The literal keeps its own span, so a later message about the type name can still point at it.
  EXPECT_EQ(n.at(a->type_name->span), "\"mood\"");

  // Pairs the accepted spellings with their enum values. The match is exact: the error table shows
  // "Title Case" being refused.
  const struct {
    const char* text;
    RenameAll value;
  } texts[] = {{"lowercase", RenameAll::LowerCase},
               {"snake_case", RenameAll::SnakeCase},
               {"UPPERCASE", RenameAll::UpperCase},
               {"SCREAMING_SNAKE_CASE", RenameAll::ScreamingSnakeCase},
               {"kebab-case", RenameAll::KebabCase},
               {"camelCase", RenameAll::CamelCase},
               {"PascalCase", RenameAll::PascalCase}};
  for (const auto& t : texts) {
    auto in = derive::parse_derive_input(
        numbered(std::string("#[vorn(rename_all = \"") + t.text + "\")] struct S;").tokens);
    ASSERT_TRUE(in);
    auto r = parse_container_attributes(in->attrs);
    ASSERT_TRUE(r) << t.text;
    EXPECT_EQ(r->rename_all, t.value) << t.text;
  }
}

TEST(ChildAttributes, Errors) {
  // Children are more lenient than containers: an unknown bare word such as `foo` is skipped and
  // flags may repeat, but `foo = "x"` and `foo(x)` fail at the token where a comma was expected.
  // The type in `try_from` is parsed out of the string, so its errors are placed on the whole
  // literal. The clash of `json` and `flatten` is found even when they stand in different
  // attributes, and it is reported over a whole attribute.
  const ErrorCase cases[] = {
      {"#[vorn(rename = \"a\", rename = \"b\")]", "duplicate attribute", "\"b\"", "\"b\""},
      {"#[vorn(rename = 3)]", "expected string literal", "3", "3"},
      {"#[vorn(try_from = \"i64\", try_from = \"u64\")]", "duplicate attribute", "\"u64\"", "\"u64\""},
      // Duplicates are found before the second type is parsed.
      {"#[vorn(try_from = \"i64\", try_from = \"not a type!\")]", "duplicate attribute",
       "\"not a type!\"", "\"not a type!\""},
      {"#[vorn(try_from = \"not a type!\")]", "unexpected token", "\"not a type!\"", "\"not a type!\""},
      {"#[vorn(try_from = \"\")]", "unexpected end of input, expected type", "\"\"", "\"\""},
      {"#[vorn(json, flatten)]", "Cannot use `json` and `flatten` together on the same field", "#", "]"},
      {"#[vorn(json)] #[vorn(flatten)]", "Cannot use `json` and `flatten` together on the same field",
       "#", "]"},
      {"#[vorn(json())]", "unexpected end of input, expected identifier", ")", ")"},
      {"#[vorn(json(nullable, x))]", "unexpected token", ",", ","},
      {"#[vorn(foo = \"x\")]", "expected `,`", "=", "="},
      {"#[vorn(foo(x))]", "expected `,`", "(", "("},
      // Accepted.
      {"#[vorn(default)] #[vorn(default)]", ""},
      {"#[vorn(foo, skip, skip, flatten, flatten)]", ""},
      {"#[vorn(json)] #[vorn(json(nullable))] #[vorn(rename = \"x\", try_from = \"Vec<u8>\")]", ""},
      // Georgian: any identifier Rust accepts lexes inside the literal.
      {"#[vorn(try_from = \"\u10A0\")]", ""},
  };
  for (const ErrorCase& c : cases) check(c, true);
}

TEST(ChildAttributes, Values) {
  // Three attributes on one field are merged into one result, with both keys of a shared list
  // taking effect.
  auto input = derive::parse_derive_input(
      numbered("struct S { #[vorn(rename = \"Mail\", default)] #[vorn(json(nullable), skip)] "
               "#[vorn(try_from = \"::std::vec::Vec<u8>\")] x: u8 }")
          .tokens);
  ASSERT_TRUE(input);
  const auto& field = std::get<derive::DataStruct>(input->data).fields.fields[0];
  auto c = parse_child_attributes(field.attrs);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->rename, "Mail");
  EXPECT_TRUE(c->default_);
  EXPECT_TRUE(c->skip);
  EXPECT_FALSE(c->flatten);
  EXPECT_EQ(c->json, JsonAttribute::Nullable);
  ASSERT_TRUE(c->try_from);
  // try_from holds a parsed type, not text, so it is printed back to tokens for the comparison.
  // The leading `::` must survive the trip.
  EXPECT_EQ(printer::to_string(to_tokens::to_token_stream(*c->try_from)),
            ":: std :: vec :: Vec < u8 >");
}

TEST(ChildAttributes, JsonWithAnUnknownWordIsFatal) {
  auto input = derive::parse_derive_input(numbered("struct S { #[vorn(json(strict))] x: u8 }").tokens);
  ASSERT_TRUE(input);
  const auto& field = std::get<derive::DataStruct>(input->data).fields.fields[0];
  // The condition arrives as an exception, so an ordinary error result would reach FAIL. The text
  // is compared in full, including the left and right values in the form of a Rust assertion
  // message.
  try {
    (void)parse_child_attributes(field.attrs);
    FAIL() << "no fatal condition";
  } catch (const vorn_support::Fatal& f) {
    EXPECT_EQ(std::string(f.what()),
              "assertion `left == right` failed: Unrecognized `json` attribute. Valid values are "
              "`json` or `json(nullable)`\n  left: \"strict\"\n right: \"nullable\"");
  }
}

}  // namespace
