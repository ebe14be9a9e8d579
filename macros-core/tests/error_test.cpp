/*
 * Checks how the macro error type turns its two forms, a plain message and a wrapped syntax error,
 * into display text and into `compile_error!` tokens. A plain message gets call-site spans, while
 * a syntax error keeps the spans it was built with. The last test sends a syntax error through
 * `TRY` and finds it converted in the caller's `Result`.
 */
#include "macros-core/src/error.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/printer.hpp"
#include "support/try.hpp"

namespace {
using vorn_macros_core::Error;
using vorn_macros_core::Result;

TEST(MacroError, MessageOnlyBecomesStdCompileErrorAtCallSite) {
  const Error e = Error::message("bad \"dir\"\n");
  EXPECT_FALSE(e.is_syntax());
  EXPECT_EQ(e.display(), "bad \"dir\"\n");
  const rust_syntax::token::TokenStream tokens = e.to_compile_error();
  EXPECT_EQ(rust_syntax::printer::to_string(tokens), R"(:: std :: compile_error ! ( "bad \"dir\"\n" ))");
  // Each `::` counts as two punctuation tokens, so 2 + `std` + 2 + `compile_error` + `!` + the
  // group makes 8 and puts the group at index 7.
  ASSERT_EQ(tokens.size(), 8u);
  for (const auto& tree : tokens) EXPECT_EQ(tree.span(), rust_syntax::token::Span::call_site());
  const auto* group = tokens[7].group();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->delimiter, rust_syntax::token::Delimiter::Parenthesis);
  ASSERT_EQ(group->contents().size(), 1u);
  EXPECT_EQ(group->contents()[0].span(), rust_syntax::token::Span::call_site());
}

TEST(MacroError, SyntaxErrorKeepsItsSpans) {
  const rust_syntax::error::Error syntax(rust_syntax::token::Span{4}, rust_syntax::token::Span{6}, "expected string literal");
  const Error e = syntax;
  ASSERT_TRUE(e.is_syntax());
  EXPECT_EQ(e.display(), "expected string literal");
  EXPECT_EQ(rust_syntax::printer::to_string(e.to_compile_error()),
            rust_syntax::printer::to_string(syntax.to_compile_error()));
  EXPECT_EQ(e.to_compile_error()[0].span(), rust_syntax::token::Span{4});
}

std::expected<int, rust_syntax::error::Error> parse_fails() {
  return std::unexpected(rust_syntax::error::Error(rust_syntax::token::Span{3}, "nope"));
}

Result<int> uses_try() {
  // On an error `TRY` returns from this function, so the addition runs only with a value.
  const int v = TRY(parse_fails());
  return v + 1;
}

TEST(MacroError, TryConvertsSyntaxErrors) {
  const auto r = uses_try();
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is_syntax());
  EXPECT_EQ(r.error().syntax()->start, rust_syntax::token::Span{3});
  EXPECT_EQ(r.error().display(), "nope");
}

}  // namespace
