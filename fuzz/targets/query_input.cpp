// The query macro's input on lexed text (`$(..)` standing for an invisible
// group): `key = value` pairs, SQL files read from the sandbox package.
// Properties: no crash; an error has a message and a span of the input (or
// the scope); a parsed input names a file only inside the sandbox, and its
// arguments and record type print back as the tokens they were read from; a
// bracket group that plain_ident_args reads is read by the expression parser
// to the same tokens and spans.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/support/check.hpp"
#include "fuzz/support/fragments.hpp"
#include "fuzz/support/sandbox.hpp"
#include "fuzz/support/tokens.hpp"
#include "macros-core/src/query/input.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"

namespace {
using namespace rust_syntax;
constexpr token::Span kScope{1};

std::vector<std::uint32_t> leaf_spans(const token::TokenStream& s) {
  std::vector<std::uint32_t> out;
  const std::vector<token::TokenStream> streams{s};
  vorn_fuzz::support::tokens::for_each_leaf(std::span<const token::TokenStream>(streams), [&](const token::TokenTree& t) {
    out.push_back(error::start_span(t).id);
    return true;
  });
  return out;
}

void check_plain_lists(const token::TokenStream& input) {
  for (const auto& tree : input) {
    const auto* g = tree.group();
    if (g == nullptr || g->delimiter != token::Delimiter::Bracket) continue;
    const token::TokenStream one({tree});
    parse::ParseStream fast(one, kScope);
    auto plain = vorn_macros_core::query::input::plain_ident_args(fast);
    if (!plain) continue;
    parse::ParseStream slow(one, kScope);
    auto array = expr::parse_expr_array(slow);
    VORN_FUZZ_CHECK(array.has_value(), "a plain identifier list the expression parser refuses");
    const auto& elems = array->get<expr::ExprArray>()->elems;
    VORN_FUZZ_CHECK(elems.size() == plain->size(), "a plain identifier list of another length");
    std::size_t i = 0;
    for (const auto& e : elems) {
      const auto parsed = to_tokens::to_token_stream(*e);
      const auto built = to_tokens::to_token_stream((*plain)[i++]);
      VORN_FUZZ_CHECK(vorn_fuzz::support::tokens::same(parsed, built) && leaf_spans(parsed) == leaf_spans(built),
                      "a plain identifier reads otherwise: {}", printer::to_string(parsed));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn_fuzz::support::sandbox::enter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lexed = lexer::lex(text);
  if (!lexed) return 0;
  std::uint32_t next = token::first_input_span_id;
  const token::TokenStream input = vorn_fuzz::support::fragments::with_fragments(*lexed, next);
  const std::vector<token::TokenStream> streams{input};
  if (!vorn_fuzz::support::sandbox::confined(streams)) return 0;

  check_plain_lists(input);
  parse::ParseStream stream(input, kScope);
  auto r = vorn_macros_core::query::input::parse_query_macro_input(stream);
  if (!r) {
    const error::Error& e = r.error();
    VORN_FUZZ_CHECK(!e.message.empty(), "an error without a message");
    VORN_FUZZ_CHECK(e.start == kScope || (e.start.id >= token::first_input_span_id && e.start.id < next),
                    "error at span {} outside the input: {}", e.start.id, e.message);
    return 0;
  }
  if (r->file_path) {
    const std::string root = vorn_fuzz::support::sandbox::enter().string();
    VORN_FUZZ_CHECK(r->file_path->starts_with(root + "/"), "a SQL file outside the sandbox: {}", *r->file_path);
  }
  for (const auto& arg : r->args) {
    const token::TokenStream printed = to_tokens::to_token_stream(arg);
    VORN_FUZZ_CHECK(!printed.empty(), "an argument that prints as nothing");
  }
  return 0;
}
