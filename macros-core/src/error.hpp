#pragma once
// The error value of every macro expansion: either a syntax error (a message
// bound to a source span range, as the Rust-syntax parser reports it) or a
// message-only error known by its display text. At the entry, either becomes
// compile-error tokens; nothing else is reported.
#include <expected>
#include <string>
#include <variant>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core {

class Error {
 public:
  // A syntax error. Implicit, so that TRY on a parser result converts it.
  Error(rust_syntax::error::Error syntax) : v_(std::move(syntax)) {}

  // A message-only error with this display text.
  static Error message(std::string text) { return Error(Message{std::move(text)}); }

  bool is_syntax() const { return std::holds_alternative<rust_syntax::error::Error>(v_); }
  // The syntax error, or null for a message-only error.
  const rust_syntax::error::Error* syntax() const { return std::get_if<rust_syntax::error::Error>(&v_); }

  // The message of either kind.
  const std::string& display() const;

  // A syntax error becomes `::core::compile_error! { "message" }` at its span
  // range; a message-only error becomes exactly
  // `::std::compile_error!("message")` with the call-site span.
  rust_syntax::token::TokenStream to_compile_error() const;

 private:
  struct Message {
    std::string text;
  };
  explicit Error(Message m) : v_(std::move(m)) {}

  std::variant<rust_syntax::error::Error, Message> v_;
};

template <class T>
using Result = std::expected<T, Error>;

// `::std::compile_error!("message")`, every token at the call site.
rust_syntax::token::TokenStream std_compile_error(const std::string& message);

}  // namespace vorn_macros_core
