/*
 * Expands the four derive macros through one shared helper. Each entry supplies its table name and
 * an expansion function, and `run` checks the stream count, parses the item, then expands it. No
 * state is kept between calls.
 */
#include "bridge/src/entries/derive.hpp"

#include "bridge/src/entries/table.hpp"
#include "macros-core/src/derives/decode.hpp"
#include "macros-core/src/derives/encode.hpp"
#include "macros-core/src/derives/mod.hpp"
#include "macros-core/src/derives/row.hpp"
#include "rust-syntax/src/derive.hpp"

namespace vorn_macros {
namespace {

using rust_syntax::token::TokenStream;
using Expansion = rust_syntax::error::Result<TokenStream> (*)(const rust_syntax::derive::DeriveInput&);

// A failed parse returns before `expand` is called, so an expansion function gets an item that
// parsed. A wrong stream count is thrown by `require_streams` rather than returned as tokens.
TokenStream run(std::span<const TokenStream> streams, std::string_view name, Expansion expand) {
  require_streams(streams, 1, name);
  auto input = rust_syntax::derive::parse_derive_input(streams[0]);
  if (!input) return input.error().to_compile_error();
  auto tokens = expand(*input);
  if (!tokens) return tokens.error().to_compile_error();
  // `*tokens` is an lvalue, so without the move the whole stream would be copied.
  return std::move(*tokens);
}

}  // namespace

TokenStream derive_type(std::span<const TokenStream> streams) {
  return run(streams, "derive_type", &vorn_macros_core::derives::expand_derive_type_encode_decode);
}

TokenStream derive_encode(std::span<const TokenStream> streams) {
  return run(streams, "derive_encode", &vorn_macros_core::derives::encode::expand_derive_encode);
}

TokenStream derive_decode(std::span<const TokenStream> streams) {
  return run(streams, "derive_decode", &vorn_macros_core::derives::decode::expand_derive_decode);
}

TokenStream derive_from_row(std::span<const TokenStream> streams) {
  return run(streams, "derive_from_row", &vorn_macros_core::derives::row::expand_derive_from_row);
}

}  // namespace vorn_macros
