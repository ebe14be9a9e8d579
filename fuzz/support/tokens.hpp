#pragma once
// Token-stream comparisons for the targets' round-trip properties.
#include <cstdint>
#include <string>

#include "rust-syntax/src/token.hpp"

namespace vorn_fuzz::support::tokens {

// Equal trees in equal order, spans ignored (delimiters, identifier names and
// rawness, punct characters and spacing, literal texts).
bool same(const rust_syntax::token::TokenStream& a, const rust_syntax::token::TokenStream& b);

// The deepest group nesting of a stream (0 for a stream without groups).
// Iterative, so that it can measure what recursion could not.
std::size_t depth(const rust_syntax::token::TokenStream& s);

// A copy of `s` where every token (and each group's open and close delimiter)
// gets its own span id from `next` on, so that error spans can be checked.
rust_syntax::token::TokenStream numbered(const rust_syntax::token::TokenStream& s, std::uint32_t& next);

}  // namespace vorn_fuzz::support::tokens
