/*
 * Both functions parse the one input stream as a string literal with the same parser and hand it
 * to the core library, one for tokens, the other for source text.
 */
#include "bridge/src/entries/migrate.hpp"

#include "bridge/src/entries/table.hpp"
#include "macros-core/src/migrate.hpp"
#include "rust-syntax/src/parse.hpp"

namespace vorn_macros {

rust_syntax::token::TokenStream migrate(std::span<const rust_syntax::token::TokenStream> streams) {
  require_streams(streams, 1, "migrate");
  auto dir = rust_syntax::parse::parse_all<rust_syntax::parse::LitStr>(streams[0], rust_syntax::parse::parse_lit_str,
                                                         rust_syntax::token::Span::call_site());
  if (!dir) return dir.error().to_compile_error();
  auto migrator = vorn_macros_core::migrate::expand_migrator_from_lit_dir(std::move(*dir));
  if (!migrator) return migrator.error().to_compile_error();
  // `*migrator` is an lvalue inside the expected, so without the move the stream would be copied.
  return std::move(*migrator);
}

std::optional<std::string> migrate_text(std::span<const rust_syntax::token::TokenStream> streams) {
  // A wrong stream count throws here too; it is not a declined input.
  require_streams(streams, 1, "migrate");
  auto dir = rust_syntax::parse::parse_all<rust_syntax::parse::LitStr>(streams[0], rust_syntax::parse::parse_lit_str,
                                                         rust_syntax::token::Span::call_site());
  // The error is dropped because `migrate` parses the same stream again and reports it.
  if (!dir) return std::nullopt;
  return vorn_macros_core::migrate::migrator_source_from_lit_dir(*dir);
}

}  // namespace vorn_macros
