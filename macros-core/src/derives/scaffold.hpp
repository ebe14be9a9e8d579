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
//
// The pieces without bindings (`DB: ::vorn::Database`, `'q`, the
// transparent forms' traits) are expanded once, into function-local
// statics, and copied at each use: the same tokens at the call site, for
// less than expanding their template again.
#include <vector>

#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/generics.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::derives::scaffold {

class ImplGenerics {
 public:
  // `item` (the input's generics) must outlive this.
  explicit ImplGenerics(const rust_syntax::generics::Generics& item) : item_(&item) {}

  // A parameter written as Rust (`quote("'q")`), in front of those already
  // there: the last one inserted comes first.
  void insert_front(rust_syntax::token::TokenStream param);
  // A predicate written as Rust, after those already there.
  void push_predicate(rust_syntax::token::TokenStream predicate);
  // The predicate `ty` followed by `bound` (`: ::vorn::Type<DB>`, expanded
  // once): the tokens the template `#ty: ::vorn::Type<DB>` gives, whose `:`
  // after `#ty` is Alone as it is at the start of the bound's own template.
  // The bound is copied straight into the where clause when it is written
  // (not into a stream of the predicate's own first, to be moved again), so
  // it must outlive append_where_clause.
  void push_bounded(rust_syntax::token::TokenStream ty, const rust_syntax::token::TokenStream& bound);

  // Appends `<...>` and `where ...` of the implementation to `out`. The
  // added tokens go in as they are, unparsed: each generator writes them as
  // the node they spell prints back (derive_output_test checks every
  // generator's). The predicates are moved out, so the where clause is
  // appended once.
  void append_impl_generics(rust_syntax::token::TokenStream& out) const;
  void append_where_clause(rust_syntax::token::TokenStream& out);
  // About how many trees the two append: the added ones exactly, the item's
  // own parameters and predicates guessed.
  std::size_t room() const;

 private:
  const rust_syntax::generics::Generics* item_;
  std::vector<rust_syntax::token::TokenStream> front_;  // in the order they print
  // An added predicate: its tokens, then its bound's if it has one.
  struct Predicate {
    rust_syntax::token::TokenStream tokens;
    const rust_syntax::token::TokenStream* bound = nullptr;
  };
  std::vector<Predicate> predicates_;
};

// The implementation of `trait_` for the item, holding `items`; takes the
// predicates out of `generics`.
rust_syntax::token::TokenStream implementation(const rust_syntax::derive::DeriveInput& input,
                                               ImplGenerics& generics,
                                               rust_syntax::token::TokenStream trait_,
                                               rust_syntax::token::TokenStream items);

}  // namespace vorn_macros_core::derives::scaffold
