#pragma once
// The syntax error of the parser: a message bound to a span range. The
// compiler underlines from the start span to the end span.
#include <expected>
#include <string>

#include "rust-syntax/src/token.hpp"

namespace rust_syntax::error {

struct Error {
  std::string message;
  token::Span start;
  token::Span end;

  Error(token::Span span, std::string msg) : message(std::move(msg)), start(span), end(span) {}
  Error(token::Span start_span, token::Span end_span, std::string msg)
      : message(std::move(msg)), start(start_span), end(end_span) {}

  // The range of one tree; a group's range runs from its opening to its
  // closing delimiter.
  static Error spanned(const token::TokenTree& tree, std::string msg);
  // The range from the first tree of the stream to its last (call site for
  // an empty stream).
  static Error spanned(const token::TokenStream& tokens, std::string msg);

  // `::core::compile_error! { "message" }`: the tokens up to `!` carry the
  // start span, the brace group and the string literal the end span.
  token::TokenStream to_compile_error() const;
};

template <class T>
using Result = std::expected<T, Error>;

// The first and last spans of a tree's range (a group's delimiters).
token::Span start_span(const token::TokenTree& tree);
token::Span end_span(const token::TokenTree& tree);

}  // namespace rust_syntax::error
