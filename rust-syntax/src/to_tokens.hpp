#pragma once
// Printing syntax back as tokens. A syntax node prints itself with
// `void to_tokens(token::TokenStream& out) const`, appending the tokens it
// came from (or the tokens it stands for, when generated), spans included.
// append() takes a node or any token value alike, so lists, optional nodes
// and the quasi-quoter need no per-type conversions.
#include <concepts>
#include <optional>
#include <vector>

#include "rust-syntax/src/token.hpp"

namespace rust_syntax::to_tokens {

template <class T>
concept ToTokens = requires(const T& node, token::TokenStream& out) { node.to_tokens(out); };

// A token value: a stream, a tree or one of a tree's four kinds.
template <class T>
concept TokenValue =
    std::same_as<T, token::TokenStream> || std::same_as<T, token::TokenTree> ||
    std::same_as<T, token::Group> || std::same_as<T, token::Ident> ||
    std::same_as<T, token::Punct> || std::same_as<T, token::Literal>;

template <class T>
concept Appendable = ToTokens<T> || TokenValue<T>;

template <Appendable T>
void append(token::TokenStream& out, const T& x) {
  if constexpr (std::same_as<T, token::TokenStream>) {
    out.extend(x);
  } else if constexpr (TokenValue<T>) {
    out.push(x);
  } else {
    x.to_tokens(out);
  }
}

// An optional node prints as nothing when empty.
template <Appendable T>
void append(token::TokenStream& out, const std::optional<T>& x) {
  if (x) append(out, *x);
}

template <Appendable T>
void append(token::TokenStream& out, const std::vector<T>& xs) {
  for (const T& x : xs) append(out, x);
}

template <class T>
  requires requires(token::TokenStream& out, const T& x) { append(out, x); }
token::TokenStream to_token_stream(const T& x) {
  token::TokenStream out;
  append(out, x);
  return out;
}

}  // namespace rust_syntax::to_tokens
