/*
 * Tests quote and quote_spanned, which expand a template of Rust tokens: `#name` inserts a bound
 * value and `#(...)*` repeats its body over bound lists, with an optional separator before the
 * `*`. Bindings may be tokens, token streams, optionals, lists or nodes with a to_tokens method.
 * Fixed tokens take the span of the call while inserted ones keep their own, so the tests compare
 * both printed text and spans. Mistakes in a template or its bindings throw Fatal.
 */
#include "rust-syntax/src/quote.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"

using namespace rust_syntax::token;
using namespace rust_syntax::error;
using namespace rust_syntax::lexer;
using namespace rust_syntax::literal;
using namespace rust_syntax::parse;
using namespace rust_syntax::printer;
using namespace rust_syntax::quote;

namespace {

TokenStream ts(std::initializer_list<TokenTree> trees) { return TokenStream(std::vector<TokenTree>(trees)); }

// The default span 20 differs from the spans given to quote_spanned here, so a token that wrongly
// took the quote's span would show.
Ident id(const char* name, Span s = Span{20}) { return Ident{name, false, s}; }

TEST(Quote, MigratorLiteral) {
  std::vector<TokenStream> migrations = {ts({id("m1")}), ts({id("m2")})};
  TokenStream out = quote(
      "::vorn::migrate::Migrator { migrations: ::std::borrow::Cow::Borrowed(&[#(#migrations),*]), "
      "..::vorn::migrate::Migrator::DEFAULT }",
      {{"migrations", migrations}});
  // The printer puts no space after a Joint punct, so `..::` stays glued just as the template
  // writes it.
  EXPECT_EQ(to_string(out),
            ":: vorn :: migrate :: Migrator { migrations : :: std :: borrow :: Cow :: Borrowed ( "
            "& [ m1 , m2 ] ) , ..:: vorn :: migrate :: Migrator :: DEFAULT }");
}

TEST(Quote, EmptyRepetitionAndSeparators) {
  // With an empty list neither the body nor the separator is emitted, leaving an empty group that
  // prints as `[]` without inner spaces.
  EXPECT_EQ(to_string(quote("f(&[#(#xs),*])", {{"xs", std::vector<TokenStream>{}}})),
            "f ( & [] )");
  std::vector<Ident> names = {id("a"), id("b"), id("c")};
  std::vector<Literal> values = {lit_str("x"), lit_str("y"), lit_str("z")};
  Ident ty = id("T");
  // Lists in one repetition advance in step, so `a` pairs with "x" and `b` with "y", while the
  // single node `ty` is repeated in every round. The `;` is inside the body and therefore also
  // follows the last round, unlike the `+` separator below.
  EXPECT_EQ(to_string(quote("#(let #names: #ty = #values;)*",
                            {{"names", names}, {"values", values}, {"ty", ty}})),
            "let a : T = \"x\" ; let b : T = \"y\" ; let c : T = \"z\" ;");
  EXPECT_EQ(to_string(quote("#(#names)+*", {{"names", names}})), "a + b + c");
  EXPECT_EQ(to_string(quote("[#(#names)*]", {{"names", names}})), "[ a b c ]");
}

// Each expansion reserves what the last one of its template came to: longer
// and shorter ones after it are whole all the same.
TEST(Quote, ExpansionsOfOneTemplateGrowingAndShrinking) {
  // The sizes go down to nothing, then up past the first and down again, so that a size remembered
  // from the previous round is at times too large and at times too small.
  for (std::size_t n : {3, 1, 0, 6, 2}) {
    std::vector<Ident> names;
    std::string want_inner, want_outer;
    for (std::size_t i = 0; i < n; ++i) {
      names.push_back(id(("n" + std::to_string(i)).c_str()));
      want_inner += (i > 0 ? " , n" : "n") + std::to_string(i);
      want_outer += "n" + std::to_string(i) + " ; ";
    }
    // For n = 1 this is `f ( n0 ) n0 ; g`. Zero needs its own text because an empty group prints
    // as `()` and not as `(  )`.
    const std::string want = n == 0 ? "f () g" : "f ( " + want_inner + " ) " + want_outer + "g";
    EXPECT_EQ(to_string(quote("f(#(#names),*) #(#names;)* g", {{"names", names}})), want) << n;
  }
}

TEST(Quote, FixedTokensTakeTheQuoteSpanInterpolatedKeepTheirs) {
  TokenStream arg = ts({Punct{'=', Spacing::Alone, Span{31}}, id("v", Span{32})});
  TokenStream out = quote_spanned(Span{9}, "x #arg (#arg)", {{"arg", arg}});
  // `#arg` stands for two tokens, so the four are `x`, `=`, `v` and the group.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].span(), Span{9});
  EXPECT_EQ(out[1].span(), Span{31});
  EXPECT_EQ(out[2].span(), Span{32});
  const Group* g = out[3].group();
  ASSERT_NE(g, nullptr);
  // The parentheses belong to the template and take its span, even though what is inserted between
  // them keeps 31 and 32.
  EXPECT_EQ(g->span, Span{9});
  EXPECT_EQ(g->span_open, Span{9});
  EXPECT_EQ(g->span_close, Span{9});
  EXPECT_EQ(g->contents()[0].span(), Span{31});
  EXPECT_EQ(quote("a")[0].span(), Span::call_site());
}

// A group with nothing interpolated inside is built once per template for
// the expansions at the call site; at another span all of it takes that
// span, before and after.
TEST(Quote, FixedGroupsAtTheCallSiteAndAtAGivenSpan) {
  static constexpr Template tmpl = "f(a, [b]) #x";
  const TokenStream first = quote(tmpl, {{"x", id("y")}});
  const TokenStream spanned = quote_spanned(Span{9}, tmpl, {{"x", id("y")}});
  // Expanding at the call site again after the spanned call shows that re-spanning left the group
  // kept for the template untouched; if it had been changed in place, span 9 would appear here.
  const TokenStream again = quote(tmpl, {{"x", id("y")}});
  EXPECT_EQ(to_string(first), "f ( a , [ b ] ) y");
  EXPECT_EQ(to_string(spanned), to_string(first));
  EXPECT_EQ(to_string(again), to_string(first));
  for (const TokenStream* out : {&first, &spanned, &again}) {
    const Span want = out == &spanned ? Span{9} : Span::call_site();
    ASSERT_EQ(out->size(), 3u);
    const Group* g = (*out)[1].group();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->span, want);
    EXPECT_EQ(g->span_open, want);
    EXPECT_EQ(g->span_close, want);
    // The contents are `a`, `,` and the bracket group, so the nested group is at index 2. It is
    // checked too because the span has to reach every level.
    ASSERT_EQ(g->contents().size(), 3u);
    EXPECT_EQ(g->contents()[0].span(), want);
    const Group* inner = g->contents()[2].group();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->span, want);
    EXPECT_EQ(inner->contents()[0].span(), want);
    EXPECT_EQ((*out)[2].span(), Span{20});
  }
}

TEST(Quote, PunctBeforeAnInterpolationIsAlone) {
  // `=#x` would otherwise glue to an interpolated `=` as `==`.
  TokenStream out = quote("a =#x #(#xs),*", {{"x", Punct{'=', Spacing::Alone, {}}},
                                            {"xs", std::vector<TokenTree>{id("p"), id("q")}}});
  // Token 0 is `a`, so this is the `=` written in the template. Both `=` tokens must stay
  // separate, since `==` would be a different operator.
  EXPECT_EQ(out[1].punct()->spacing, Spacing::Alone);
  EXPECT_EQ(to_string(out), "a = = p , q");
  // A `#` followed by neither a name nor `(` is an ordinary punct, so attributes can be written in
  // a template as they are.
  EXPECT_EQ(to_string(quote("::a::b 'l #[attr]")), ":: a :: b 'l # [ attr ]");
}

// A node as parsers make them: it prints itself.
struct Field {
  Ident name;
  TokenStream ty;
  // Appends `name : ty`. The colon borrows the name's span, and being Alone it cannot glue to a
  // type that starts with `::`.
  void to_tokens(TokenStream& out) const {
    out.push(name);
    out.push(Punct{':', Spacing::Alone, name.span});
    out.extend(ty);
  }
};

TEST(Quote, NodesOptionalNodesAndListsOfNodes) {
  const Field a{id("a", Span{21}), ts({id("u8")})};
  const Field b{id("b"), ts({id("String")})};
  EXPECT_EQ(to_string(quote("struct S { #field }", {{"field", a}})), "struct S { a : u8 }");
  // The node emits its own tokens, so the first one carries the span of its name and not that of
  // the quote.
  EXPECT_EQ(quote("#field", {{"field", a}})[0].span(), Span{21});
  std::optional<Field> none;
  std::optional<Field> some = b;
  // An empty optional is a valid binding that contributes no tokens, unlike a name that was never
  // bound, which is fatal.
  EXPECT_EQ(to_string(quote("f(#x)", {{"x", none}})), "f ()");
  EXPECT_EQ(to_string(quote("f(#x)", {{"x", some}})), "f ( b : String )");
  std::optional<Ident> no_ident;
  EXPECT_EQ(to_string(quote("pub #name fn", {{"name", no_ident}})), "pub fn");
  std::vector<Field> fields = {a, b};
  EXPECT_EQ(to_string(quote("{ #(#fields),* }", {{"fields", fields}})), "{ a : u8 , b : String }");
  // A binding refers to its value: a single node used in a repetition and
  // again after it prints each time, a temporary lives through the call.
  EXPECT_EQ(to_string(quote("#(#fields => #x);* #x",
                            {{"fields", fields}, {"x", Field{id("c"), ts({id("i8")})}}})),
            "a : u8 => c : i8 ; b : String => c : i8 c : i8");
  // A punctuated list is one node: its own separators, as written.
  ParseStream input(lex("x, y,").value());
  auto list = parse_terminated(input, parse_ident);
  ASSERT_TRUE(list);
  EXPECT_EQ(to_string(quote("[#list]", {{"list", *list}})), "[ x , y , ]");
  // Passing items() hands over the bare items as a list, so the commas of the source are gone and
  // the repetition's `|` separates them instead.
  EXPECT_EQ(to_string(quote("#(#names)|*", {{"names", list->items()}})), "x | y");
}

// Templates are literals: a computed text does not compile.
static_assert(std::is_constructible_v<Template, const char (&)[4]>);
static_assert(!std::is_constructible_v<Template, const char*>);
static_assert(!std::is_constructible_v<Template, std::string>);
static_assert(!std::is_constructible_v<Template, std::string_view>);
// Differs from the accepted type only in constness, so a buffer that is filled at run time cannot
// serve as a template.
static_assert(!std::is_constructible_v<Template, char (&)[4]>);

inline constexpr Template NAMED = R"(
    fn #name() {
        let x = 1;
    }
)";

TEST(Quote, NamedRawStringTemplates) {
  EXPECT_EQ(to_string(quote(NAMED, {{"name", id("go")}})), "fn go () { let x = 1 ; }");
  // The line break after the opening of the raw string is part of the text; it is whitespace to
  // the lexer and so leaves no trace in the expansion.
  EXPECT_EQ(NAMED.text().front(), '\n');
}

TEST(Quote, ProgrammingErrorsAreFatal) {
  // The streams are empty on purpose: the checks below depend on how many elements a list has, not
  // on what they contain.
  std::vector<TokenStream> two = {TokenStream{}, TokenStream{}};
  std::vector<TokenStream> three = {TokenStream{}, TokenStream{}, TokenStream{}};
  EXPECT_THROW(quote("#missing"), vorn_support::Fatal);
  EXPECT_THROW(quote("#(#a #b)*", {{"a", two}, {"b", three}}), vorn_support::Fatal);
  // A list can only be used inside a repetition, and in the next line a repetition needs at least
  // one list, since a single node does not say how many rounds to make.
  EXPECT_THROW(quote("#a", {{"a", two}}), vorn_support::Fatal);
  EXPECT_THROW(quote("#(#a)*", {{"a", id("x")}}), vorn_support::Fatal);
  EXPECT_THROW(quote("#(#a)", {{"a", two}}), vorn_support::Fatal);
  // One level of list cannot drive two levels of repetition.
  EXPECT_THROW(quote("#(#(#a)*)*", {{"a", two}}), vorn_support::Fatal);
  EXPECT_THROW(quote("(unbalanced"), vorn_support::Fatal);
  try {
    quote("#(#a #b)*", {{"a", two}, {"b", three}});
  } catch (const vorn_support::Fatal& e) {
    EXPECT_STREQ(e.what(),
                 "quote: lists of different lengths in one repetition (`#a` has 2, `#b` has 3) in "
                 "template `#(#a #b)*`");
  }
}

TEST(Quote, ConcurrentCallsShareTheTemplateCache) {
  std::vector<std::thread> threads;
  // Sized before any thread starts and not resized afterwards, so each thread can write its own
  // element without a lock.
  std::vector<std::string> results(8);
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      // Repeating the call makes threads meet both while the template is first being prepared and
      // later, when it is already there.
      for (int i = 0; i < 200; ++i)
        results[t] = to_string(quote("fn #name() {}", {{"name", id("go")}}));
    });
  // Joining comes before reading: it guarantees that the results are completely written and
  // visible to this thread.
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, "fn go () {}");
}

}  // namespace
