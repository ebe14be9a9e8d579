#pragma once
// Token-stream comparisons for the targets' round-trip properties.
#include <string>

#include "rust-syntax/src/token.hpp"

namespace vorn_fuzz::support::tokens {

// Equal trees in equal order, spans ignored (delimiters, identifier names and
// rawness, punct characters and spacing, literal texts).
bool same(const rust_syntax::token::TokenStream& a, const rust_syntax::token::TokenStream& b);

// The deepest group nesting of a stream (0 for a stream without groups).
// Iterative, so that it can measure what recursion could not.
std::size_t depth(const rust_syntax::token::TokenStream& s);

}  // namespace vorn_fuzz::support::tokens
