#pragma once
// Literal values: building literal tokens from values, and reading the value
// of a literal token. A Literal holds its source text; these functions are
// the only place that knows that text's grammar beyond the lexer.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::literal {

enum class LiteralKind { Str, ByteStr, CStr, Char, Byte, Int, Float };

// The kind of a literal by its text (a string literal, raw or not, is Str).
LiteralKind literal_kind(const token::Literal& lit);

// The quoted Rust form of a text: `"` + escaped value + `"`. Escapes \" \\ \n
// \r \t \0, other control characters (C0, DEL, C1) and the bidirectional
// text-flow controls (U+202A-U+202E, U+2066-U+2069) as \u{..} in lower-case
// hex; everything else, non-ASCII included, is kept. Invalid UTF-8 in the
// value becomes U+FFFD, one per maximal ill-formed subpart (as lossy
// decoding does; a Rust string can hold nothing else).
std::string quote_str(std::string_view value);

token::Literal lit_str(std::string_view value, token::Span span = token::Span::call_site());
// "-3i64", "7i64"; an empty suffix gives the bare number.
token::Literal lit_int(std::int64_t value, std::string_view suffix, token::Span span = token::Span::call_site());
// "255u8".
token::Literal lit_uint(std::uint64_t value, std::string_view suffix, token::Span span = token::Span::call_site());

// The value of a string literal (normal or raw): every escape decoded, line
// continuations (backslash, newline, following whitespace) removed. Errors at
// the literal's span: "expected string literal" for any other literal, a
// suffix, an invalid escape, a bare carriage return.
[[nodiscard]] std::expected<std::string, error::Error> string_value(const token::Literal& lit);

// An integer literal split into its value and suffix. `negative` is set for
// a leading `-` (texts made by lit_int). Errors: "expected integer literal",
// digits invalid for the base, a value beyond 128 bits.
struct IntValue {
  unsigned __int128 magnitude = 0;
  bool negative = false;
  std::string suffix;

  // The value in base 10, with a leading '-' when negative ("0" for zero).
  std::string base10_digits() const;
};
[[nodiscard]] std::expected<IntValue, error::Error> int_value(const token::Literal& lit);

// `true` or `false` written as an identifier (not raw); else "expected
// boolean literal" at the identifier.
[[nodiscard]] std::expected<bool, error::Error> bool_value(const token::Ident& ident);

}  // namespace rust_syntax::literal
