#pragma once
// Token-stream comparisons for the targets' round-trip properties.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rust-syntax/src/token.hpp"

namespace vorn_fuzz::support::tokens {

// Equal trees in equal order, spans ignored (delimiters, identifier names and
// rawness, punct characters and spacing, literal texts).
bool same(const rust_syntax::token::TokenStream& a, const rust_syntax::token::TokenStream& b);

// The deepest group nesting of a stream (0 for a stream without groups).
// Iterative, so that it can measure what recursion could not.
std::size_t depth(const rust_syntax::token::TokenStream& s);

// Calls visit(token) on every token that is not a group, at every depth, until
// it returns false; whether it never did. Iterative, like depth().
template <class Visit>
bool for_each_leaf(std::span<const rust_syntax::token::TokenStream> streams, Visit visit) {
  std::vector<const rust_syntax::token::TokenStream*> todo;
  for (const auto& s : streams) todo.push_back(&s);
  while (!todo.empty()) {
    const rust_syntax::token::TokenStream* s = todo.back();
    todo.pop_back();
    for (const auto& t : *s) {
      if (const auto* g = t.group()) {
        todo.push_back(&g->contents());
      } else if (!visit(t)) {
        return false;
      }
    }
  }
  return true;
}

// A copy of `s` where every token (and each group's open and close delimiter)
// gets its own span id from `next` on, so that error spans can be checked.
rust_syntax::token::TokenStream numbered(const rust_syntax::token::TokenStream& s, std::uint32_t& next);

}  // namespace vorn_fuzz::support::tokens
