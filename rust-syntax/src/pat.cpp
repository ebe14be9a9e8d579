/*
 * Parses Rust patterns from a ParseStream into Pat nodes and prints such nodes back as tokens.
 * parse_pat_multi reads alternatives joined by `|`, and parse_pat reads one of them, choosing its
 * form by peeking at the next tokens. Bracketed forms hand their contents back to parse_pat_multi
 * through parse_list or parse_struct_pat, on a cursor of their own. Printing starts at
 * Pat::to_tokens, which dispatches to Printer and relies on the punctuation and groups the parser
 * stored in the nodes.
 */
#include "rust-syntax/src/pat.hpp"

#include "rust-syntax/src/expr.hpp"
#include "support/try.hpp"

namespace rust_syntax::pat {

PatKind::PatKind(const PatKind&) = default;
PatKind::PatKind(PatKind&&) noexcept = default;
PatKind::~PatKind() = default;
// The move constructor is declared noexcept, so an alternative whose move threw would end the
// program. This turns such an alternative into a compile error.
static_assert(std::is_nothrow_move_constructible_v<PatKind::variant> && std::is_nothrow_move_assignable_v<PatKind::variant>);
using namespace rust_syntax::token;
using node::Box;
using node::regroup;
using parse::ParseStream;

// ---- printing ---------------------------------------------------------------

void FieldPat::to_tokens(TokenStream& out) const {
  // member already contains the colon and is empty for a shorthand field, so `x: p` and plain `x`
  // print through the same three steps.
  to_tokens::append(out, attrs);
  out.extend(member);
  to_tokens::append(out, pat);
}

namespace {

// std::visit needs a call that fits each alternative of the variant, so a new pattern kind without
// an overload here does not compile.
struct Printer {
  TokenStream& out;

  void operator()(const PatIdent& p) {
    to_tokens::append(out, p.by_ref);
    to_tokens::append(out, p.mutability);
    out.push(p.ident);
    out.extend(p.at);
    to_tokens::append(out, p.subpat);
  }
  void operator()(const PatLit& p) { to_tokens::append(out, p.expr); }
  void operator()(const PatMacro& p) {
    p.path.to_tokens(out);
    out.push(p.bang);
    // Macro arguments are not parsed as patterns, so their group goes out as it was read. The
    // bracketed patterns below print their contents from the child nodes instead.
    out.push(p.delimiter);
  }
  void operator()(const PatOr& p) {
    out.extend(p.leading_vert);
    p.cases.to_tokens(out);
  }
  void operator()(const PatParen& p) { out.push(regroup(p.paren, to_tokens::to_token_stream(p.pat))); }
  void operator()(const PatPath& p) { p.path.to_tokens(out); }
  // Either end may be missing, so `a..=b`, `..=b` and `a..` all print through this one sequence.
  void operator()(const PatRange& p) {
    to_tokens::append(out, p.start);
    out.extend(p.limits);
    to_tokens::append(out, p.end);
  }
  void operator()(const PatReference& p) {
    out.push(p.and_token);
    to_tokens::append(out, p.mutability);
    to_tokens::append(out, p.pat);
  }
  void operator()(const PatRest& p) { out.extend(p.dot2); }
  void operator()(const PatSlice& p) { out.push(regroup(p.bracket, to_tokens::to_token_stream(p.elems))); }
  void operator()(const PatStruct& p) {
    p.path.to_tokens(out);
    TokenStream inner = to_tokens::to_token_stream(p.fields);
    // rest holds the `..` with its attributes. The comma in front of it is part of the punctuation
    // kept in fields.
    inner.extend(p.rest);
    out.push(regroup(p.brace, std::move(inner)));
  }
  void operator()(const PatTuple& p) { out.push(regroup(p.paren, to_tokens::to_token_stream(p.elems))); }
  void operator()(const PatTupleStruct& p) {
    p.path.to_tokens(out);
    out.push(regroup(p.paren, to_tokens::to_token_stream(p.elems)));
  }
  void operator()(const PatWild& p) { out.push(p.underscore); }
  void operator()(const PatGroup& p) { out.push(regroup(p.group, to_tokens::to_token_stream(p.pat))); }
};

}  // namespace

void Pat::to_tokens(TokenStream& out) const { std::visit(Printer{out}, kind); }

// ---- parsing ----------------------------------------------------------------

namespace {

using expr::Expr;

bool peek_range(const ParseStream& input) {
  // peek_op refuses an operator that is the start of a longer one, so `..` does not match in front
  // of `..=` or `...`, and all three have to be asked for.
  return input.peek_op("..") || input.peek_op("..=") || input.peek_op("...");
}

// A literal, `-lit`, `true`/`false` as an expression.
bool peek_lit(const ParseStream& input) {
  // A `-` is enough here; whether a literal follows it is not checked. peek_op keeps `->` and `-=`
  // from matching.
  return input.peek_literal() || input.peek_op("-") || input.peek_ident("true") ||
         input.peek_ident("false");
}

[[nodiscard]] error::Result<Expr> parse_lit_expr(ParseStream& input) { return expr::parse_const_argument(input); }

// A range end: a literal, a path or a const block.
bool peek_range_end(const ParseStream& input);

[[nodiscard]] error::Result<Expr> parse_range_end(ParseStream& input) {
  // Gives one message for anything that cannot start a range end. Past this test the input is a
  // literal, `const` or the start of a path, which the branches below take in that order.
  if (!peek_range_end(input)) return std::unexpected(input.error("expected literal or path"));
  if (peek_lit(input)) return parse_lit_expr(input);
  if (input.peek_ident("const")) {
    Ident k = *input.next_ident();
    expr::Block block = TRY(expr::parse_block(input));
    return Expr{{}, expr::ExprConst{std::move(k), std::move(block)}};
  }
  path::QPath qpath = TRY(path::parse_qpath(input, path::PathStyle::Expr));
  return Expr{{}, expr::ExprPath{std::move(qpath)}};
}

bool peek_range_end(const ParseStream& input) {
  return peek_lit(input) || path::peek_qpath_start(input) || input.peek_ident("const");
}

// After a range start: `..=end`, `...end`, `..end` or `..`.
[[nodiscard]] error::Result<Pat> parse_range_rest(ParseStream& input, Expr start) {
  // The caller has read the start and seen a range operator. After `..=` and `...` an end is
  // required, while `..` may stand without one: in `(1..)` nothing follows, so r.end stays empty.
  PatRange r{node::Box<Expr>(std::move(start)), {}, std::nullopt};
  if (auto t = input.take_op("..=")) {
    r.limits = std::move(*t);
    r.end = node::Box<Expr>(TRY(parse_range_end(input)));
  } else if (auto d = input.take_op("...")) {
    r.limits = std::move(*d);
    r.end = node::Box<Expr>(TRY(parse_range_end(input)));
  } else {
    r.limits = TRY(input.parse_op(".."));
    if (peek_range_end(input)) r.end = node::Box<Expr>(TRY(parse_range_end(input)));
  }
  return Pat{std::move(r)};
}

// Reads the contents of a bracketed list up to its end. A trailing comma is kept in the list,
// because parse_pat needs it to tell `(a)` from `(a,)`.
template <class F>
[[nodiscard]] error::Result<punctuated::Punctuated<Box<Pat>>> parse_list(ParseStream& content, F&& item) {
  punctuated::Punctuated<Box<Pat>> list;
  while (!content.is_empty()) {
    list.push_value(Box<Pat>(TRY(item(content))));
    if (content.is_empty()) break;
    list.push_punct(TRY(content.parse_separator(",")));
  }
  return list;
}

[[nodiscard]] error::Result<Pat> parse_ident_pat(ParseStream& input) {
  PatIdent p;
  // The order is fixed: after `mut`, a `ref` is no longer looked for, so `mut ref x` fails in
  // parse_ident as a keyword.
  if (input.peek_ident("ref")) p.by_ref = *input.next_ident();
  if (input.peek_ident("mut")) p.mutability = *input.next_ident();
  const Ident* i = input.peek_ident();
  // `self` is a keyword that parse_ident refuses, so it is taken by hand.
  if (i && !i->raw && i->name == "self") p.ident = *input.next_ident();
  else p.ident = TRY(parse::parse_ident(input));
  if (input.peek_op("@")) {
    p.at.push(TRY(input.parse_char('@')));
    // parse_pat stops before a `|`, so `x @ A | B` is the two alternatives `x @ A` and `B`.
    p.subpat = Box<Pat>(TRY(parse_pat(input)));
  }
  return Pat{std::move(p)};
}

[[nodiscard]] error::Result<Pat> parse_struct_pat(ParseStream& input, path::QPath qpath) {
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Brace));
  PatStruct s{std::move(qpath), d.group, {}, {}};
  ParseStream& c = d.content;
  while (!c.is_empty()) {
    // Attributes come before both a field and `..`, so they are read before it is known which of
    // the two follows.
    std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(c, attr::Fragments::Stop));
    if (c.peek_op("..")) {
      s.rest = to_tokens::to_token_stream(attrs);
      s.rest.extend(TRY(c.parse_op("..")));
      // Nothing may follow `..`, not even a comma.
      TRY_VOID(c.expect_end());
      break;
    }
    ParseStream f = c.fork();
    // Tried on a fork, so that c still stands at the member name. next_literal does not move on a
    // mismatch, so next_ident sees the same token. `0: p` and `x: p` are named; `ref x` is not, as
    // no colon follows `ref`, and `x::` is not, as peek_op(":") refuses `::`.
    const bool named = (f.next_literal() || f.next_ident()) && f.peek_op(":");
    if (named) {
      TokenStream member;
      if (c.peek_literal()) member.push(*c.next_literal());
      else member.push(TRY(parse::parse_ident(c)));
      member.push(TRY(c.parse_char(':')));
      Pat p = TRY(parse_pat_multi(c));
      s.fields.push_value(FieldPat{std::move(attrs), std::move(member), Box<Pat>(std::move(p))});
    } else {
      // The shorthand form: the binding is also the field name, so member stays empty.
      Pat p = TRY(parse_ident_pat(c));
      s.fields.push_value(FieldPat{std::move(attrs), {}, Box<Pat>(std::move(p))});
    }
    if (c.is_empty()) break;
    s.fields.push_punct(TRY(c.parse_separator(",")));
  }
  return Pat{std::move(s)};
}

}  // namespace

[[nodiscard]] error::Result<Pat> parse_pat(ParseStream& input) {
  // Nested patterns come back through parse_pat, whether from a list, a field, a reference or an
  // `@`, so this one check limits the recursion for all of them.
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  // This must come first, because the token peeks below look through None groups and would read
  // the contents as loose tokens. Kept as a group, a fragment `A | B` stays one pattern, even
  // after `&`.
  if (input.peek_none_group()) {
    parse::Delimited d = TRY(input.parse_delimited(Delimiter::None));
    Pat inner = TRY(parse::parse_to_end(d.content, parse_pat_multi));
    return Pat{PatGroup{d.group, Box<Pat>(std::move(inner))}};
  }
  if (input.peek_ident("_")) return Pat{PatWild{*input.next_ident()}};
  if (input.peek_op("..=") || input.peek_op("...")) {
    PatRange r{std::nullopt, *input.take_op(input.peek_op("..=") ? "..=" : "..."), std::nullopt};
    r.end = node::Box<Expr>(TRY(parse_range_end(input)));
    return Pat{std::move(r)};
  }
  if (input.peek_op("..")) return Pat{PatRest{*input.take_op("..")}};
  // peek_char accepts the first half of `&&`, so `&&x` becomes a reference to a reference: one `&`
  // is read here and the other by the nested parse_pat.
  if (input.peek_char('&') && !input.peek_op("&=")) {
    Punct and_token = TRY(input.parse_char('&'));
    std::optional<Ident> mutability;
    if (input.peek_ident("mut")) mutability = *input.next_ident();
    // parse_pat and not parse_pat_multi, so `&A | B` has the alternatives `&A` and `B`.
    Pat inner = TRY(parse_pat(input));
    return Pat{PatReference{and_token, std::move(mutability), Box<Pat>(std::move(inner))}};
  }
  if (input.peek_group(Delimiter::Parenthesis)) {
    parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
    auto elems = TRY(parse_list(d.content, parse_pat_multi));
    // Only a single element without a trailing comma is a parenthesized pattern. `()`, `(a,)` and
    // `(..)` stay tuples.
    if (elems.size() == 1 && !elems.trailing_punct() && !elems[0]->get<PatRest>())
      return Pat{PatParen{d.group, elems[0]}};
    return Pat{PatTuple{d.group, std::move(elems)}};
  }
  if (input.peek_group(Delimiter::Bracket)) {
    parse::Delimited d = TRY(input.parse_delimited(Delimiter::Bracket));
    auto elems = TRY(parse_list(d.content, parse_pat_multi));
    return Pat{PatSlice{d.group, std::move(elems)}};
  }
  // Has to run before the path branch, since `true` and `false` are identifier tokens too.
  if (peek_lit(input)) {
    Expr lit = TRY(parse_lit_expr(input));
    if (peek_range(input)) return parse_range_rest(input, std::move(lit));
    return Pat{PatLit{node::Box<Expr>(std::move(lit))}};
  }
  // The brace is looked for on a fork, so a `const` without a block reaches the later branches
  // unread.
  if (input.peek_ident("const") && input.fork().next_ident() && [&] {
        ParseStream f = input.fork();
        f.next_ident();
        return f.peek_group(Delimiter::Brace) != nullptr;
      }()) {
    Ident k = *input.next_ident();
    expr::Block body = TRY(expr::parse_block(input));
    Expr block{{}, expr::ExprConst{std::move(k), std::move(body)}};
    if (peek_range(input)) return parse_range_rest(input, std::move(block));
    return Pat{PatLit{node::Box<Expr>(std::move(block))}};
  }
  if (input.peek_ident("ref") || input.peek_ident("mut")) return parse_ident_pat(input);
  if (path::peek_qpath_start(input)) {
    // A lone identifier binds unless something after it makes it a path.
    if (const Ident* i = input.peek_ident(); i && (i->raw || !parse::is_keyword(i->name) ||
                                                    (i->name == "self"))) {
      // A lone `x` becomes PatIdent, and so does a lone `None`, because the syntax alone cannot
      // tell a constant or unit variant from a new binding. `Some(x)`, `a::B`, `m!(..)` and
      // `A..=B` have a following token that makes them paths. Keywords such as `Self` skip this
      // test and are read as paths.
      ParseStream f = input.fork();
      f.next_ident();
      const bool path_like = f.peek_op("::") || f.peek_group(Delimiter::Parenthesis) ||
                             f.peek_group(Delimiter::Brace) || f.peek_op("!") ||
                             peek_range(f);
      if (!path_like) return parse_ident_pat(input);
    }
    path::QPath qpath = TRY(path::parse_qpath(input, path::PathStyle::Expr));
    // A path with a qualified self, such as `<T as U>::m`, cannot name a macro, so no `!` is
    // looked for after it.
    if (!qpath.qself) {
      if (auto tail = path::take_macro_tail(input))
        return Pat{PatMacro{std::move(qpath.path), tail->bang, std::move(tail->delimiter)}};
    }
    if (input.peek_group(Delimiter::Parenthesis)) {
      parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
      auto elems = TRY(parse_list(d.content, parse_pat_multi));
      return Pat{PatTupleStruct{std::move(qpath), d.group, std::move(elems)}};
    }
    if (input.peek_group(Delimiter::Brace)) return parse_struct_pat(input, std::move(qpath));
    if (peek_range(input)) return parse_range_rest(input, Expr{{}, expr::ExprPath{std::move(qpath)}});
    // What is left is a path with nothing attached, such as `a::B` or `Self`.
    return Pat{PatPath{std::move(qpath)}};
  }
  return std::unexpected(input.error("expected pattern"));
}

[[nodiscard]] error::Result<Pat> parse_pat_multi(ParseStream& input) {
  PatOr alt;
  if (auto vert = input.take_op("|")) alt.leading_vert = std::move(*vert);
  Pat first = TRY(parse_pat(input));
  // A single pattern is returned as it is. After a leading `|` even one alternative stays a PatOr,
  // so that `| A` prints back with its bar.
  if (alt.leading_vert.empty() && !input.peek_op("|")) return first;
  alt.cases.push_value(Box<Pat>(std::move(first)));
  // peek_op("|") refuses `||`, so `A || B` ends after A and leaves the `||` to the caller.
  while (input.peek_op("|")) {
    alt.cases.push_punct(TRY(input.parse_separator("|")));
    alt.cases.push_value(Box<Pat>(TRY(parse_pat(input))));
  }
  return Pat{std::move(alt)};
}

}  // namespace rust_syntax::pat
