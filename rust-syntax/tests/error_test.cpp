/*
 * Checks how an Error becomes compile_error! tokens and how it takes its start and end spans from
 * tokens. The spans are small distinct numbers, so a mix-up of two shows in the comparison.
 */
#include "rust-syntax/src/error.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/printer.hpp"

using namespace rust_syntax::token;
using namespace rust_syntax::error;
using namespace rust_syntax::printer;

namespace {

TEST(Error, CompileErrorTokensAndSpans) {
  Error e(Span{3}, Span{4}, "bad \"thing\"");
  TokenStream out = e.to_compile_error();
  EXPECT_EQ(to_string(out), ":: core :: compile_error ! { \"bad \\\"thing\\\"\" }");
  ASSERT_EQ(out.size(), 8u);
  // The path and the `!` carry the start span; the brace group and its string carry the end span.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i].span(), Span{3}) << i;
  const Group* g = out[7].group();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->delimiter, Delimiter::Brace);
  EXPECT_EQ(g->span, Span{4});
  EXPECT_EQ(g->contents()[0].span(), Span{4});
  // The two colons of `::` must be joined, or they would read as separate colons.
  EXPECT_EQ(out[0].punct()->spacing, Spacing::Joint);
  EXPECT_EQ(out[1].punct()->spacing, Spacing::Alone);
  EXPECT_EQ(out[6].punct()->spacing, Spacing::Alone);
}

TEST(Error, SpannedCoversTheTokens) {
  Group g(Delimiter::Parenthesis, TokenStream{});
  // The whole group and its two delimiters get different spans, to prove that the delimiters'
  // spans are the ones used.
  g.span = Span{10};
  g.span_open = Span{11};
  g.span_close = Span{12};
  TokenStream s;
  s.push(Ident{"a", false, Span{5}});
  s.push(g);
  Error over_stream = Error::spanned(s, "m");
  EXPECT_EQ(over_stream.start, Span{5});
  EXPECT_EQ(over_stream.end, Span{12});
  EXPECT_EQ(over_stream.message, "m");
  Error over_group = Error::spanned(TokenTree(g), "m");
  EXPECT_EQ(over_group.start, Span{11});
  EXPECT_EQ(over_group.end, Span{12});
  Error single(Span{7}, "x");
  EXPECT_EQ(single.start, Span{7});
  EXPECT_EQ(single.end, Span{7});
  // An empty stream has no token to point at, so the span falls back to the call site.
  EXPECT_EQ(Error::spanned(TokenStream{}, "x").start, Span::call_site());
}

}  // namespace
