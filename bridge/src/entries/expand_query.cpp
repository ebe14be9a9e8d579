/*
 * Turns the input tokens of one query macro call into its expansion. The stream is parsed first,
 * and the parsed input then goes with the driver table to the generic expansion. An error in
 * either step returns at once as compile-error tokens.
 */
#include "bridge/src/entries/expand_query.hpp"

#include <string_view>

#include "bridge/src/entries/table.hpp"
#include "macros-core/src/database/impls.hpp"
#include "macros-core/src/query/input.hpp"
#include "mysql/src/database.hpp"
#include "rust-syntax/src/parse.hpp"

namespace vorn_macros {
namespace {

constexpr std::string_view MYSQL_SCHEMES[] = {"mysql", "mariadb"};

// Both function pointers are instantiated for the same database type, so cache reading and
// expansion agree on it.
constexpr vorn_macros_core::query::DriverBinding BINDINGS[] = {
    {vorn_mysql::database::MySql::NAME, MYSQL_SCHEMES, &vorn_macros_core::query::expand_with<vorn_mysql::database::MySql>,
     &vorn_macros_core::query::data::QueryData<vorn_mysql::database::MySql>::read_describe},
};

}  // namespace

std::span<const vorn_macros_core::query::DriverBinding> DRIVER_BINDINGS() { return BINDINGS; }

rust_syntax::token::TokenStream expand_query(std::span<const rust_syntax::token::TokenStream> streams) {
  // Runs before `streams[0]` is touched, which needs a stream to exist.
  require_streams(streams, 1, "expand_query");
  rust_syntax::parse::ParseStream tokens(streams[0], rust_syntax::token::Span::call_site());
  auto input = vorn_macros_core::query::input::parse_query_macro_input(tokens);
  if (!input) return input.error().to_compile_error();
  auto expansion = vorn_macros_core::query::expand_input(std::move(*input), DRIVER_BINDINGS());
  if (!expansion) return expansion.error().to_compile_error();
  return std::move(*expansion);
}

}  // namespace vorn_macros
