#include "macros-core/src/derives/scaffold.hpp"

#include <utility>

#include "rust-syntax/src/quote.hpp"

namespace vorn_macros_core::derives::scaffold {
namespace {
namespace generics = rust_syntax::generics;
using rust_syntax::token::TokenStream;

inline constexpr rust_syntax::quote::Template IMPLEMENTATION = R"(
    #[automatically_derived]
    impl #impl_generics #trait_ for #ident #type_generics #where_clause {
        #items
    }
)";

}  // namespace

void ImplGenerics::insert_front(TokenStream param) { front_.insert(front_.begin(), std::move(param)); }

void ImplGenerics::push_predicate(TokenStream predicate) { predicates_.push_back(std::move(predicate)); }

TokenStream ImplGenerics::impl_generics() const { return generics::impl_generics(*item_, front_); }

TokenStream ImplGenerics::where_clause() const { return generics::where_clause(*item_, predicates_); }

TokenStream implementation(const rust_syntax::derive::DeriveInput& input, const ImplGenerics& g,
                           TokenStream trait_, TokenStream items) {
  return rust_syntax::quote::quote(IMPLEMENTATION, {{"impl_generics", g.impl_generics()},
                                                    {"trait_", std::move(trait_)},
                                                    {"ident", input.ident},
                                                    {"type_generics", generics::type_generics(input.generics)},
                                                    {"where_clause", g.where_clause()},
                                                    {"items", std::move(items)}});
}

}  // namespace vorn_macros_core::derives::scaffold
