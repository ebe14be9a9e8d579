// The `test` attribute's arguments: the input is Rust text (a NUL byte
// splits it into the arguments and the item; without one the item is a
// one-parameter test function), lexed with one span per token and run
// through the meta-list parser, parse_args and the expansion. The manifest
// directory is the sandbox, and inputs whose literals could name a path
// outside it are skipped. Properties: no crash and no exception; an error
// has a message and names a span of the input (or the call site); a parsed
// meta list prints back token for token; an expansion prints to text that
// lexes back to the same text.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz/support/check.hpp"
#include "fuzz/support/tokens.hpp"
#include "fuzz/support/sandbox.hpp"
#include "macros-core/src/test_attr.hpp"
#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/item.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/to_tokens.hpp"

namespace {

using namespace rust_syntax;
namespace test_attr = vorn_macros_core::test_attr;

// The text of a stream with every punct Alone: a node re-emits its last
// punct Alone, so spacing is no part of "as written" here.
std::string text_without_spacing(const token::TokenStream& s) {
  std::string out;
  for (const token::TokenTree& t : s) {
    if (const token::Group* g = t.group()) {
      out += "(" + std::to_string(static_cast<int>(g->delimiter)) + " " + text_without_spacing(g->contents()) + ")";
    } else if (const token::Punct* p = t.punct()) {
      out += std::string(1, p->ch) + " ";
    } else {
      out += printer::to_string(t) + " ";
    }
  }
  return out;
}

void check_error(const error::Error& e, std::uint32_t last_span, const char* what) {
  VORN_FUZZ_CHECK(!e.message.empty(), "{}: an error without a message", what);
  for (token::Span s : {e.start, e.end}) {
    VORN_FUZZ_CHECK(s.id == 0 || (s.id >= token::first_input_span_id && s.id <= last_span),
                    "{}: error at span {} not in the input", what, s.id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn_fuzz::support::sandbox::enter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = text.find('\0');
  auto args_lexed = lexer::lex(text.substr(0, nul));
  auto item_lexed =
      lexer::lex(nul == std::string_view::npos ? std::string_view("async fn t(a: A) {}") : text.substr(nul + 1));
  if (!args_lexed || !item_lexed) return 0;
  std::uint32_t next = token::first_input_span_id;
  const token::TokenStream streams[] = {vorn_fuzz::support::tokens::numbered(*args_lexed, next),
                                        vorn_fuzz::support::tokens::numbered(*item_lexed, next)};
  const std::uint32_t last = next - 1;
  if (!vorn_fuzz::support::sandbox::confined(streams)) return 0;

  try {
    auto metas = parse::parse_all(streams[0], attr::parse_meta_list);
    if (metas) {
      VORN_FUZZ_CHECK(text_without_spacing(to_tokens::to_token_stream(*metas)) == text_without_spacing(streams[0]),
                      "the meta list does not print back as written");
      if (auto parsed = test_attr::parse_args(*metas); !parsed) check_error(parsed.error(), last, "parse_args");
    } else {
      check_error(metas.error(), last, "meta list");
    }
    auto item = parse::parse_all(streams[1], item::parse_item_fn);
    if (!item) {
      check_error(item.error(), last, "function item");
      return 0;
    }
    auto out = test_attr::expand(streams[0], *item);
    if (!out) {
      if (const error::Error* e = out.error().syntax()) check_error(*e, last, "expand");
      return 0;
    }
    const std::string printed = printer::to_string(*out);
    auto relexed = lexer::lex(printed);
    VORN_FUZZ_CHECK(relexed, "the expansion does not lex: {}", relexed ? "" : relexed.error().message);
    VORN_FUZZ_CHECK(printer::to_string(*relexed) == printed, "the expansion prints differently after lexing");
  } catch (const std::exception& e) {
    VORN_FUZZ_CHECK(false, "exception: {}", e.what());
  }
  return 0;
}
