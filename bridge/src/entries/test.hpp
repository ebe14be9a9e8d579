#pragma once
// The `test` attribute macro's entry.
#include <span>

#include "rust-syntax/src/token.hpp"

namespace vorn_macros {

// streams: the attribute's arguments, the function item.
rust_syntax::token::TokenStream test(std::span<const rust_syntax::token::TokenStream> streams);

}  // namespace vorn_macros
