/*
 * Runs one macro expansion through the C entry and checks the returned buffer as its receiver
 * would read it. The buffer is copied and freed first; its leading status byte then selects either
 * a check of the message length or a decode followed by a lexer check of each identifier and
 * literal. Any violation aborts through VORN_FUZZ_CHECK.
 */
#include "fuzz/support/expansion.hpp"

#include <string>
#include <vector>

#include "bridge/src/abi.hpp"
#include "bridge/src/wire.hpp"
#include "fuzz/support/check.hpp"
#include "fuzz/support/tokens.hpp"
#include "rust-syntax/src/lexer.hpp"

namespace vorn_fuzz::support::expansion {
namespace {

namespace rs = rust_syntax;
using namespace rust_syntax::token;

// What Ident::new / Ident::new_raw accept: the text lexes as one identifier.
void check_ident(const Ident& id) {
  // The name must come back unchanged and not raw: rawness lives in the separate flag, so a name
  // spelled `r#type` fails.
  auto lexed = rs::lexer::lex(id.name);
  VORN_FUZZ_CHECK(lexed && lexed->size() == 1 && (*lexed)[0].ident() &&
                      (*lexed)[0].ident()->name == id.name && !(*lexed)[0].ident()->raw,
                  "generated identifier `{}` is not one identifier", id.name);
}

// What `str::parse::<Literal>()` accepts: one literal, or a minus and one
// number literal.
void check_literal(const Literal& lit) {
  auto lexed = rs::lexer::lex(lit.text);
  VORN_FUZZ_CHECK(lexed.has_value(), "generated literal {} does not lex: {}", lit.text, lexed.error().message);
  const auto& ts = *lexed;
  bool one = ts.size() == 1 && ts[0].literal();
  // A negative number lexes as two tokens, `-` and `1`. The digit test keeps out a minus before
  // another kind of literal, such as a string.
  bool negative = ts.size() == 2 && ts[0].punct() && ts[0].punct()->ch == '-' && ts[1].literal() &&
                  !ts[1].literal()->text.empty() && ts[1].literal()->text[0] >= '0' &&
                  ts[1].literal()->text[0] <= '9';
  VORN_FUZZ_CHECK(one || negative, "generated literal {} is not one literal", lit.text);
}

void check_stream(const TokenStream& out) {
  tokens::for_each_leaf(std::span(&out, 1), [](const TokenTree& t) {
    if (const auto* id = t.ident()) {
      check_ident(*id);
    } else if (const auto* l = t.literal()) {
      check_literal(*l);
    }
    return true;
  });
}

}  // namespace

void expand_and_check(std::string_view macro, std::span<const std::uint8_t> input) {
  std::uint8_t* out = nullptr;
  std::size_t out_len = 0;
  const int rc = vorn_expand(macro.data(), macro.size(), input.data(), input.size(), &out, &out_len);
  // A zero return code only means that a buffer exists; success or a fatal error is told by its
  // first byte.
  VORN_FUZZ_CHECK(rc == 0 && out != nullptr, "vorn_expand returned {} without a buffer", rc);
  std::vector<std::uint8_t> buffer(out, out + out_len);
  // vorn_free needs the length as well as the pointer. Freeing right after the copy leaves no
  // later path that has to do it.
  vorn_free(out, out_len);
  VORN_FUZZ_CHECK(!buffer.empty(), "empty output buffer");
  if (buffer[0] == vorn_bridge::wire::status_fatal) {
    VORN_FUZZ_CHECK(buffer.size() >= 5, "fatal output without a message length");
    // The length is little-endian in bytes 1 to 4. The top byte is widened first, since 0x80
    // shifted by 24 would be negative as an int. A 12-byte message makes a 17-byte buffer.
    std::size_t len = buffer[1] | buffer[2] << 8 | buffer[3] << 16 | std::size_t{buffer[4]} << 24;
    VORN_FUZZ_CHECK(len + 5 == buffer.size(), "fatal message length {} in a {}-byte buffer", len, buffer.size());
    return;
  }
  auto stream = vorn_bridge::wire::decode_tokens_output(buffer);
  VORN_FUZZ_CHECK(stream.has_value(), "output does not decode: {}", stream.error().message);
  check_stream(*stream);
}

}  // namespace vorn_fuzz::support::expansion
