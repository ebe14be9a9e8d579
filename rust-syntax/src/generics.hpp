#pragma once
// Generic parameter lists and where clauses, and the helpers that turn an
// item's generics into an implementation's.
//
//   struct Wrapper<'a, T: Clone = u8>(&'a T) where T: Send;
//
// Parameters: lifetimes with bounds (`'a: 'b + 'c`), type parameters with
// bounds and a default (`T: Clone + ?Sized = u8`), const parameters with a
// default (`const N: usize = 3`), each with its outer attributes. Where
// predicates: `'a: 'b`, and `for<'x> T: Bound` on any type.
//
// For an implementation (`impl IMPL for Item TYPE WHERE`), split_for_impl
// prints the three parts the way derive code needs them:
//   IMPL  `<'a, T: Clone>`: lifetimes first, then type and const parameters,
//         with bounds and attributes, without defaults;
//   TYPE  `<'a, T>`: the names, lifetimes first;
//   WHERE `where T: Send`: the predicates;
// each separated by commas (no trailing comma) and empty when there is
// nothing to print. Derives copy the item's generics, add their own
// parameters at the front and predicates at the end, then split the copy
// for IMPL and WHERE and the item's own generics for TYPE.
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/lifetime.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"
#include "rust-syntax/src/ty.hpp"

namespace rust_syntax::generics {

// `'a: 'b + 'c`
struct LifetimeParam {
  std::vector<attr::Attribute> attrs;
  lifetime::Lifetime lifetime;
  std::optional<token::Punct> colon;
  punctuated::Punctuated<lifetime::Lifetime> bounds;  // separated by `+`

  void to_tokens(token::TokenStream& out) const;
};

// `T: Clone + Send = u8`
struct TypeParam {
  std::vector<attr::Attribute> attrs;
  token::Ident ident;
  std::optional<token::Punct> colon;
  punctuated::Punctuated<ty::TypeParamBound> bounds;  // separated by `+`
  std::optional<token::Punct> eq;
  std::optional<ty::Type> default_type;

  void to_tokens(token::TokenStream& out) const;
};

// `const N: usize = 3`
struct ConstParam {
  std::vector<attr::Attribute> attrs;
  token::Ident const_token;
  token::Ident ident;
  token::Punct colon;
  ty::Type ty;
  std::optional<token::Punct> eq;
  std::optional<node::Box<expr::Expr>> default_value;

  void to_tokens(token::TokenStream& out) const;
};

struct GenericParam {
  std::variant<LifetimeParam, TypeParam, ConstParam> kind;

  const LifetimeParam* lifetime() const { return std::get_if<LifetimeParam>(&kind); }
  void to_tokens(token::TokenStream& out) const;
};

// `'a: 'b + 'c`
struct PredicateLifetime {
  lifetime::Lifetime lifetime;
  token::Punct colon;
  punctuated::Punctuated<lifetime::Lifetime> bounds;  // separated by `+`
};

// `for<'x> T: Bound + Bound`
struct PredicateType {
  std::optional<ty::BoundLifetimes> lifetimes;
  ty::Type bounded_ty;
  token::Punct colon;
  punctuated::Punctuated<ty::TypeParamBound> bounds;  // separated by `+`
};

struct WherePredicate {
  std::variant<PredicateLifetime, PredicateType> kind;

  void to_tokens(token::TokenStream& out) const;
};

struct WhereClause {
  token::Ident where_token;
  punctuated::Punctuated<WherePredicate> predicates;  // separated by `,`

  void to_tokens(token::TokenStream& out) const;
};

struct Generics {
  std::optional<token::Punct> lt;
  punctuated::Punctuated<GenericParam> params;  // separated by `,`
  std::optional<token::Punct> gt;
  std::optional<WhereClause> where_clause;

  // The first lifetime parameter, or null.
  const LifetimeParam* first_lifetime() const;

  // Adds a parameter in front of the others.
  void insert_front(GenericParam param);
  // The where clause, created (`where` at the call site) if there is none.
  WhereClause& make_where_clause();
  // Appends a predicate after those already there.
  void push_predicate(WherePredicate predicate);

  // The parameter list as written, `<...>` (nothing without one); the where
  // clause is not part of it (it stands elsewhere in an item).
  void to_tokens(token::TokenStream& out) const;
};

// The three printed parts of split_for_impl (see the top of this file).
struct SplitForImpl {
  token::TokenStream impl_generics;
  token::TokenStream type_generics;
  token::TokenStream where_clause;
};
SplitForImpl split_for_impl(const Generics& generics);
token::TokenStream impl_generics(const Generics& generics);
token::TokenStream type_generics(const Generics& generics);
token::TokenStream where_clause(const Generics& generics);

// The same two parts of a copy of `generics` with parameters added in front
// (`front`, in the order they come, each the tokens it is written as: `'q`,
// `DB: ::vorn::Database`; a lifetime when it starts with `'`) and
// predicates after the item's (`more`, each `T: Bound` as written), without
// parsing the added tokens. They print what the node route prints
// (insert_front(param_from(t)), push_predicate(predicate_from(t))) when each
// added text is what its parsed node prints back, spacing and spans
// included; a generator's tests check that of the texts it adds.
token::TokenStream impl_generics(const Generics& generics,
                                 std::span<const token::TokenStream> front);
token::TokenStream where_clause(const Generics& generics, std::span<const token::TokenStream> more);
// The same two appended to `out`, as a generator puts an implementation
// together; the added predicates' trees are moved out of `more`.
void append_impl_generics(token::TokenStream& out, const Generics& generics,
                          std::span<const token::TokenStream> front);
void append_where_clause(token::TokenStream& out, const Generics& generics,
                         std::span<token::TokenStream> more);
// How append_where_clause begins: `where` and the item's own predicates,
// when it has any or the caller is `adding` predicates of its own after
// them (each after a `,` when this returns true: a predicate came before).
bool append_where_start(token::TokenStream& out, const Generics& generics, bool adding);

// `<...>` if the input starts with `<`, else no parameters.
[[nodiscard]] error::Result<Generics> parse_generics(parse::ParseStream& input);
// `where ...` if the input starts with `where`: predicates up to the end of
// the input, a `{` or a `;`.
[[nodiscard]] error::Result<std::optional<WhereClause>> parse_where_clause(
    parse::ParseStream& input);
[[nodiscard]] error::Result<GenericParam> parse_generic_param(parse::ParseStream& input);
[[nodiscard]] error::Result<WherePredicate> parse_where_predicate(parse::ParseStream& input);

// The parameter or predicate that tokens built by a generator spell
// (`quote("DB: ::vorn::Database")`, `quote("#ty: ::vorn::Type<DB>", ...)`).
// Those tokens are the program's own around nodes that parsed already, so a
// failure is a programming error (vorn_support::Fatal).
GenericParam param_from(const token::TokenStream& tokens);
WherePredicate predicate_from(const token::TokenStream& tokens);

}  // namespace rust_syntax::generics
