#include "rust-syntax/src/token.hpp"

#include <gtest/gtest.h>

using namespace rust_syntax::token;

TEST(TokenModel, GroupsShareContentsAndSetSpanTouchesOnlyTheTree) {
  TokenStream inner;
  inner.push(Ident{"x", false, Span{5}});
  TokenTree group = Group(Delimiter::Parenthesis, inner, Span{3});
  TokenTree copy = group;
  copy.set_span(Span{7});
  EXPECT_EQ(group.span(), Span{3});
  EXPECT_EQ(copy.span(), Span{7});
  EXPECT_EQ(copy.group()->span_close, Span{7});
  EXPECT_EQ(copy.group()->stream, group.group()->stream);
  EXPECT_EQ(copy.group()->contents()[0].span(), Span{5});
}
