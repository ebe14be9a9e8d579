#pragma once
// The table of macro entries: the C++ side of the proc-macro crate's exported
// table. The Rust function `vorn_macros::NAME` forwards its input here under
// the name NAME, and the bridge runs the entry with that name.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rust-syntax/src/token.hpp"

namespace vorn_macros {

// One macro entry. `run` receives the input streams (one for a function-like
// or derive macro, two for an attribute macro: the arguments, then the item)
// and returns the expansion; it turns ordinary errors into compile-error
// tokens itself and throws vorn_support::Fatal only for fatal conditions.
//
// `text`, for a macro whose expansion is often nothing but call-site tokens
// that lex back as themselves: that expansion as the Rust source text the
// output writer would make of run's tokens, written without building them;
// or nothing, and then run is asked (so an input it declines is read twice:
// keep those to errors and rare forms).
struct Entry {
  std::string_view name;
  rust_syntax::token::TokenStream (*run)(std::span<const rust_syntax::token::TokenStream> streams);
  std::optional<std::string> (*text)(std::span<const rust_syntax::token::TokenStream> streams) = nullptr;
};

// Every entry, in the order of the Rust crate's table.
std::span<const Entry> entries();

// The entry named `name` within `table`, or nullptr.
const Entry* find_entry(std::span<const Entry> table, std::string_view name);

// Throws vorn_support::Fatal unless exactly `count` streams were passed; the
// Rust side always passes the right number, so a mismatch means the two
// halves of the library disagree.
void require_streams(std::span<const rust_syntax::token::TokenStream> streams, std::size_t count,
                     std::string_view macro);

}  // namespace vorn_macros
