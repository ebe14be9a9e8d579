/*
 * Exercises Punctuated, a list that stores its items together with the separators between them and
 * perhaps one after the last. Lists are built either by parse_terminated from a ParseStream or by
 * hand with push, and are then printed back through to_token_stream to show that separators,
 * trailing one included, survive unchanged. Misusing the manual calls throws Fatal, whereas bad
 * input comes back as an error value.
 */
#include "rust-syntax/src/punctuated.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"

using namespace rust_syntax::token;
using namespace rust_syntax::lexer;
using namespace rust_syntax::parse;
using namespace rust_syntax::printer;
using rust_syntax::punctuated::Punctuated;
using rust_syntax::to_tokens::to_token_stream;

namespace {

TEST(Punctuated, ParseTerminatedKeepsSeparatorsAndPrintsBackAsWritten) {
  struct Case {
    const char* src;
    const char* sep;
    std::size_t items;
    bool trailing;
    const char* printed;
  };
  const Case cases[] = {
      {"", ",", 0, false, ""},
      {"a", ",", 1, false, "a"},
      {"a,", ",", 1, true, "a ,"},
      {"a, b, c", ",", 3, false, "a , b , c"},
      {"a, b,", ",", 2, true, "a , b ,"},
      {"a :: b :: c", "::", 3, false, "a :: b :: c"},
      {"x + y +", "+", 2, true, "x + y +"},
  };
  for (const Case& c : cases) {
    ParseStream input(lex(c.src, Span{5}).value());
    // The separator may span several puncts, as `::` does, and still counts once: `a :: b :: c`
    // gives 3 items. A separator at the end sets trailing_punct and adds no item.
    auto list = parse_terminated(input, parse_ident, c.sep);
    ASSERT_TRUE(list) << c.src;
    EXPECT_EQ(list->size(), c.items) << c.src;
    EXPECT_EQ(list->trailing_punct(), c.trailing) << c.src;
    EXPECT_EQ(to_string(to_token_stream(*list)), c.printed) << c.src;
  }
}

TEST(Punctuated, SeparatorsKeepTheirSpansAndIterationSeesItems) {
  TokenStream tokens;
  tokens.push(Ident{"a", false, Span{10}});
  tokens.push(Punct{',', Spacing::Alone, Span{11}});
  tokens.push(Ident{"b", false, Span{12}});
  tokens.push(Punct{',', Spacing::Alone, Span{13}});
  ParseStream input(tokens);
  auto list = parse_terminated(input, parse_ident);
  ASSERT_TRUE(list);
  ASSERT_NE(list->punct_after(0), nullptr);
  // A separator is itself a sequence of tokens, hence the [0] for its first punct.
  EXPECT_EQ((*list->punct_after(0))[0].span, Span{11});
  EXPECT_EQ((*list->punct_after(1))[0].span, Span{13});
  // Items are numbered 0 and 1, so the comma after `b` is punct_after(1) and index 2 has nothing
  // to point to.
  EXPECT_EQ(list->punct_after(2), nullptr);
  std::string names;
  for (const Ident& i : *list) names += i.name;
  EXPECT_EQ(names, "ab");
  TokenStream printed = to_token_stream(*list);
  ASSERT_EQ(printed.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(printed[i].span(), tokens[i].span());
}

TEST(Punctuated, ErrorsOfTheItemAndOfTheSeparator) {
  ParseStream missing_sep(lex("a b", Span{5}).value());
  auto r = parse_terminated(missing_sep, parse_ident);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "expected `,`");
  // One trailing comma is allowed, but after it comes either the end or another item: the second
  // comma is read as an item and fails there.
  ParseStream double_sep(lex("a,,", Span{5}).value());
  auto d = parse_terminated(double_sep, parse_ident);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "expected identifier");
}

TEST(Punctuated, GeneratedListsAndMisuse) {
  Punctuated<Ident> list;
  list.push(Ident{"a", false, Span{3}});
  list.push(Ident{"b", false, Span{4}});
  // The separator given to push goes in front of the new item, which is why `::` lands between `b`
  // and `c`; without the argument it is a comma.
  list.push(Ident{"c", false, Span{4}}, "::");
  EXPECT_EQ(to_string(to_token_stream(list)), "a , b :: c");
  EXPECT_FALSE(list.trailing_punct());
  // Values and separators must alternate. The list ends in the value `c`, so another bare value is
  // refused; in the empty list below there is no value for a separator to follow.
  EXPECT_THROW(list.push_value(Ident{"d", false, {}}), vorn_support::Fatal);
  Punctuated<Ident> empty;
  EXPECT_THROW(empty.push_punct(rust_syntax::punctuated::separator(",")), vorn_support::Fatal);
}

}  // namespace
