#pragma once
// Lifetimes and labels: `'a`, `'static`, `'_` (a Joint `'` and an
// identifier).
#include <string>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::lifetime {

struct Lifetime {
  token::Punct apostrophe;  // Joint
  token::Ident ident;

  // "'a"
  std::string name() const { return "'" + ident.name; }
  token::Span span() const { return apostrophe.span; }
  void to_tokens(token::TokenStream& out) const;
};

bool peek_lifetime(const parse::ParseStream& input);
// A lifetime not followed by `+`. Followed by one it starts a trait object
// without `dyn` (`'a + Send`), a type; so where a lifetime or a type may
// stand (a generic argument, a where predicate) this decides, as the
// compiler does.
bool peek_standalone_lifetime(const parse::ParseStream& input);
// "expected lifetime".
[[nodiscard]] error::Result<Lifetime> parse_lifetime(parse::ParseStream& input);

}  // namespace rust_syntax::lifetime
