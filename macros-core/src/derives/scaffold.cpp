#include "macros-core/src/derives/scaffold.hpp"

#include <utility>

#include "rust-syntax/src/quote.hpp"

namespace vorn_macros_core::derives::scaffold {
namespace {
namespace generics = rust_syntax::generics;
using rust_syntax::token::TokenStream;

// The implementation is
//
//   #[automatically_derived]
//   impl #impl_generics #trait_ for #ident #type_generics #where_clause {
//       #items
//   }
//
// put together by moving each piece in, not by a template, which would copy
// every token of them (the items and predicates are most of the output).
// Its fixed tokens are at the call site, as a template's would be.
inline constexpr rust_syntax::quote::Template IMPLEMENTATION_HEAD = "#[automatically_derived] impl";

}  // namespace

void ImplGenerics::insert_front(TokenStream param) { front_.insert(front_.begin(), std::move(param)); }

void ImplGenerics::push_predicate(TokenStream predicate) {
  predicates_.push_back(Predicate{std::move(predicate), nullptr});
}

void ImplGenerics::push_bounded(TokenStream ty, const TokenStream& bound) {
  predicates_.push_back(Predicate{std::move(ty), &bound});
}

void ImplGenerics::append_impl_generics(TokenStream& out) const {
  generics::append_impl_generics(out, *item_, front_);
}

void ImplGenerics::append_where_clause(TokenStream& out) {
  using namespace rust_syntax::token;
  // `where` and the item's own predicates as the toolkit writes them, then
  // ours (a bound is copied in straight, not through a stream of its own).
  bool first = !generics::append_where_start(out, *item_, !predicates_.empty());
  for (Predicate& p : predicates_) {
    if (!first) out.push(Punct{',', Spacing::Alone, Span::call_site()});
    first = false;
    out.extend(std::move(p.tokens));
    if (p.bound != nullptr) out.extend(*p.bound);
  }
  predicates_.clear();
}

std::size_t ImplGenerics::room() const {
  std::size_t n = 3 + 4 * item_->params.size();  // `<`, `>`, `where`
  for (const TokenStream& p : front_) n += p.size() + 1;
  for (const Predicate& p : predicates_) n += p.tokens.size() + (p.bound ? p.bound->size() : 0) + 1;
  if (item_->where_clause) n += 8 * item_->where_clause->predicates.size();
  return n;
}

TokenStream implementation(const rust_syntax::derive::DeriveInput& input, ImplGenerics& g,
                           TokenStream trait_, TokenStream items) {
  using namespace rust_syntax::token;
  static const TokenStream head = rust_syntax::quote::quote(IMPLEMENTATION_HEAD);
  // Room for all at once, the where clause too: every regrowth would move
  // the trees already there (so the head is copied in after, not first).
  TokenStream out;
  out.reserve_more(head.size() + 16 + trait_.size() + 4 * input.generics.params.size() + g.room());
  out.extend(head);
  g.append_impl_generics(out);
  out.extend(std::move(trait_));
  out.push(Ident{"for", false, Span::call_site()});
  out.push(input.ident);
  out.extend(generics::type_generics(input.generics));
  g.append_where_clause(out);
  out.push(Group(Delimiter::Brace, std::move(items)));
  return out;
}

}  // namespace vorn_macros_core::derives::scaffold
