#pragma once
// Groups the query expansion writes with the same contents every time, made
// once per process and shared by every expansion that uses them. A group's
// contents are immutable and shared on copy anyway, so a shared one is the
// same token as a freshly quoted one (same delimiter, tokens, spacing and
// call-site spans), without the two allocations and the tokens' copies a
// new group costs. Templates interpolate them where they wrote the group:
// `# #allow_non_snake_case` for `#[allow(non_snake_case)]` (the `#` is Alone
// either way), `default #unit` for `default()`.
#include <cstddef>
#include <vector>

#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/quote.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::query::groups {

namespace detail {
inline rust_syntax::token::TokenTree first_tree(rust_syntax::token::TokenStream s) { return s[0]; }
}  // namespace detail

// `()`
inline const rust_syntax::token::TokenTree& unit() {
  static const rust_syntax::token::TokenTree g = detail::first_tree(rust_syntax::quote::quote("()"));
  return g;
}

// `[allow(non_snake_case)]`
inline const rust_syntax::token::TokenTree& allow_non_snake_case() {
  static const rust_syntax::token::TokenTree g =
      detail::first_tree(rust_syntax::quote::quote("[allow(non_snake_case)]"));
  return g;
}

// `[allow(clippy::all)]`
inline const rust_syntax::token::TokenTree& allow_clippy_all() {
  static const rust_syntax::token::TokenTree g = detail::first_tree(rust_syntax::quote::quote("[allow(clippy::all)]"));
  return g;
}

// `[derive(Debug)]`
inline const rust_syntax::token::TokenTree& derive_debug() {
  static const rust_syntax::token::TokenTree g = detail::first_tree(rust_syntax::quote::quote("[derive(Debug)]"));
  return g;
}

// `(query_args)`
inline const rust_syntax::token::TokenTree& paren_query_args() {
  static const rust_syntax::token::TokenTree g = detail::first_tree(rust_syntax::quote::quote("(query_args)"));
  return g;
}

// `(move |()| query_args)`
inline const rust_syntax::token::TokenTree& map_query_args() {
  static const rust_syntax::token::TokenTree g =
      detail::first_tree(rust_syntax::quote::quote("(move |()| query_args)"));
  return g;
}

// How many of the indexed groups below are kept (columns or arguments past
// these get a new group each time).
inline constexpr std::size_t kept_indices = 64;

namespace detail {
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
