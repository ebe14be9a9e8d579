#include "fuzz/support/fragments.hpp"

namespace vorn_fuzz::support::fragments {
using namespace rust_syntax::token;

TokenStream with_fragments(const TokenStream& s, std::uint32_t& next) {
  TokenStream out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const TokenTree& t = s[i];
    const Punct* p = t.punct();
    const Group* following = i + 1 < s.size() ? s[i + 1].group() : nullptr;
    if (p && p->ch == '$' && following && following->delimiter == Delimiter::Parenthesis) {
      Group g(Delimiter::None, with_fragments(following->contents(), next), Span{next++});
      g.span_open = Span{next++};
      g.span_close = Span{next++};
      out.push(std::move(g));
      ++i;
    } else if (const Group* g = t.group()) {
      Group ng(g->delimiter, with_fragments(g->contents(), next), Span{next++});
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

}  // namespace vorn_fuzz::support::fragments
