// The toolkit's syntax trees on lexed text: the input is Rust text (`$(..)`
// standing for an invisible group) parsed to the end as an expression, an
// array expression, a type and a pattern. Properties: no crash; an error has
// a message and a span of the input (or the scope); a parsed node prints
// back exactly the tokens it was read from, spans included (spacing aside:
// a node's last punct is re-emitted Alone; and an invisible group a token was
// read through is not kept), and that print lexes and parses again to a node
// that prints the same; cast detection and block-likeness
// answer without crashing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/check.hpp"
#include "fuzz/support/fragments.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/pat.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/ty.hpp"

namespace {

using namespace rust_syntax;
using token::TokenStream;

constexpr token::Span kScope{1};
constexpr std::uint32_t kHidden = 0xffffffff;

// Tokens and spans in order, groups by delimiter and delimiter spans, punct
// spacing left out; invisible groups only with `keep_none` (a parser reading
// a token through one, as the cursor's token reads do, keeps the token
// without the group). Iterative: the input may nest deeply.
std::vector<std::string> flat(const TokenStream& s, bool keep_none = true) {
  std::vector<std::string> out;
  struct Frame {
    const TokenStream* s;
    std::size_t i;
    std::uint32_t close;
  };
  std::vector<Frame> stack{{&s, 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.s->size()) {
      if (stack.size() > 1 && f.close != kHidden) out.push_back(")" + std::to_string(f.close));
      stack.pop_back();
      continue;
    }
    const token::TokenTree& t = (*f.s)[f.i++];
    if (const token::Group* g = t.group()) {
      const bool hidden = !keep_none && g->delimiter == token::Delimiter::None;
      if (!hidden) out.push_back("(" + std::to_string(int(g->delimiter)) + "@" + std::to_string(g->span_open.id));
      stack.push_back({&g->contents(), 0, hidden ? kHidden : g->span_close.id});
    } else if (const token::Punct* p = t.punct()) {
      out.push_back(std::string(1, p->ch) + "@" + std::to_string(p->span.id));
    } else {
      out.push_back(printer::to_string(t) + "@" + std::to_string(t.span().id));
    }
  }
  return out;
}

bool has_none_group(const TokenStream& s) {
  for (const auto& t : s)
    if (const token::Group* g = t.group()) {
      if (g->delimiter == token::Delimiter::None || has_none_group(g->contents())) return true;
    }
  return false;
}

template <class F>
void check(const char* what, const TokenStream& input, std::uint32_t last_span, F&& parser) {
  auto r = parse::parse_all(input, parser, kScope);
  if (!r) {
    const error::Error& e = r.error();
    VORN_FUZZ_CHECK(!e.message.empty(), "{}: an error without a message", what);
    VORN_FUZZ_CHECK(e.start == kScope || (e.start.id >= token::first_input_span_id && e.start.id <= last_span),
                    "{}: error at span {} outside the input: {}", what, e.start.id, e.message);
    return;
  }
  const TokenStream printed = to_tokens::to_token_stream(*r);
  const bool exact = !has_none_group(input);
  VORN_FUZZ_CHECK(flat(printed, exact) == flat(input, exact),
                  "{}: does not print back as read\n  read:    {}\n  printed: {}", what,
                  printer::to_string(input), printer::to_string(printed));
  const std::string text = printer::to_string(printed);
  auto relexed = lexer::lex(text);
  if (!relexed) return;  // an invisible group's contents may not stand alone as text
  auto again = parse::parse_all(*relexed, parser);
  // Text loses the invisible groups, so only inputs without them must reparse.
  if (!has_none_group(input)) {
    VORN_FUZZ_CHECK(again.has_value(), "{}: the print does not parse again: {}\n  text: {}", what,
                    again ? "" : again.error().message, text);
  }
  if (again) {
    VORN_FUZZ_CHECK(printer::to_string(to_tokens::to_token_stream(*again)) == printer::to_string(*relexed),
                    "{}: the reparsed node prints differently\n  text: {}", what, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lexed = lexer::lex(text);
  if (!lexed) return 0;
  std::uint32_t next = token::first_input_span_id;
  const TokenStream input = vorn_fuzz::support::fragments::with_fragments(*lexed, next);
  const std::uint32_t last = next - 1;

  check("expr", input, last, [](parse::ParseStream& s) -> error::Result<expr::Expr> {
    auto e = expr::parse_expr(s);
    if (e) {
      (void)expr::outermost_cast(*e);
      (void)expr::is_block_like(*e);
    }
    return e;
  });
  check("no-struct expr", input, last, [](parse::ParseStream& s) { return expr::parse_expr_no_struct(s); });
  check("array", input, last, [](parse::ParseStream& s) { return expr::parse_expr_array(s); });
  check("type", input, last, [](parse::ParseStream& s) -> error::Result<ty::Type> {
    auto t = ty::parse_type(s);
    if (t) (void)ty::is_infer(*t);
    return t;
  });
  check("pattern", input, last, [](parse::ParseStream& s) { return pat::parse_pat_multi(s); });
  return 0;
}
