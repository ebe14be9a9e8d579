// The C entry on raw bytes: the first byte picks a macro of the table (or a
// name it does not have), the rest is the input buffer as the Rust side would
// send it. Properties: no crash, the output is what the Rust side can read,
// an input that decodes encodes back to the same bytes, and its streams
// written as output (runs of call-site tokens as text) decode back to the
// same tokens with the same spans.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bridge/src/entries/table.hpp"
#include "bridge/src/wire.hpp"
#include "fuzz/support/check.hpp"
#include "fuzz/support/expansion.hpp"
#include "fuzz/support/sandbox.hpp"
#include "fuzz/support/tokens.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn_fuzz::support::sandbox::enter();
  return 0;
}

namespace {

// Every leaf as kind, text and span: what the output encoding must keep
// (a punct's spacing may change where the compiler cannot tell it apart).
std::vector<std::string> leaves(const rust_syntax::token::TokenStream& s) {
  std::vector<std::string> out;
  vorn_fuzz::support::tokens::for_each_leaf(std::span(&s, 1), [&](const rust_syntax::token::TokenTree& t) {
    std::string text = std::to_string(t.span().id) + ":";
    if (const auto* i = t.ident()) text += (i->raw ? "r#" : "") + i->name;
    if (const auto* p = t.punct()) text += p->ch;
    if (const auto* l = t.literal()) text += l->text;
    out.push_back(std::move(text));
    return true;
  });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto table = vorn_macros::entries();
  const std::size_t pick = data[0] % (table.size() + 1);
  const std::string name = pick < table.size() ? std::string(table[pick].name) : "no_such_macro";
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  auto streams = vorn_bridge::wire::decode_input(input);
  if (streams) {
    auto again = vorn_bridge::wire::encode_input(*streams);
    VORN_FUZZ_CHECK(std::equal(again.begin(), again.end(), input.begin(), input.end()),
                    "decoding and encoding again changes the buffer");
    for (const auto& stream : *streams) {
      auto back = vorn_bridge::wire::decode_tokens_output(vorn_bridge::wire::encode_tokens_output(stream));
      VORN_FUZZ_CHECK(back.has_value(), "a stream written as output does not decode: {}", back.error().message);
      VORN_FUZZ_CHECK(leaves(*back) == leaves(stream), "a stream written as output decodes to other tokens");
    }
    if (!vorn_fuzz::support::sandbox::confined(*streams)) return 0;
  }
  vorn_fuzz::support::expansion::expand_and_check(name, input);
  return 0;
}
