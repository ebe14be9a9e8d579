/*
 * Rewrites `$( ... )` into invisible groups and then numbers the result. Numbering comes second,
 * so the dropped `$` tokens use up no span ids.
 */
#include "fuzz/support/fragments.hpp"

#include "fuzz/support/tokens.hpp"

namespace vorn_fuzz::support::fragments {
using namespace rust_syntax::token;

namespace {

// `$( ... )` as a None-delimited group, at every depth (spans are numbered
// afterwards).
TokenStream grouped(const TokenStream& s) {
  TokenStream out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const TokenTree& t = s[i];
    const Punct* p = t.punct();
    const Group* following = i + 1 < s.size() ? s[i + 1].group() : nullptr;
    // `$(a b)` becomes one None group holding `a b`, and the extra step of i skips the group just
    // consumed. A `$` before anything else is copied as it is.
    if (p && p->ch == '$' && following && following->delimiter == Delimiter::Parenthesis) {
      out.push(Group(Delimiter::None, grouped(following->contents())));
      ++i;
    } else if (const Group* g = t.group()) {
      // Other groups are rebuilt too, because a `$( ... )` may sit inside them.
      out.push(Group(g->delimiter, grouped(g->contents())));
    } else {
      out.push(t);
    }
  }
  return out;
}

}  // namespace

TokenStream with_fragments(const TokenStream& s, std::uint32_t& next) {
  return tokens::numbered(grouped(s), next);
}

}  // namespace vorn_fuzz::support::fragments
