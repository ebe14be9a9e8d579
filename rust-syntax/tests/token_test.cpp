#include "rust-syntax/src/token.hpp"

#include <gtest/gtest.h>

#include <string>

#include "rust-syntax/src/printer.hpp"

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

// Trees deeper than any stack could recurse through (built by code, not read:
// the readers stop at max_group_depth) still print, copy and drop.
TEST(TokenModel, DeepTreesPrintAndDropWithoutRecursion) {
  constexpr std::size_t depth = 1'000'000;
  TokenStream s;
  s.push(Ident{"x", false, {}});
  for (std::size_t i = 0; i < depth; ++i) {
    TokenStream outer;
    outer.push(Group(i % 2 ? Delimiter::Bracket : Delimiter::None, std::move(s)));
    s = std::move(outer);
  }
  const std::string printed = rust_syntax::printer::to_string(s);
  EXPECT_EQ(printed.size(), depth / 2 * 4 + 1);  // "[ " ... "x" ... " ]"
  EXPECT_EQ(printed.substr(0, 4), "[ [ ");
  EXPECT_EQ(printed.substr(printed.size() - 4), " ] ]");
  TokenStream copy = s;  // shares the groups: dropping one leaves the other whole
  s = TokenStream();
  EXPECT_EQ(rust_syntax::printer::to_string(copy), printed);
}
