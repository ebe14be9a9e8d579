#pragma once
// What the query macros need of a database beyond the core's interfaces:
// how generated code names the database type and its row type, and a
// blocking describe.
//
// Shape (a specialisation of DatabaseExt per database type DB, which also
// provides the core's TypeChecking and DB::NAME, DB::Column, DB::TypeInfo):
//   static constexpr std::string_view DATABASE_PATH;   "vorn::mysql::MySql"
//   static constexpr std::string_view ROW_PATH;        "vorn::mysql::MySqlRow"
//   static std::expected<Describe, vorn_core::error::Error>
//       describe_blocking(std::string_view sql, std::string_view database_url);
// The path texts have no leading `::`, so generated code resolves them
// through the name `vorn` as the user's package sees it.
#include <string_view>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/token.hpp"
#include "support/fatal.hpp"

namespace vorn_macros_core::database {

template <class DB>
struct DatabaseExt;

// The blocking describe over a cache of connections (caching.hpp).
namespace caching {
template <class C>
class CachingDescribeBlocking;
}
using caching::CachingDescribeBlocking;

namespace detail {
inline rust_syntax::token::TokenStream path_tokens(std::string_view text) {
  auto tokens = rust_syntax::lexer::lex(text);
  // The texts are fixed per database and always lex.
  if (!tokens) vorn_support::fatal("vorn-macros: database path text does not lex: " + std::string(text));
  return std::move(*tokens);
}
}  // namespace detail

// The tokens of the database type's path, call-site span (lexed once per
// process: every query expansion names it several times).
template <class DB>
rust_syntax::token::TokenStream db_path() {
  static const rust_syntax::token::TokenStream tokens = detail::path_tokens(DatabaseExt<DB>::DATABASE_PATH);
  return tokens;
}

// The tokens of the row type's path, call-site span (lexed once per process).
template <class DB>
rust_syntax::token::TokenStream row_path() {
  static const rust_syntax::token::TokenStream tokens = detail::path_tokens(DatabaseExt<DB>::ROW_PATH);
  return tokens;
}

}  // namespace vorn_macros_core::database
