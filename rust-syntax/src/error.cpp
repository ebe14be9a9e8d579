/*
 * Binds messages to span ranges taken from tokens and turns an error into tokens that invoke
 * compile_error. start_span and end_span give the outer edges of a tree, and both spanned
 * overloads build their range from them.
 */
#include "rust-syntax/src/error.hpp"

#include "rust-syntax/src/literal.hpp"

namespace rust_syntax::error {
using namespace rust_syntax::token;
using literal::lit_str;

Span start_span(const TokenTree& tree) {
  if (const Group* g = tree.group()) return g->span_open;
  return tree.span();
}

Span end_span(const TokenTree& tree) {
  if (const Group* g = tree.group()) return g->span_close;
  return tree.span();
}

Error Error::spanned(const TokenTree& tree, std::string msg) {
  return Error(start_span(tree), end_span(tree), std::move(msg));
}

Error Error::spanned(const TokenStream& tokens, std::string msg) {
  // An empty stream has no first or last tree to index.
  if (tokens.empty()) return Error(Span::call_site(), std::move(msg));
  return Error(start_span(tokens[0]), end_span(tokens[tokens.size() - 1]), std::move(msg));
}

TokenStream Error::to_compile_error() const {
  std::vector<TokenTree> trees;
  // Seven punctuation and identifier trees plus one brace group make eight.
  trees.reserve(8);
  // Joint spacing ties this colon to the next one, so the pair reads as `::`.
  trees.emplace_back(Punct{':', Spacing::Joint, start});
  trees.emplace_back(Punct{':', Spacing::Alone, start});
  trees.emplace_back(Ident{"core", false, start});
  trees.emplace_back(Punct{':', Spacing::Joint, start});
  trees.emplace_back(Punct{':', Spacing::Alone, start});
  trees.emplace_back(Ident{"compile_error", false, start});
  trees.emplace_back(Punct{'!', Spacing::Alone, start});
  TokenStream body;
  body.push(lit_str(message, end));
  // Braces let the macro call stand as an item without a trailing semicolon.
  trees.emplace_back(Group(Delimiter::Brace, std::move(body), end));
  return TokenStream(std::move(trees));
}

}  // namespace rust_syntax::error
