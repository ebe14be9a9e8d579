#pragma once
// Invisible groups for targets whose input is text: the lexer never makes
// them, but macro_rules fragments arrive in them, so `$( ... )` in the text
// becomes a None-delimited group holding the parenthesised tokens (the `$`
// and the parentheses dropped). Spans: every token, and each group's three
// spans, get distinct ids from `next` on, so error spans can be checked.
#include <cstdint>

#include "rust-syntax/src/token.hpp"

namespace vorn_fuzz::support::fragments {

rust_syntax::token::TokenStream with_fragments(const rust_syntax::token::TokenStream& s,
                                               std::uint32_t& next);

}  // namespace vorn_fuzz::support::fragments
