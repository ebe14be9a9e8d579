// Every exported macro on lexed text: the input is Rust text (a NUL byte
// splits it into the two streams of an attribute macro: arguments, item); it
// is lexed with distinct spans, encoded in the wire format and passed to
// every entry of the table, with one stream and with two. File access stays
// in the sandbox folder. Properties: no crash, only output the Rust side can
// read, and an entry's text, where it gives one, is what the output writer
// makes of its tokens.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/src/entries/table.hpp"
#include "bridge/src/wire.hpp"
#include "fuzz/support/check.hpp"
#include "fuzz/support/expansion.hpp"
#include "fuzz/support/sandbox.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "support/fatal.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn_fuzz::support::sandbox::enter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rs = rust_syntax;
using namespace rust_syntax::token;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = text.find('\0');
  std::vector<TokenStream> streams;
  for (std::string_view part : {text.substr(0, nul), nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1)}) {
    auto lexed = rs::lexer::lex(part, Span{static_cast<std::uint32_t>(first_input_span_id + streams.size())});
    if (!lexed) return 0;
    streams.push_back(std::move(*lexed));
    if (nul == std::string_view::npos) break;
  }
  if (!vorn_fuzz::support::sandbox::confined(streams)) return 0;
  const auto one = vorn_bridge::wire::encode_input(std::span(streams).first(1));
  const auto all = vorn_bridge::wire::encode_input(streams);
  for (const auto& entry : vorn_macros::entries()) {
    vorn_fuzz::support::expansion::expand_and_check(entry.name, one);
    if (streams.size() == 2) vorn_fuzz::support::expansion::expand_and_check(entry.name, all);
    if (entry.text == nullptr) continue;
    try {
      const auto input = std::span<const TokenStream>(streams).first(1);
      if (auto written = entry.text(input)) {
        VORN_FUZZ_CHECK(vorn_bridge::wire::encode_text_output(*written) ==
                            vorn_bridge::wire::encode_tokens_output(entry.run(input)),
                        "the text of `{}` is not what the writer makes of its tokens:\n{}", entry.name, *written);
      }
    } catch (const vorn_support::Fatal&) {
      // Fatal conditions are the bridge's to report (expand_and_check).
    }
  }
  return 0;
}
