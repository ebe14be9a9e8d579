// Prints the expansion of derive calls as Rust text, the way the compiler
// receives it from the bridge: each input line is `DERIVE<TAB>ITEM` (DERIVE
// one of Type, Encode, Decode, FromRow; ITEM on one line), each output line
// the tokens that call returns. Used to write a crate's derived code out by
// hand (scripts/derive-check-ratio.sh).
#include <iostream>
#include <span>
#include <string>

#include "bridge/src/entries/derive.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"

int main() {
  using rust_syntax::token::TokenStream;
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string derive = line.substr(0, tab);
    auto (*entry)(std::span<const TokenStream>)->TokenStream =
        derive == "Type"      ? &vorn_macros::derive_type
        : derive == "Encode"  ? &vorn_macros::derive_encode
        : derive == "Decode"  ? &vorn_macros::derive_decode
        : derive == "FromRow" ? &vorn_macros::derive_from_row
                              : nullptr;
    auto tokens = rust_syntax::lexer::lex(line.substr(tab + 1));
    if (!entry || !tokens) {
      std::cerr << "print_derive: cannot expand: " << line << "\n";
      status = 1;
      continue;
    }
    const TokenStream streams[] = {*tokens};
    std::cout << rust_syntax::printer::to_string(entry(std::span<const TokenStream>(streams)))
              << "\n";
  }
  return status;
}
