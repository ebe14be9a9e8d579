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
  if (const auto* cast = rust_syntax::expr::outermost_cast(expr)) return rust_syntax::to_tokens::to_token_stream(*cast->ty);
  return std::nullopt;
}

Expr strip_wildcard(Expr expr) {
  if (const auto* group = expr.get<rust_syntax::expr::ExprGroup>()) {
    return Expr{expr.attrs, rust_syntax::expr::ExprGroup{group->group, strip_wildcard(*group->expr)}};
  }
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

// `#name_groups` is the `(argI)` of each argument: shared groups
// (name_group).
inline constexpr rust_syntax::quote::Template BINDINGS = R"(
    #prefix
    #(let #names = &(#exprs);)*
    #(#checks)*
    let mut query_args = <#db as ::vorn::database::Database>::Arguments::<'_>::default();
    query_args.reserve(#count, 0 #(+ ::vorn::encode::Encode::<#db>::size_hint #name_groups)*);
    let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok(query_args)
        #(.and_then(move |mut query_args| query_args.add #name_groups .map(move |()| query_args)))*;
)";

namespace {

// `(NAME)` for the name at position I, as `(#names)` quotes it: kept once per
// process for arg_name(I), the names quote_args gives, at the first
// groups::kept_indices positions; any other name gets a new group.
rust_syntax::token::TokenTree name_group(const Ident& name, std::size_t i) {
  const auto make = [](const Ident& n) { return quote("(#name)", {{"name", n}}).trees()[0]; };
  static const std::vector<rust_syntax::token::TokenTree> kept =
      groups::detail::indexed([&](std::size_t n) { return make(arg_name(n)); });
  if (i < kept.size()) {
    const Ident& k = *kept[i].group()->contents()[0].ident();
    if (k.name == name.name && k.raw == name.raw && k.span == name.span) return kept[i];
  }
  return make(name);
}

}  // namespace

TokenStream quote_check_block(const Ident& arg, const TokenStream& ty, Span span) {
  return quote_spanned(span, CHECK_BLOCK, {{"arg", arg}, {"ty", ty}});
}

TokenStream quote_bindings(const std::vector<Ident>& names, const std::vector<Ref<Expr>>& exprs,
                           const std::vector<TokenStream>& checks, const TokenStream& db,
                           const TokenStream& prefix) {
  std::vector<rust_syntax::token::TokenTree> name_groups;
  name_groups.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) name_groups.push_back(name_group(names[i], i));
  // Uses are looked up in the list in order: what every argument uses first.
  return quote(
      BINDINGS,
      {{"names", names},
       {"name_groups", name_groups},
       {"prefix", prefix},
       {"db", db},
       {"exprs", exprs},
       {"checks", checks},
       {"count", rust_syntax::literal::lit_uint(names.size(), "usize")}});
}

}  // namespace vorn_macros_core::query::args
