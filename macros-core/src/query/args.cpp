#include "macros-core/src/query/args.hpp"

#include "macros-core/src/query/groups.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/ty.hpp"

namespace vorn_macros_core::query::args {

using rust_syntax::quote::quote;
using rust_syntax::quote::quote_spanned;
using rust_syntax::token::Span;

std::optional<TokenStream> get_type_override(const Expr& expr) {
  // `x as i64` gives `i64` and `x as _` gives `_`; both count as an override.
  if (const auto* cast = rust_syntax::expr::outermost_cast(expr)) return rust_syntax::to_tokens::to_token_stream(*cast->ty);
  return std::nullopt;
}

Expr strip_wildcard(Expr expr) {
  // Rebuilds the group around the stripped inner expression.
  if (const auto* group = expr.get<rust_syntax::expr::ExprGroup>()) {
    return Expr{expr.attrs, rust_syntax::expr::ExprGroup{group->group, strip_wildcard(*group->expr)}};
  }
  // Removes one cast only: `x as i64 as _` becomes `x as i64`.
  if (const auto* cast = expr.get<rust_syntax::expr::ExprCast>(); cast && rust_syntax::ty::is_infer(*cast->ty)) {
    return *cast->expr;
  }
  return expr;
}

Ident arg_name(std::size_t index) { return Ident{"arg" + std::to_string(index), false, Span::call_site()}; }

Span expr_span(const Expr& expr) {
  const TokenStream tokens = rust_syntax::to_tokens::to_token_stream(expr);
  return tokens.empty() ? Span::call_site() : rust_syntax::error::start_span(tokens[0]);
}

// Never runs: it makes the compiler check the argument's type against TY.
inline constexpr rust_syntax::quote::Template CHECK_BLOCK = R"(
    #[allow(clippy::missing_panics_doc, clippy::unreachable)]
    if false {
        use ::vorn::ty_match::{WrapSameExt as _, MatchBorrowExt as _};
        let expr = ::vorn::ty_match::dupe_value(#arg);
        let ty_check = ::vorn::ty_match::WrapSame::<#ty, _>::new(&expr).wrap_same();
        let (mut _ty_check, match_borrow) = ::vorn::ty_match::MatchBorrow::new(ty_check, &expr);
        _ty_check = match_borrow.match_borrow();
        ::std::unreachable!();
    }
)";

// `#add_groups` is the group after `.and_then` that adds each argument
// (ADD_ARGUMENT) and `#reserve` the group of the reserve call (RESERVE):
// shared groups (argument_groups, reserve_group).
inline constexpr rust_syntax::quote::Template BINDINGS = R"(
    #prefix
    #(let #names = &(#exprs);)*
    #(#checks)*
    let mut query_args = <#db as ::vorn::database::Database>::Arguments::<'_>::default();
    query_args.reserve #reserve;
    let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok(query_args)
        #(.and_then #add_groups)*;
    #suffix
)";

// The group `query_args.reserve` is called with (quote_reserve).
inline constexpr rust_syntax::quote::Template RESERVE =
    "(#count, 0 #(+ ::vorn::encode::Encode::<#db>::size_hint #name_groups)*)";

// The group `.and_then` is called with to add one argument, `#name_group`
// being its `(argI)`.
inline constexpr rust_syntax::quote::Template ADD_ARGUMENT =
    "(move |mut query_args| query_args.add #name_group .map(move |()| query_args))";

namespace {

// `(NAME)` for the name at position I, as `(#names)` quotes it, and the
// ADD_ARGUMENT group around it: kept once per process for arg_name(I), the
// names quote_args gives, at the first groups::kept_indices positions; any
// other name gets new ones.
struct ArgumentGroups {
  rust_syntax::token::TokenTree name;
  rust_syntax::token::TokenTree add;
};

ArgumentGroups argument_groups(const Ident& name, std::size_t i) {
  const auto make = [](const Ident& n) {
    rust_syntax::token::TokenTree name_group = quote("(#name)", {{"name", n}}).trees()[0];
    rust_syntax::token::TokenTree add = quote(ADD_ARGUMENT, {{"name_group", name_group}}).trees()[0];
    return ArgumentGroups{std::move(name_group), std::move(add)};
  };
  static const std::vector<ArgumentGroups> kept = [&] {
    std::vector<ArgumentGroups> out;
    out.reserve(groups::kept_indices);
    for (std::size_t n = 0; n < groups::kept_indices; ++n) out.push_back(make(arg_name(n)));
    return out;
  }();
  if (i < kept.size()) {
    const Ident& k = *kept[i].name.group()->contents()[0].ident();
    if (k.name == name.name && k.raw == name.raw && k.span == name.span) return kept[i];
  }
  return make(name);
}

}  // namespace

TokenStream quote_check_block(const Ident& arg, const TokenStream& ty, Span span) {
  return quote_spanned(span, CHECK_BLOCK, {{"arg", arg}, {"ty", ty}});
}

rust_syntax::token::TokenTree quote_reserve(const TokenStream& db, std::size_t count) {
  std::vector<rust_syntax::token::TokenTree> name_groups;
  name_groups.reserve(count);
  for (std::size_t i = 0; i < count; ++i) name_groups.push_back(argument_groups(arg_name(i), i).name);
  return quote(RESERVE, {{"count", rust_syntax::literal::lit_uint(count, "usize")},
                         {"db", db},
                         {"name_groups", name_groups}})
      .trees()[0];
}

TokenStream quote_bindings(const std::vector<Ident>& names, const std::vector<Ref<Expr>>& exprs,
                           const std::vector<TokenStream>& checks, const TokenStream& db,
                           const rust_syntax::token::TokenTree& reserve, const TokenStream& prefix,
                           const TokenStream& suffix) {
  std::vector<rust_syntax::token::TokenTree> add_groups;
  add_groups.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) add_groups.push_back(argument_groups(names[i], i).add);
  // Uses are looked up in the list in order: what every argument uses first.
  return quote(
      BINDINGS,
      {{"names", names},
       {"add_groups", add_groups},
       {"prefix", prefix},
       {"suffix", suffix},
       {"db", db},
       {"exprs", exprs},
       {"checks", checks},
       {"reserve", reserve}});
}

}  // namespace vorn_macros_core::query::args
