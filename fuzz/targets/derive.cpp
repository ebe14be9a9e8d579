// Derive inputs and their attributes: the input is Rust text, lexed with one
// span per token and run through the derive input parser and the four
// derives (`Type`, `Encode`, `Decode`, `FromRow`), and every part of it goes
// through `rename_all` in each convention. Properties: no crash; a fatal
// condition is one of the two the attribute language defines; an error
// names a span of the input (or the call site) and carries a message; an
// expansion prints to text that lexes back to the same text; `rename_all`
// returns well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz/support/check.hpp"
#include "fuzz/support/tokens.hpp"
#include "macros-core/src/derives/decode.hpp"
#include "macros-core/src/derives/encode.hpp"
#include "macros-core/src/derives/mod.hpp"
#include "macros-core/src/derives/row.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/unicode.hpp"
#include "support/fatal.hpp"

namespace {

using namespace rust_syntax;
namespace derives = vorn_macros_core::derives;
using Expansion = error::Result<token::TokenStream> (*)(const derive::DeriveInput&);

bool is_known_fatal(std::string_view what) {
  return what == "Cannot use both try from and json nullable" ||
         what.starts_with(
             "assertion `left == right` failed: Unrecognized `json` attribute. Valid values are "
             "`json` or `json(nullable)`\n  left: ");
}

bool well_formed_utf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    auto d = unicode::decode_utf8(s, pos);
    if (!d) return false;
    pos += d->length;
  }
  return true;
}

void check_expansion(const char* name, Expansion expand, const derive::DeriveInput& input,
                     std::uint32_t last_span) {
  try {
    auto out = expand(input);
    if (!out) {
      const error::Error& e = out.error();
      VORN_FUZZ_CHECK(!e.message.empty(), "{}: an error without a message", name);
      VORN_FUZZ_CHECK(e.start.id == 0 || (e.start.id >= token::first_input_span_id && e.start.id <= last_span),
                      "{}: error at span {} not in the input", name, e.start.id);
      return;
    }
    const std::string text = printer::to_string(*out);
    auto relexed = lexer::lex(text);
    VORN_FUZZ_CHECK(relexed, "{}: the expansion does not lex: {}", name,
                    relexed ? "" : relexed.error().message);
    VORN_FUZZ_CHECK(printer::to_string(*relexed) == text, "{}: the expansion prints differently after lexing", name);
  } catch (const vorn_support::Fatal& f) {
    VORN_FUZZ_CHECK(is_known_fatal(f.what()), "{}: unexpected fatal condition: {}", name, f.what());
  } catch (const std::exception& e) {
    VORN_FUZZ_CHECK(false, "{}: exception: {}", name, e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (auto pattern : {derives::attributes::RenameAll::LowerCase, derives::attributes::RenameAll::SnakeCase,
                       derives::attributes::RenameAll::UpperCase,
                       derives::attributes::RenameAll::ScreamingSnakeCase,
                       derives::attributes::RenameAll::KebabCase, derives::attributes::RenameAll::CamelCase,
                       derives::attributes::RenameAll::PascalCase}) {
    const std::string renamed = derives::rename_all(text.substr(0, 256), pattern);
    VORN_FUZZ_CHECK(well_formed_utf8(renamed), "rename_all gave ill-formed UTF-8");
  }

  auto lexed = lexer::lex(text);
  if (!lexed) return 0;
  std::uint32_t next = token::first_input_span_id;
  const token::TokenStream tokens = vorn_fuzz::support::tokens::numbered(*lexed, next);
  auto input = derive::parse_derive_input(tokens);
  if (!input) {
    VORN_FUZZ_CHECK(!input.error().message.empty(), "a parse error without a message");
    return 0;
  }
  const std::uint32_t last = next - 1;
  check_expansion("Type", &derives::expand_derive_type_encode_decode, *input, last);
  check_expansion("Encode", &derives::encode::expand_derive_encode, *input, last);
  check_expansion("Decode", &derives::decode::expand_derive_decode, *input, last);
  check_expansion("FromRow", &derives::row::expand_derive_from_row, *input, last);
  return 0;
}
