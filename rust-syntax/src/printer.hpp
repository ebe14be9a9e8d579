#pragma once
// The printer: a token stream as text, with one fixed spacing rule so that
// expansions can be compared as text.
//
// - Tokens are separated by one space, except that nothing follows a Joint
//   punct: `a :: b`, `'a`, `x => y`, `..=`.
// - A delimited group prints as its opening delimiter, a space, its
//   contents, a space, its closing delimiter: `( a , b )`, `{ x }`; an empty
//   group prints as `()`, `{}`, `[]`.
// - A None-delimited group prints its contents only.
// - Identifiers print with `r#` when raw, literals as their text.
#include <string>

#include "rust-syntax/src/token.hpp"

namespace rust_syntax::printer {

std::string to_string(const token::TokenStream& tokens);
std::string to_string(const token::TokenTree& tree);

}  // namespace rust_syntax::printer
