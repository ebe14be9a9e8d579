/*
 * Recognises a lifetime as two tokens, a Joint `'` and an identifier; both the parser and the
 * standalone test rely on peek_lifetime for that check.
 */
#include "rust-syntax/src/lifetime.hpp"

namespace rust_syntax::lifetime {
using namespace rust_syntax::token;

void Lifetime::to_tokens(TokenStream& out) const {
  out.push(apostrophe);
  out.push(ident);
}

bool peek_lifetime(const parse::ParseStream& input) {
  const Punct* p = input.peek_punct();
  if (!p || p->ch != '\'' || p->spacing != Spacing::Joint) return false;
  // Looks ahead on a fork, so the caller's input stays where it was.
  parse::ParseStream f = input.fork();
  f.next_punct();
  return f.peek_ident() != nullptr;
}

bool peek_standalone_lifetime(const parse::ParseStream& input) {
  if (!peek_lifetime(input)) return false;
  parse::ParseStream f = input.fork();
  f.next_punct();
  f.next_ident();
  const Punct* after = f.peek_punct();
  return after == nullptr || after->ch != '+';
}

[[nodiscard]] error::Result<Lifetime> parse_lifetime(parse::ParseStream& input) {
  if (!peek_lifetime(input)) return std::unexpected(input.error("expected lifetime"));
  // The peek above has seen both tokens, so neither pointer is null here.
  Punct apostrophe = *input.next_punct();
  Ident ident = *input.next_ident();
  return Lifetime{apostrophe, std::move(ident)};
}

}  // namespace rust_syntax::lifetime
