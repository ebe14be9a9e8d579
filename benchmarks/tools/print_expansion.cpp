// Prints what macro calls expand to, as Rust text, the way the compiler
// receives the tokens from the bridge: each input line is `MACRO<TAB>INPUT`
// (MACRO an entry of the bridge's table, such as `expand_query`, `migrate` or
// `derive_from_row`; INPUT the macro's input on one line), each output line
// the tokens that call returns. Runs in the package named by
// CARGO_MANIFEST_DIR, like the macros. scripts/check-ratio.sh writes a
// crate's calls out with it, to compare build times with the macros'.
//
// With `--time`, prints nothing of the expansions but how long the calls
// took through the C ABI (the input buffer decoded, the expansion written in
// the output format), each call once, as in a compiler process: microseconds
// per call, the first call (which pays for what a process initialises once)
// apart.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/src/abi.hpp"
#include "bridge/src/entries/table.hpp"
#include "bridge/src/wire.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"

int main(int argc, char** argv) {
  using rust_syntax::token::TokenStream;
  const bool timing = argc > 1 && std::string_view(argv[1]) == "--time";
  std::chrono::steady_clock::duration spent{}, first{};
  std::size_t calls = 0;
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
    if (timing) {
      const std::vector<std::uint8_t> input = vorn_bridge::wire::encode_input(streams);
      const std::string name = line.substr(0, tab);
      std::uint8_t* out = nullptr;
      std::size_t out_len = 0;
      const auto start = std::chrono::steady_clock::now();
      const int rc = vorn_expand(name.data(), name.size(), input.data(), input.size(), &out, &out_len);
      (calls == 0 ? first : spent) += std::chrono::steady_clock::now() - start;
      if (rc != 0 || out_len == 0 || out[0] != vorn_bridge::wire::status_tokens) {
        std::cerr << "print_expansion: the call failed: " << line << "\n";
        return 1;
      }
      vorn_free(out, out_len);
      ++calls;
      continue;
    }
    try {
      std::cout << rust_syntax::printer::to_string(entry->run(std::span<const TokenStream>(streams))) << "\n";
    } catch (const vorn_support::Fatal& f) {
      std::cerr << "print_expansion: fatal: " << f.what() << "\n";
      return 1;
    }
  }
  if (timing && calls > 1) {
    using us = std::chrono::duration<double, std::micro>;
    std::printf("%zu calls: the first %.0f us, the others %.1f us per call\n", calls, us(first).count(),
                us(spent).count() / static_cast<double>(calls - 1));
  }
  return 0;
}
