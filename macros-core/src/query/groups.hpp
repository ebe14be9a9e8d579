#pragma once
// Groups the query expansion writes with the same contents in every
// expansion although a template interpolates into them (quote shares on its
// own the groups a template writes out in full): the index of a column read,
// `(0usize)`, `(1usize)`, ... (and in args.cpp the `(argI)` of each argument).
// Made once per process and shared by every
// expansion that uses them. A group's contents are immutable and shared on
// copy anyway, so a shared one is the same token as a freshly quoted one
// (same delimiter, tokens, spacing and call-site spans), without the two
// allocations and the tokens' copies a new group costs.
#include <cstddef>
#include <vector>

#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/quote.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::query::groups {

// How many of the indexed groups below are kept (columns or arguments past
// these get a new group each time).
inline constexpr std::size_t kept_indices = 64;

namespace detail {
inline rust_syntax::token::TokenTree first_tree(rust_syntax::token::TokenStream s) { return s[0]; }

template <class Make>
std::vector<rust_syntax::token::TokenTree> indexed(Make make) {
  std::vector<rust_syntax::token::TokenTree> out;
  out.reserve(kept_indices);
  for (std::size_t i = 0; i < kept_indices; ++i) out.push_back(make(i));
  return out;
}
}  // namespace detail

// `(Iusize)`, as `(#i)` quotes lit_uint(I, "usize").
inline rust_syntax::token::TokenTree usize_index(std::size_t i) {
  const auto make = [](std::size_t n) {
    return detail::first_tree(rust_syntax::quote::quote("(#i)", {{"i", rust_syntax::literal::lit_uint(n, "usize")}}));
  };
  static const std::vector<rust_syntax::token::TokenTree> kept = detail::indexed(make);
  return i < kept.size() ? kept[i] : make(i);
}

}  // namespace vorn_macros_core::query::groups

namespace vorn_macros_core::query {

// A list element for a quote binding that appends a value kept elsewhere (a
// column's name or type), so the list is built without copying the values
// into it first; the expansion copies them once, where they are used.
template <class T>
struct Ref {
  const T* value;
  void to_tokens(rust_syntax::token::TokenStream& out) const { rust_syntax::to_tokens::append(out, *value); }
};

}  // namespace vorn_macros_core::query
