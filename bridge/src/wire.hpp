#pragma once
// The byte format in which token streams cross between the Rust proc-macro
// crate and this library (the layout is described in ARCHITECTURE.md, "Bridge
// format"). The input comes from another program's memory, so the decoder
// trusts nothing: every read is bounds-checked, nesting is limited, and a
// malformed buffer is an error value.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rust-syntax/src/token.hpp"

namespace vorn_bridge::wire {

inline constexpr std::uint8_t tag_group = 0;
inline constexpr std::uint8_t tag_ident = 1;
inline constexpr std::uint8_t tag_punct = 2;
inline constexpr std::uint8_t tag_literal = 3;
// Output only: a run of call-site tokens as Rust source text.
inline constexpr std::uint8_t tag_text = 4;
inline constexpr std::uint8_t tag_end = 0xFF;

inline constexpr std::uint8_t status_tokens = 0;
inline constexpr std::uint8_t status_fatal = 1;

// Groups nested deeper than this are refused, so that decoding (and the
// parsers that walk the trees afterwards) cannot run out of stack; the lexer
// has the same limit.
inline constexpr std::size_t max_group_depth = rust_syntax::token::max_group_depth;

struct DecodeError {
  std::string message;  // what is wrong and at which byte offset
};

// Decodes an input buffer: the stream count, then each stream.
[[nodiscard]] std::expected<std::vector<rust_syntax::token::TokenStream>, DecodeError> decode_input(
    std::span<const std::uint8_t> bytes);

// Encodes streams in the input layout (the Rust side's job; here for tests
// and benchmarks).
std::vector<std::uint8_t> encode_input(std::span<const rust_syntax::token::TokenStream> streams);

// Output buffers: status 0 with one stream, or status 1 with a message. The
// stream's runs of call-site tokens that lex back as themselves are written
// as text.
std::vector<std::uint8_t> encode_tokens_output(const rust_syntax::token::TokenStream& stream);
// The output of an expansion that is one run of call-site tokens, given as
// the text encode_tokens_output would write for them (one TEXT record).
std::vector<std::uint8_t> encode_text_output(std::string_view text);
std::vector<std::uint8_t> encode_fatal_output(std::string_view message);

// Decodes an output buffer of status 0 back into its stream (for tests and
// fuzz targets): text runs are lexed, their tokens get the call-site span,
// and one that does not lex is an error.
[[nodiscard]] std::expected<rust_syntax::token::TokenStream, DecodeError> decode_tokens_output(
    std::span<const std::uint8_t> bytes);

// The characters the compiler accepts as one punctuation token.
bool is_punct_char(char c);

}  // namespace vorn_bridge::wire
