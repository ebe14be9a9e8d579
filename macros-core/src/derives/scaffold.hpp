#pragma once
// What the derived implementations over the item's own generics (the
// transparent Type, Encode and Decode forms, and FromRow) have in common:
//
//   #[automatically_derived]
//   impl #impl_generics #trait_ for #ident #type_generics #where_clause {
//       #items
//   }
//
// `ImplGenerics` are the item's generics with the implementation's own
// parameters in front (`DB: ::vorn::Database`, `'q`) and its predicates
// after the item's; `type_generics` stay the item's. A generator is then its
// trait, its items (a named template laid out as the Rust it emits) and the
// lines that add its parameters and predicates.
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/generics.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::derives::scaffold {

class ImplGenerics {
 public:
  explicit ImplGenerics(const rust_syntax::generics::Generics& item) : impl_(item) {}

  // A parameter written as Rust (`quote("'q")`), in front of those already
  // there: the last one inserted comes first.
  void insert_front(const rust_syntax::token::TokenStream& param);
  // A predicate written as Rust, after those already there.
  void push_predicate(const rust_syntax::token::TokenStream& predicate);

  const rust_syntax::generics::Generics& impl() const { return impl_; }

 private:
  rust_syntax::generics::Generics impl_;
};

// The implementation of `trait_` for the item, holding `items`.
rust_syntax::token::TokenStream implementation(const rust_syntax::derive::DeriveInput& input,
                                               const ImplGenerics& generics,
                                               const rust_syntax::token::TokenStream& trait_,
                                               const rust_syntax::token::TokenStream& items);

}  // namespace vorn_macros_core::derives::scaffold
