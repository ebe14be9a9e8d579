/*
 * Bounds the recursion of node parsers and reads operators as whole units from single-character
 * puncts. A DepthGuard only counts, so a parser that holds one must itself ask exceeded and return
 * too_deep. peek_op decides whether an operator ends where the caller expects; parse_op, take_op
 * and parse_outer_attrs build on it, while parse_punct_char leaves that check out so that a joined
 * operator can be split.
 */
#include "rust-syntax/src/node.hpp"

#include <fmt/format.h>

namespace rust_syntax::node {
using namespace rust_syntax::token;

namespace {
// The guards alive on a thread share this counter, so nesting adds up across different node
// parsers.
thread_local std::size_t depth = 0;
}

DepthGuard::DepthGuard(std::size_t units) : units_(units) { depth += units; }
// Gives back the units taken by add as well, since units_ grew with them.
DepthGuard::~DepthGuard() { depth -= units_; }
void DepthGuard::add() {
  ++units_;
  ++depth;
}
// A depth of exactly 128 is still accepted; 129 is refused.
bool DepthGuard::exceeded() const { return depth > max_depth; }

error::Error too_deep(const parse::ParseStream& input) {
  return input.error("nesting too deep to parse");
}

bool peek_op(const parse::ParseStream& input, std::string_view seq) {
  if (!input.peek_punct(seq)) return false;
  // `seq` must be the whole operator: `&` is not the start of `&&`, nor `=`
  // of `==`. Single characters that the grammar splits are read with
  // parse_punct_char instead.
  parse::ParseStream f = input.fork();
  Punct last{};
  // peek_punct has matched the whole sequence, so these reads cannot come back empty.
  for (std::size_t i = 0; i < seq.size(); ++i) last = *f.next_punct();
  if (last.spacing == Spacing::Joint) {
    const Punct* next = f.peek_punct();
    if (next) {
      // The longer operators that start with `seq`.
      static constexpr std::string_view ops[] = {
          "&&", "||", "::", "->", "=>", "==", "!=", "<=", ">=", "<<", ">>", "+=", "-=",
          "*=", "/=", "%=", "^=", "&=", "|=", "<<=", ">>=", "..", "...", "..="};
      // One more character is enough, since the two-character start of each three-character
      // operator is listed too: `<` before `<=` makes `<<`, which is found. `=` before `-` makes
      // `=-`, which is no operator, so `=` stands.
      std::string longer(seq);
      longer += next->ch;
      for (std::string_view op : ops)
        if (op == longer) return false;
    }
  }
  return true;
}

[[nodiscard]] error::Result<TokenStream> parse_op(parse::ParseStream& input, std::string_view seq) {
  if (!peek_op(input, seq)) return std::unexpected(input.error(fmt::format("expected `{}`", seq)));
  TokenStream out;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    Punct p = *input.next_punct();
    if (i + 1 == seq.size()) p.spacing = Spacing::Alone;
    out.push(p);
  }
  return out;
}

std::optional<TokenStream> take_op(parse::ParseStream& input, std::string_view seq) {
  if (!peek_op(input, seq)) return std::nullopt;
  // The peek has just succeeded, so parse_op cannot fail here.
  return *parse_op(input, seq);
}

[[nodiscard]] error::Result<Punct> parse_punct_char(parse::ParseStream& input, char ch) {
  const Punct* p = input.peek_punct();
  if (!p || p->ch != ch) return std::unexpected(input.error(fmt::format("expected `{}`", ch)));
  Punct out = *input.next_punct();
  out.spacing = Spacing::Alone;
  return out;
}

Group regroup(const Group& original, TokenStream contents) {
  Group g(original.delimiter, std::move(contents), original.span);
  g.span_open = original.span_open;
  g.span_close = original.span_close;
  return g;
}

}  // namespace rust_syntax::node

namespace rust_syntax::node {
using namespace rust_syntax::token;

[[nodiscard]] error::Result<TokenStream> parse_outer_attrs(parse::ParseStream& input) {
  TokenStream out;
  // A `#` inside an invisible group belongs to the fragment, not here.
  while (input.peek_tree() && input.peek_tree()->punct() && peek_op(input, "#")) {
    // The fork is committed only once a bracket group follows, so the `#` of an inner attribute
    // `#![...]` stays unread.
    parse::ParseStream f = input.fork();
    Punct pound = *f.next_punct();
    if (!f.peek_group(Delimiter::Bracket)) break;
    parse::Delimited d = *f.parse_delimited(Delimiter::Bracket);
    input.advance_to(f);
    pound.spacing = Spacing::Alone;
    out.push(pound);
    out.push(d.group);
  }
  return out;
}

}  // namespace rust_syntax::node
