/*
 * Tests the next token against alternatives and builds an error message from those that failed.
 * The specific peeks work out a match and a display text and hand both to the general peek, which
 * records failures in expected_ for error to read. The stream is held by reference, so it must
 * outlive this object and should not advance between the first peek and the error.
 */
#include "rust-syntax/src/lookahead.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "rust-syntax/src/literal.hpp"

namespace rust_syntax::lookahead {
using token::Delimiter;

bool Lookahead::peek(bool matched, std::string display) {
  // An alternative tried twice is listed once, and the list keeps the order of first failure,
  // which is the order in the message.
  if (!matched && std::find(expected_.begin(), expected_.end(), display) == expected_.end())
    expected_.push_back(std::move(display));
  return matched;
}

bool Lookahead::peek_keyword(std::string_view word) {
  return peek(input_.peek_ident(word), fmt::format("`{}`", word));
}

bool Lookahead::peek_punct(std::string_view seq) {
  return peek(input_.peek_punct(seq), fmt::format("`{}`", seq));
}

bool Lookahead::peek_ident() {
  const token::Ident* i = input_.peek_ident();
  // A raw identifier passes even when its name is a keyword, as in r#fn.
  return peek(i && (i->raw || !parse::is_keyword(i->name)), "identifier");
}

bool Lookahead::peek_lifetime() {
  bool matched = false;
  if (const token::Punct* p = input_.peek_punct(); p && p->ch == '\'' && p->spacing == token::Spacing::Joint) {
    parse::ParseStream ahead = input_.fork();
    ahead.next_punct();
    matched = ahead.peek_ident() != nullptr;
  }
  return peek(matched, "lifetime");
}

bool Lookahead::peek_literal() { return peek(input_.peek_literal() != nullptr, "literal"); }

bool Lookahead::peek_lit_str() {
  const token::Literal* l = input_.peek_literal();
  return peek(l && literal::literal_kind(*l) == literal::LiteralKind::Str, "string literal");
}

bool Lookahead::peek_group(Delimiter delimiter) {
  const char* what = "invisible group";
  switch (delimiter) {
    case Delimiter::Parenthesis: what = "parentheses"; break;
    case Delimiter::Brace: what = "curly braces"; break;
    case Delimiter::Bracket: what = "square brackets"; break;
    case Delimiter::None: break;
  }
  return peek(input_.peek_group(delimiter) != nullptr, what);
}

error::Error Lookahead::error() const {
  switch (expected_.size()) {
    case 0:
      // Built directly because the stream's own error would add its end-of-input prefix to a
      // message that has nothing to follow it.
      return input_.is_empty() ? error::Error(input_.scope(), "unexpected end of input")
                               : input_.error("unexpected token");
    case 1:
      return input_.error("expected " + expected_[0]);
    case 2:
      return input_.error("expected " + expected_[0] + " or " + expected_[1]);
    default:
      return input_.error(fmt::format("expected one of: {}", fmt::join(expected_, ", ")));
  }
}

}  // namespace rust_syntax::lookahead
