#pragma once
// The lexer: Rust source text to a token stream, by Rust's lexical rules, as
// the compiler's own tokenizer would give it to a procedural macro.
//
// - Identifiers follow XID_Start/XID_Continue (see unicode.hpp for the
//   approximation), `r#name` gives a raw identifier.
// - A lifetime `'a` is a Joint `'` punct followed by the identifier.
// - A punct is Joint exactly when the next character is another punct
//   character (a comment, a lifetime or char literal, whitespace, a delimiter
//   or the end make it Alone).
// - Literals keep their source text (suffix included); the lexer finds their
//   end but does not check escapes (string_value does).
// - Comments are skipped; doc comments (`///`, `//!`, `/** */`, `/*! */`)
//   become `#[doc = "..."]` / `#![doc = "..."]` as the compiler makes them.
// - Every token, and all three spans of every group, carry `span`; errors
//   are reported at it.
// - Groups may nest token::max_group_depth (512) deep, as in the bridge's
//   input; deeper text is "this text nests groups too deeply".
#include <expected>
#include <string_view>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::lexer {

[[nodiscard]] std::expected<token::TokenStream, error::Error> lex(std::string_view source, token::Span span = token::Span::call_site());

// The ASCII characters that form Punct tokens.
bool is_punct_char(char c);

}  // namespace rust_syntax::lexer
