// Prints what `expand_query!` expands to, for each line of standard input
// (the macro's input as Rust text: `source = "...", args = [a]`), one
// expansion per line, as Rust text. Runs in the package named by
// CARGO_MANIFEST_DIR, like the macro. scripts/query-check-ratio.sh writes
// these expansions out by hand to compare build times with the macro's.
#include <iostream>
#include <string>

#include "bridge/src/entries/expand_query.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto tokens = rust_syntax::lexer::lex(line, rust_syntax::token::Span{2});
    if (!tokens) {
      std::cerr << "input does not lex: " << tokens.error().message << "\n";
      return 1;
    }
    const rust_syntax::token::TokenStream streams[] = {*tokens};
    try {
      std::cout << rust_syntax::printer::to_string(vorn_macros::expand_query(streams)) << "\n";
    } catch (const vorn_support::Fatal& f) {
      std::cerr << "fatal: " << f.what() << "\n";
      return 1;
    }
  }
  return 0;
}
