#pragma once
// Result columns as Rust: every described column becomes a RustColumn (a
// raw field identifier, the local that receives the value, the Rust type),
// honouring the overrides written in the column's name (its alias in the
// SQL):
//
//   name        described nullability, type from the database's table
//   name!       forced non-null          name?      forced nullable
//   name: T     the type T (in Option<T> when nullable)
//   name: _     inferred (wildcard)      name!: T, name?: _, ...
//
// and the expressions that run the query and map each row into a record
// (quote_query_as) or return its single column (quote_query_scalar).
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/src/ext/utf8.hpp"
#include "core/src/type_info.hpp"
#include "macros-core/src/database/mod.hpp"
#include "macros-core/src/error.hpp"
#include "macros-core/src/query/input.hpp"
#include "support/try.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/quote.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::query::output {

using rust_syntax::token::Ident;
using rust_syntax::token::TokenStream;

enum class NullabilityOverride { NoOverride, ForceNonNull, ForceNullable };

struct ColumnTypeOverride {
  struct Concrete {
    TokenStream type;
  };
  struct Wildcard {};
  struct NoOverride {};
  std::variant<NoOverride, Concrete, Wildcard> v;
};

struct ColumnOverride {
  NullabilityOverride nullability_override = NullabilityOverride::NoOverride;
  ColumnTypeOverride type_override;

  // `!` or `?`, then optionally `: TYPE`.
  [[nodiscard]] static rust_syntax::error::Result<ColumnOverride> parse(rust_syntax::parse::ParseStream& input);
};

struct ColumnDecl {
  Ident field_ident;
  ColumnOverride column_override;

  // The identifier before the first `:`, `!` or `?`, the overrides after.
  [[nodiscard]] static Result<ColumnDecl> parse(std::string_view column_name);
};

// A column name as a raw identifier (`r#id`), call-site span: "{:?} is not
// a valid Rust identifier" unless it starts with a letter or `_` and goes on
// with letters, digits and `_`.
[[nodiscard]] Result<Ident> parse_ident(std::string_view name);

// A column's concrete Rust type (ColumnType::Concrete).
struct ConcreteColumnType {
  TokenStream type;
  // Instead of `type`: a type kept for the process (lexed_type_text), used
  // where it is kept rather than copied for every column.
  const TokenStream* kept = nullptr;
  const TokenStream& tokens() const { return kept != nullptr ? *kept : type; }
};

struct ColumnType {
  using Concrete = ConcreteColumnType;
  struct Wildcard {};          // `_`
  struct OptionalWildcard {};  // `::std::option::Option<_>`
  std::variant<Concrete, Wildcard, OptionalWildcard> v;

  bool is_wildcard() const { return !std::holds_alternative<Concrete>(v); }
  void to_tokens(TokenStream& out) const;
  TokenStream tokens() const {
    TokenStream out;
    to_tokens(out);
    return out;
  }
};

struct RustColumn {
  Ident field_ident;  // raw, call-site span
  Ident local_ident;  // vorn_query_as_NAME
  ColumnType column_type;
};

// "column #1 (\"name\")": the 1-based number and the quoted name.
struct DisplayColumn {
  std::size_t index;  // 0-based
  std::string_view name;
  std::string display() const {
    return fmt::format("column #{} ({})", index + 1, vorn_core::ext::utf8::debug_quote(name));
  }
};

// `::std::option::Option<TY>`
TokenStream wrap_option(TokenStream ty);

// The SQL as generated code names it: for a statement read from a file,
// `include_str!("PATH")` at the source span (so the compiler tracks the
// file); else a string literal of the text.
TokenStream quote_sql(const input::QueryMacroInput& input);

// The tokens of a Rust type text of a database's table (a few static texts),
// or with `option` those of wrap_option(them): made once per process and
// text; null when the text does not lex.
const TokenStream* lexed_type_text(std::string_view text, bool option = false);

// The Rust type of column `index` from the database's table, as tokens; when
// the table has none, the compile_error! tokens that say so (the expansion
// itself goes on, and the compiler reports it where the type stands).
template <class DB, class C>
TokenStream get_column_type(std::size_t index, const C& column) {
  const auto& type_info = column.type_info();
  if (auto text = DB::return_type_for_id(type_info)) {
    if (const TokenStream* tokens = lexed_type_text(*text)) return *tokens;
  }
  const DisplayColumn display{index, column.name()};
  std::string message;
  if (auto feature = DB::get_feature_gate(type_info)) {
    message = fmt::format("Vorn feature `{}` required for type {} of {}", *feature, type_info, display.display());
  } else {
    message = fmt::format(
        "no built in mapping found for type {} of {}; a type override may be required, see documentation for details",
        type_info, display.display());
  }
  return rust_syntax::error::Error(rust_syntax::token::Span::call_site(), message).to_compile_error();
}

// The column's type from the database's table, in `::std::option::Option<>`
// when `nullable`: get_column_type (then wrap_option) for a type the table
// has, kept once per process; null when the table has none.
template <class DB, class C>
const TokenStream* known_column_type(const C& column, bool nullable) {
  if (auto text = DB::return_type_for_id(column.type_info())) return lexed_type_text(*text, nullable);
  return nullptr;
}

template <class DB, class Describe>
Result<RustColumn> column_to_rust(const Describe& describe, std::size_t index) {
  const auto& column = describe.columns()[index];
  const std::string_view name = column.name();
  auto decl = ColumnDecl::parse(name);
  if (!decl) {
    return std::unexpected(Error::message(fmt::format("column name {} is invalid: {}",
                                                      vorn_core::ext::utf8::debug_quote(name), decl.error().display())));
  }
  bool nullable;
  switch (decl->column_override.nullability_override) {
    case NullabilityOverride::ForceNonNull: nullable = false; break;
    case NullabilityOverride::ForceNullable: nullable = true; break;
    default: nullable = describe.nullable(index).value_or(true); break;
  }
  ColumnType type;
  if (const auto* concrete = std::get_if<ColumnTypeOverride::Concrete>(&decl->column_override.type_override.v)) {
    type.v = ColumnType::Concrete{nullable ? wrap_option(concrete->type) : concrete->type};
  } else if (std::holds_alternative<ColumnTypeOverride::Wildcard>(decl->column_override.type_override.v)) {
    if (nullable) {
      type.v = ColumnType::OptionalWildcard{};
    } else {
      type.v = ColumnType::Wildcard{};
    }
  } else if (const TokenStream* known = known_column_type<DB>(column, nullable)) {
    // What the branch below makes of a type the table has, made once.
    type.v = ColumnType::Concrete{{}, known};
  } else {
    TokenStream ty = get_column_type<DB>(index, column);
    type.v = ColumnType::Concrete{nullable ? wrap_option(std::move(ty)) : std::move(ty)};
  }
  Ident local{"vorn_query_as_" + decl->field_ident.name, false, rust_syntax::token::Span::call_site()};
  return RustColumn{std::move(decl->field_ident), std::move(local), std::move(type)};
}

template <class DB, class Describe>
Result<std::vector<RustColumn>> columns_to_rust(const Describe& describe) {
  std::vector<RustColumn> out;
  out.reserve(describe.columns().size());
  for (std::size_t i = 0; i < describe.columns().size(); ++i) out.push_back(TRY(column_to_rust<DB>(describe, i)));
  return out;
}

// One `let` per column: the value of column I read into its local.
TokenStream quote_column_read(const RustColumn& column, std::size_t index, bool checked);

// `::vorn::__query_with_result::<DB, _>(SQL, ARGS).try_map(|row: ROW| { ... Ok(OUT { field: local, ... }) })`
TokenStream quote_query_as_with(const input::QueryMacroInput& input, const TokenStream& out_ty,
                                const Ident& query_args, const std::vector<RustColumn>& columns,
                                const TokenStream& db, const TokenStream& row);

template <class DB>
TokenStream quote_query_as(const input::QueryMacroInput& input, const TokenStream& out_ty, const Ident& query_args,
                           const std::vector<RustColumn>& columns) {
  return quote_query_as_with(input, out_ty, query_args, columns, database::db_path<DB>(), database::row_path<DB>());
}

// `::vorn::__query_scalar_with_result::<DB, TY, _>(SQL, ARGS)`; the
// statement must have exactly one column ("expected exactly 1 column, got
// {}" at the source span).
template <class DB, class Describe>
Result<TokenStream> quote_query_scalar(const input::QueryMacroInput& input, const Ident& query_args,
                                       const Describe& describe) {
  const auto columns = describe.columns();
  if (columns.size() != 1) {
    return std::unexpected(
        rust_syntax::error::Error(input.source_span, fmt::format("expected exactly 1 column, got {}", columns.size())));
  }
  TokenStream ty;
  if (auto column = column_to_rust<DB>(describe, 0)) {
    ty = column->column_type.tokens();
  } else if (input.checked) {
    // The name is no identifier (count(*), say): the looked-up type.
    ty = get_column_type<DB>(0, columns[0]);
    if (describe.nullable(0) != std::optional<bool>(false)) ty = wrap_option(std::move(ty));
  } else {
    ty = rust_syntax::quote::quote("_");
  }
  return rust_syntax::quote::quote("::vorn::__query_scalar_with_result::<#db, #ty, _>(#sql, #query_args)",
                                   {{"db", database::db_path<DB>()},
                                    {"ty", std::move(ty)},
                                    {"sql", quote_sql(input)},
                                    {"query_args", query_args}});
}

}  // namespace vorn_macros_core::query::output
