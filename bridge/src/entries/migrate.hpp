#pragma once
// Entry of the function-like macro `migrate!("dir")`.
#include <optional>
#include <span>
#include <string>

#include "rust-syntax/src/token.hpp"

namespace vorn_macros {

// One input stream holding exactly one string literal (normal or raw): the
// migrations directory relative to the manifest directory. Always returns
// tokens: the migrator literal, or compile-error tokens.
rust_syntax::token::TokenStream migrate(std::span<const rust_syntax::token::TokenStream> streams);

// The migrator as text (the table's `text`): nothing for anything but a
// migrator that text can hold, which `migrate` then expands or reports.
std::optional<std::string> migrate_text(std::span<const rust_syntax::token::TokenStream> streams);

}  // namespace vorn_macros
