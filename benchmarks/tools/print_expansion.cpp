// Prints what macro calls expand to, as Rust text, the way the compiler
// receives the tokens from the bridge: each input line is `MACRO<TAB>INPUT`
// (MACRO an entry of the bridge's table, such as `expand_query`, `migrate` or
// `derive_from_row`; INPUT the macro's input on one line), each output line
// the tokens that call returns. Runs in the package named by
// CARGO_MANIFEST_DIR, like the macros. scripts/check-ratio.sh writes a
// crate's calls out with it, to compare build times with the macros'.
#include <iostream>
#include <span>
#include <string>

#include "bridge/src/entries/table.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"

int main() {
  using rust_syntax::token::TokenStream;
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto tab = line.find('\t');
    const vorn_macros::Entry* entry =
        tab == std::string::npos ? nullptr
                                 : vorn_macros::find_entry(vorn_macros::entries(), line.substr(0, tab));
    if (entry == nullptr) {
      std::cerr << "print_expansion: no macro for the line: " << line << "\n";
      return 1;
    }
    // Span ids from 2 on are input tokens, as the bridge numbers them.
    auto tokens = rust_syntax::lexer::lex(line.substr(tab + 1), rust_syntax::token::Span{2});
    if (!tokens) {
      std::cerr << "print_expansion: the input does not lex: " << tokens.error().message << "\n";
      return 1;
    }
    const TokenStream streams[] = {*tokens};
    try {
      std::cout << rust_syntax::printer::to_string(entry->run(std::span<const TokenStream>(streams))) << "\n";
    } catch (const vorn_support::Fatal& f) {
      std::cerr << "print_expansion: fatal: " << f.what() << "\n";
      return 1;
    }
  }
  return 0;
}
