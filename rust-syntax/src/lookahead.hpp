#pragma once
// Choosing between alternatives by the next token. Each peek records what
// it looked for, so when none matches the error lists them all:
//
//   lookahead::Lookahead look(input);
//   if (look.peek_keyword("fn")) ...
//   else if (look.peek_punct("#")) ...
//   else return std::unexpected(look.error());   // "expected `fn` or `#`"
//
// One alternative gives "expected X", two "expected X or Y", more "expected
// one of: X, Y, Z"; at the end of the input the message is prefixed as
// ParseStream::error prefixes it.
//
// For a parser whose message is just the list of what it accepts (the
// fixtures' `path` or `scripts`). Where a message is the compiler's or the
// runtime's own text in another form ("expected `struct`, `enum` or `union`",
// "expected `where`, `{`, `(` or `;`", "expected lifetime, identifier or
// `const`"), the parser keeps writing it out, word for word.
#include <string>
#include <string_view>
#include <vector>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::lookahead {

class Lookahead {
 public:
  explicit Lookahead(const parse::ParseStream& input) : input_(input) {}

  // The (non-raw) identifier `word`, shown as `word`.
  bool peek_keyword(std::string_view word);
  // The punct sequence `seq` ("::", "=>"), shown as `seq`.
  bool peek_punct(std::string_view seq);
  // An identifier that is not a keyword: "identifier".
  bool peek_ident();
  // `'name`: "lifetime".
  bool peek_lifetime();
  // Any literal: "literal"; a string literal: "string literal".
  bool peek_literal();
  bool peek_lit_str();
  // A delimited group: "parentheses", "curly braces", "square brackets".
  bool peek_group(token::Delimiter delimiter);
  // Any other test, recorded under `display`.
  bool peek(bool matched, std::string display);

  // "expected ..." at the next token over everything peeked so far.
  error::Error error() const;

 private:
  const parse::ParseStream& input_;
  std::vector<std::string> expected_;
};

}  // namespace rust_syntax::lookahead
