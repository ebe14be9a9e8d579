#pragma once
// Entries of the derive macros `Type`, `Encode`, `Decode` and `FromRow`
// (helper attribute `vorn`). One input stream: the item. Always return
// tokens: the implementations, or compile-error tokens at the error's span;
// only the fatal conditions of the attribute language are thrown.
#include <span>

#include "rust-syntax/src/token.hpp"

namespace vorn_macros {

rust_syntax::token::TokenStream derive_type(std::span<const rust_syntax::token::TokenStream> streams);
rust_syntax::token::TokenStream derive_encode(std::span<const rust_syntax::token::TokenStream> streams);
rust_syntax::token::TokenStream derive_decode(std::span<const rust_syntax::token::TokenStream> streams);
rust_syntax::token::TokenStream derive_from_row(std::span<const rust_syntax::token::TokenStream> streams);

}  // namespace vorn_macros
