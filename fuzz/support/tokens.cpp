/*
 * Compares, measures and renumbers token trees. Comparing and measuring keep their own stack of
 * streams instead of recursing, so deep nesting costs heap and not call stack; numbering does
 * recurse.
 */
#include "fuzz/support/tokens.hpp"

#include <utility>
#include <vector>

namespace vorn_fuzz::support::tokens {

namespace rs = rust_syntax;
using namespace rust_syntax::token;

bool same(const TokenStream& a, const TokenStream& b) {
  std::vector<std::pair<const TokenStream*, const TokenStream*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->size() != y->size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      const TokenTree& s = (*x)[i];
      const TokenTree& t = (*y)[i];
      // Equal indices mean that both tokens are of the same kind, which is what makes the
      // unchecked accesses to t below valid.
      if (s.variant().index() != t.variant().index()) return false;
      if (const auto* g = s.group()) {
        if (g->delimiter != t.group()->delimiter) return false;
        // Contents are compared later from the stack; the order does not matter, as any difference
        // ends in false.
        todo.emplace_back(&g->contents(), &t.group()->contents());
      } else if (const auto* id = s.ident()) {
        if (id->name != t.ident()->name || id->raw != t.ident()->raw) return false;
      } else if (const auto* p = s.punct()) {
        if (p->ch != t.punct()->ch || p->spacing != t.punct()->spacing) return false;
      } else if (s.literal()->text != t.literal()->text) {
        return false;
      }
    }
  }
  return true;
}

std::size_t depth(const TokenStream& s) {
  std::size_t deepest = 0;
  std::vector<std::pair<const TokenStream*, std::size_t>> todo{{&s, 0}};
  while (!todo.empty()) {
    auto [x, d] = todo.back();
    todo.pop_back();
    if (d > deepest) deepest = d;
    for (const auto& t : *x) {
      // Contents lie one level below their group: `(a [b])` puts 0, 1 and 2 on the stack, so its
      // depth is 2.
      if (const auto* g = t.group()) todo.emplace_back(&g->contents(), d + 1);
    }
  }
  return deepest;
}

TokenStream numbered(const TokenStream& s, std::uint32_t& next) {
  TokenStream out;
  for (const TokenTree& t : s) {
    if (const Group* g = t.group()) {
      // The order in which constructor arguments are evaluated is unspecified, so rely on the ids
      // being distinct, not on contents coming before their group. From next = 5, `a (b)` gives a
      // 5, b and the group 6 and 7 in either order, open 8, close 9, and leaves next at 10.
      Group ng(g->delimiter, numbered(g->contents(), next), Span{next++});
      ng.span_open = Span{next++};
      ng.span_close = Span{next++};
      out.push(std::move(ng));
    } else {
      TokenTree c = t;
      c.set_span(Span{next++});
      out.push(std::move(c));
    }
  }
  return out;
}

}  // namespace vorn_fuzz::support::tokens
