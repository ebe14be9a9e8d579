#pragma once
// Argument binding: each argument expression is evaluated once into
// `argI`, optionally type-checked at compile time against its statement
// parameter, and added to the runtime arguments value `query_args`.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "macros-core/src/database/mod.hpp"
#include "macros-core/src/error.hpp"
#include "macros-core/src/query/groups.hpp"
#include "macros-core/src/query/input.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/quote.hpp"
#include "rust-syntax/src/token.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::query::args {

using rust_syntax::token::Ident;
using rust_syntax::token::TokenStream;
using rust_syntax::expr::Expr;

// The type of the expression's outermost cast `EXPR as TYPE`, looked for
// through invisible groups but not through parentheses; none when it is no
// cast.
std::optional<TokenStream> get_type_override(const Expr& expr);

// The expression without a cast to `_` (through invisible groups, which are
// kept); anything else unchanged.
Expr strip_wildcard(Expr expr);

// `argI` for position I, call-site span.
Ident arg_name(std::size_t index);

// The compile-time check that `arg` suits the Rust type `ty`; every token of
// the template carries `span` (so a mismatch is reported at the argument),
// while `arg` keeps the call-site span (a wrapper macro's tokens must still
// see it).
TokenStream quote_check_block(const Ident& arg, const TokenStream& ty, rust_syntax::token::Span span);

// The binding statements around the bindings and checks already built,
// after `prefix` and before `suffix`; `reserve` is the group of their
// `query_args.reserve` call (reserve_group).
TokenStream quote_bindings(const std::vector<Ident>& names, const std::vector<Ref<Expr>>& exprs,
                           const std::vector<TokenStream>& checks, const TokenStream& db,
                           const rust_syntax::token::TokenTree& reserve, const TokenStream& prefix,
                           const TokenStream& suffix);

// `(N, 0 + ::vorn::encode::Encode::<DB>::size_hint (arg0) + ...)`, the
// group of the `query_args.reserve` call for `count` arguments named by
// arg_name, `db` naming DB.
rust_syntax::token::TokenTree quote_reserve(const TokenStream& db, std::size_t count);

// quote_reserve for DB: kept once per process for each count below
// groups::kept_indices (made at its first use, as most counts never occur),
// since it depends on nothing else.
template <class DB>
rust_syntax::token::TokenTree reserve_group(std::size_t count) {
  static std::mutex mutex;
  static std::vector<std::optional<rust_syntax::token::TokenTree>> kept(groups::kept_indices);
  if (count >= kept.size()) return quote_reserve(database::db_path<DB>(), count);
  std::lock_guard lock(mutex);
  if (!kept[count]) kept[count] = quote_reserve(database::db_path<DB>(), count);
  return *kept[count];
}

// The span of an expression's first token (the call site when it has none).
rust_syntax::token::Span expr_span(const Expr& expr);

// The arguments value when there are no arguments.
inline constexpr rust_syntax::quote::Template NO_ARGUMENTS = R"(
    #prefix
    let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok(
        <#db as ::vorn::database::Database>::Arguments::<'_>::default());
    #suffix
)";

// What the binding statements are made of, checked and built before any of
// their tokens (bind_args, where quote_args fails if it does): the names,
// the argument expressions, the type checks. The expressions point into
// the input and into `stripped`, so a Bindings is moved, never copied.
struct Bindings {
  std::vector<Ident> names;
  // The arguments stripped of a wildcard cast (strip_wildcard changes only a
  // group or a cast); the others are bound by reference, not copied.
  std::vector<Expr> stripped;
  std::vector<Ref<Expr>> exprs;
  std::vector<TokenStream> checks;

  Bindings() = default;
  Bindings(Bindings&&) = default;
  Bindings& operator=(Bindings&&) = default;
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;
};

template <class DB, class Describe>
Result<Bindings> bind_args(const input::QueryMacroInput& input, const Describe& describe) {
  Bindings b;
  if (input.args.empty()) return b;
  auto& [names, stripped, exprs, checks] = b;
  stripped.reserve(input.args.size());
  for (std::size_t i = 0; i < input.args.size(); ++i) {
    names.push_back(arg_name(i));
    const Expr& arg = input.args[i];
    if (arg.get<rust_syntax::expr::ExprGroup>() || arg.get<rust_syntax::expr::ExprCast>()) {
      stripped.push_back(strip_wildcard(arg));
      exprs.push_back({&stripped.back()});
    } else {
      exprs.push_back({&arg});
    }
  }

  const auto parameters = describe.parameters();
  if (parameters && parameters->index() == 0 && input.checked) {
    const auto& types = std::get<0>(*parameters);
    for (std::size_t i = 0; i < input.args.size(); ++i) {
      // A cast, `_` included, says what the argument is meant to be.
      if (get_type_override(input.args[i]) || i >= types.size()) continue;
      const auto& param = types[i];
      auto text = DB::param_type_for_id(param);
      if (!text) {
        if (auto feature = DB::get_feature_gate(param)) {
          return std::unexpected(Error::message(
              fmt::format("optional vorn feature `{}` required for type {} of param #{}", *feature, param, i + 1)));
        }
        return std::unexpected(Error::message(fmt::format(
            "no built in mapping found for type {} for param #{}; a type override may be required, see documentation for details",
            param, i + 1)));
      }
      const rust_syntax::token::Span span = expr_span(input.args[i]);
      auto ty = rust_syntax::lexer::lex(*text, span);
      if (!ty) return std::unexpected(Error::message(fmt::format("Rust type mapping for {} not parsable", param)));
      checks.push_back(quote_check_block(names[i], *ty, span));
    }
  }
  return b;
}

// The statements of bind_args' bindings, after `prefix` and before `suffix`
// (the expansion's block holds the `use` line, them and the output: built
// in place, so that none of them is moved or copied there afterwards).
template <class DB>
TokenStream quote_bound_args(const Bindings& b, const TokenStream& prefix = {}, const TokenStream& suffix = {}) {
  const TokenStream& db = database::db_path<DB>();
  if (b.names.empty()) {
    return rust_syntax::quote::quote(NO_ARGUMENTS, {{"prefix", prefix}, {"db", db}, {"suffix", suffix}});
  }
  return quote_bindings(b.names, b.exprs, b.checks, db, reserve_group<DB>(b.names.size()), prefix, suffix);
}

// bind_args, then quote_bound_args.
template <class DB, class Describe>
Result<TokenStream> quote_args(const input::QueryMacroInput& input, const Describe& describe,
                               const TokenStream& prefix = {}, const TokenStream& suffix = {}) {
  const Bindings b = TRY(bind_args<DB>(input, describe));
  return quote_bound_args<DB>(b, prefix, suffix);
}

}  // namespace vorn_macros_core::query::args
