/*
 * Reads whichever alternative an Error holds, testing for the syntax error first, to give its text
 * or its compile-error tokens.
 */
#include "macros-core/src/error.hpp"

#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/quote.hpp"

namespace vorn_macros_core {

// The reference points into this object and must not outlive it.
const std::string& Error::display() const {
  if (const auto* s = std::get_if<rust_syntax::error::Error>(&v_)) return s->message;
  return std::get<Message>(v_).text;
}

rust_syntax::token::TokenStream Error::to_compile_error() const {
  if (const auto* s = std::get_if<rust_syntax::error::Error>(&v_)) return s->to_compile_error();
  return std_compile_error(std::get<Message>(v_).text);
}

rust_syntax::token::TokenStream std_compile_error(const std::string& message) {
  using rust_syntax::token::Span;
  // The message enters as one literal token, so quotes or `#` inside it cannot alter the generated
  // code.
  return rust_syntax::quote::quote("::std::compile_error!(#message)",
                            {{"message", rust_syntax::token::TokenTree(rust_syntax::literal::lit_str(message, Span::call_site()))}});
}

}  // namespace vorn_macros_core
