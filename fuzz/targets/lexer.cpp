// The lexer on arbitrary text (what users write in string literals that the
// macros parse as Rust). Property: printing what was lexed gives text that
// lexes again to the same tokens, and prints the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/check.hpp"
#include "fuzz/support/tokens.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rs = rust_syntax;
using namespace rust_syntax::token;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokens = rs::lexer::lex(text, Span{7});
  if (!tokens) {
    const auto& e = tokens.error();
    VORN_FUZZ_CHECK(!e.message.empty(), "an error without a message");
    VORN_FUZZ_CHECK(e.start == Span{7} && e.end == Span{7}, "error not at the text's span: {}", e.message);
    return 0;
  }
  const std::string printed = rs::printer::to_string(*tokens);
  auto again = rs::lexer::lex(printed);
  VORN_FUZZ_CHECK(again.has_value(), "printed text does not lex: {}\n  printed: {}", again.error().message, printed);
  VORN_FUZZ_CHECK(vorn_fuzz::support::tokens::same(*tokens, *again), "printed text lexes differently\n  printed: {}", printed);
  const std::string reprinted = rs::printer::to_string(*again);
  VORN_FUZZ_CHECK(reprinted == printed, "printing is not stable\n  first:  {}\n  second: {}", printed, reprinted);
  return 0;
}
