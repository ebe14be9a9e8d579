#pragma once
// Entry of the function-like macro `migrate!("dir")`.
#include <span>

#include "rust-syntax/src/token.hpp"

namespace vorn_macros {

// One input stream holding exactly one string literal (normal or raw): the
// migrations directory relative to the manifest directory. Always returns
// tokens: the migrator literal, or compile-error tokens.
rust_syntax::token::TokenStream migrate(std::span<const rust_syntax::token::TokenStream> streams);

}  // namespace vorn_macros
