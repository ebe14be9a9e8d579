/*
 * Checks how a series of failed peeks at one token becomes an error message that names the
 * alternatives tried. Each case lexes a short text and peeks at it through a Lookahead, then
 * either stops at the first match or asks for the error built from the peeks so far.
 */
#include "rust-syntax/src/lookahead.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/lexer.hpp"

using namespace rust_syntax::token;
using namespace rust_syntax::lexer;
using namespace rust_syntax::parse;
using rust_syntax::lookahead::Lookahead;

namespace {

// Peeks, in this order, for `fn`, `#`, an identifier and parentheses.
std::string choose(std::string_view src, Span* at = nullptr) {
  // Tokens carry span 20 and the stream's scope is 7, so the start of an error shows whether it
  // blames a token or the end of input.
  ParseStream input(lex(src, Span{20}).value(), Span{7});
  Lookahead look(input);
  if (look.peek_keyword("fn")) return "fn";
  if (look.peek_punct("#")) return "#";
  if (look.peek_ident()) return "ident";
  if (look.peek_group(Delimiter::Parenthesis)) return "parens";
  auto e = look.error();
  if (at) *at = e.start;
  return e.message;
}

TEST(Lookahead, MatchesOrListsEverythingItLookedFor) {
  EXPECT_EQ(choose("fn x"), "fn");
  EXPECT_EQ(choose("#[a]"), "#");
  EXPECT_EQ(choose("r#fn"), "ident");
  EXPECT_EQ(choose("(a)"), "parens");
  Span at;
  EXPECT_EQ(choose("struct", &at),
            "expected one of: `fn`, `#`, identifier, parentheses");  // a keyword is no identifier
  EXPECT_EQ(at, Span{20});
  EXPECT_EQ(choose("", &at), "unexpected end of input, expected one of: `fn`, `#`, identifier, parentheses");
  EXPECT_EQ(at, Span{7});
}

TEST(Lookahead, OneTwoOrNoAlternatives) {
  ParseStream input(lex("1", Span{20}).value());
  // Peeking consumes nothing, so each Lookahead below starts from the same `1` with an empty list
  // of alternatives.
  Lookahead none(input);
  EXPECT_EQ(none.error().message, "unexpected token");
  Lookahead one(input);
  EXPECT_FALSE(one.peek_lit_str());
  EXPECT_EQ(one.error().message, "expected string literal");
  Lookahead two(input);
  EXPECT_FALSE(two.peek_lifetime());
  EXPECT_FALSE(two.peek_punct("::"));
  EXPECT_FALSE(two.peek_punct("::"));  // asked twice, listed once
  EXPECT_EQ(two.error().message, "expected lifetime or `::`");
  Lookahead lit(input);
  EXPECT_TRUE(lit.peek_literal());
  ParseStream lifetime(lex("'a", Span{20}).value());
  EXPECT_TRUE(Lookahead(lifetime).peek_lifetime());
}

}  // namespace
