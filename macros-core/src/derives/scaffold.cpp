#include "macros-core/src/derives/scaffold.hpp"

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

void ImplGenerics::insert_front(const TokenStream& param) { impl_.insert_front(generics::param_from(param)); }

void ImplGenerics::push_predicate(const TokenStream& predicate) {
  impl_.push_predicate(generics::predicate_from(predicate));
}

TokenStream implementation(const rust_syntax::derive::DeriveInput& input, const ImplGenerics& g,
                           const TokenStream& trait_, const TokenStream& items) {
  return rust_syntax::quote::quote(IMPLEMENTATION, {{"impl_generics", generics::impl_generics(g.impl())},
                                                    {"trait_", trait_},
                                                    {"ident", input.ident},
                                                    {"type_generics", generics::type_generics(input.generics)},
                                                    {"where_clause", generics::where_clause(g.impl())},
                                                    {"items", items}});
}

}  // namespace vorn_macros_core::derives::scaffold
