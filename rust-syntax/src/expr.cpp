/*
 * Parses Rust expressions by precedence climbing over a ParseStream. parse_prec reads an operand
 * through parse_unary, parse_postfix and parse_atom, then parse_binary_rest folds the operators
 * that follow into it as long as they bind at least as tightly as the caller's minimum. A Ctx goes
 * down with the calls and says whether `{` may open a struct literal and whether the expression is
 * a match arm's body. Lookahead is done on forks, so a failed guess consumes nothing. Recursion
 * and long operator chains are both bounded by DepthGuard, and errors come back as error::Result.
 */
#include "rust-syntax/src/expr.hpp"

#include <array>

#include "support/try.hpp"

namespace rust_syntax::expr {

ExprKind::ExprKind(const ExprKind&) = default;
ExprKind::ExprKind(ExprKind&&) noexcept = default;
ExprKind& ExprKind::operator=(ExprKind&&) noexcept = default;
ExprKind::~ExprKind() = default;
// The moves above are declared noexcept, so an exception inside one would end the program; this
// stops the build if an alternative's move could throw.
static_assert(std::is_nothrow_move_constructible_v<ExprKind::variant> && std::is_nothrow_move_assignable_v<ExprKind::variant>);
using namespace rust_syntax::token;
using node::Box;
using parse::ParseStream;

namespace {

// Binding strength, weakest first.
enum Prec : int {
  // As the lowest level, it is the minimum passed where a whole expression is wanted: each
  // operator then qualifies.
  kAssign = 1,
  kRange,
  kOr,
  kAnd,
  kCompare,
  kBitOr,
  kBitXor,
  kBitAnd,
  kShift,
  kSum,
  kProduct,
  // Tightest of the levels: in `a * b as T` the right operand is read with minimum kProduct + 1,
  // which is kCast, so the cast applies to `b` alone.
  kCast,
};

// Plain `=`, the ranges and `as` have no row in the table, because parse_binary_rest builds
// different nodes for them.
struct OpInfo {
  std::string_view text;
  Prec prec;
  BinOp op;
};

// Longest operators first, so that `<<=` is not read as `<<` or `<`.
constexpr std::array<OpInfo, 28> kBinOps{{
    {"<<=", kAssign, BinOp::ShlAssign}, {">>=", kAssign, BinOp::ShrAssign},
    {"&&", kAnd, BinOp::And},           {"||", kOr, BinOp::Or},
    {"==", kCompare, BinOp::Eq},        {"!=", kCompare, BinOp::Ne},
    {"<=", kCompare, BinOp::Le},        {">=", kCompare, BinOp::Ge},
    {"<<", kShift, BinOp::Shl},         {">>", kShift, BinOp::Shr},
    {"+=", kAssign, BinOp::AddAssign},  {"-=", kAssign, BinOp::SubAssign},
    {"*=", kAssign, BinOp::MulAssign},  {"/=", kAssign, BinOp::DivAssign},
    {"%=", kAssign, BinOp::RemAssign},  {"^=", kAssign, BinOp::BitXorAssign},
    {"&=", kAssign, BinOp::BitAndAssign}, {"|=", kAssign, BinOp::BitOrAssign},
    {"<", kCompare, BinOp::Lt},         {">", kCompare, BinOp::Gt},
    {"|", kBitOr, BinOp::BitOr},        {"^", kBitXor, BinOp::BitXor},
    {"&", kBitAnd, BinOp::BitAnd},      {"+", kSum, BinOp::Add},
    {"-", kSum, BinOp::Sub},            {"*", kProduct, BinOp::Mul},
    {"/", kProduct, BinOp::Div},        {"%", kProduct, BinOp::Rem},
}};

// What the position allows: `allow_struct` is off where `{` opens a body
// (conditions, scrutinees); `stmt` is on for a match arm's body, where a
// block-like expression ends the arm.
struct Ctx {
  bool allow_struct = true;
  bool stmt = false;

  // For an operand inside the expression: the ban on struct literals carries over, since `if a ==
  // S {` must still stop at the brace, but the arm-body rule applies only to the outermost
  // expression.
  Ctx operand() const { return Ctx{allow_struct, false}; }
};

// `word` followed by something the predicate accepts.
template <class F>
bool peek_ident_then(const ParseStream& input, std::string_view word, F&& then) {
  // The predicate gets a fork standing after the word; `input` itself does not move.
  if (!input.peek_ident(word)) return false;
  ParseStream f = input.fork();
  f.next_ident();
  return then(f);
}

// The result points into the constant table, so it stays valid after the stream moves on.
// Comparing the first character is a cheap filter ahead of the full match.
const OpInfo* peek_binop(const ParseStream& input) {
  const Punct* p = input.peek_punct();
  if (!p) return nullptr;
  for (const OpInfo& op : kBinOps)
    if (op.text[0] == p->ch && input.peek_op(op.text)) return &op;
  return nullptr;
}

bool peek_range_op(const ParseStream& input) {
  if (!input.peek_char('.')) return false;
  return input.peek_op("..") || input.peek_op("..=") || input.peek_op("...");
}

// The three-character forms are tried before `..`, which is a prefix of both. `...` is accepted as
// a closed range, and the tokens returned keep the spelling that was read.
[[nodiscard]] error::Result<std::pair<RangeLimits, TokenStream>> parse_range_limits(ParseStream& input) {
  if (auto t = input.take_op("..=")) return std::pair{RangeLimits::Closed, std::move(*t)};
  if (auto t = input.take_op("...")) return std::pair{RangeLimits::Closed, std::move(*t)};
  TokenStream dots = TRY(input.parse_op(".."));
  return std::pair{RangeLimits::HalfOpen, std::move(dots)};
}

// Decides whether an optional value is present after `return`, `break` or a range operator. It
// looks only at the start, so a true answer can still lead to a parse error.
bool can_begin_expr(const ParseStream& input, Ctx ctx) {
  const TokenTree* t = input.peek_tree();
  if (!t) return false;
  // In `for i in 0.. {` struct literals are off, so the brace is the loop's body and the range has
  // no end.
  if (const Group* g = t->group()) return g->delimiter != Delimiter::Brace || ctx.allow_struct;
  if (t->literal()) return true;
  if (const Ident* i = t->ident()) {
    // A raw identifier such as `r#else` is a plain name even if its text is a keyword. Keywords
    // outside the list below, such as `else` or `as`, end the expression before them.
    if (i->raw || !parse::is_keyword(i->name)) return true;
    static constexpr std::string_view kStarts[] = {
        "async", "break", "const", "continue", "crate", "false", "for",  "if",    "let",
        "loop",  "match", "move",  "return",   "self",  "Self",  "static", "super", "true",
        "unsafe", "while", "_"};
    for (std::string_view k : kStarts)
      if (i->name == k) return true;
    return false;
  }
  const Punct* p = t->punct();
  static constexpr std::string_view kPunctStarts = "!-*&|<.#':";
  if (kPunctStarts.find(p->ch) == std::string_view::npos) return false;
  // A single `:` starts nothing, but `::a::b` is a path from the root.
  if (p->ch == ':') return input.peek_op("::");
  return true;
}

[[nodiscard]] error::Result<Expr> parse_prec(ParseStream& input, Ctx ctx, int min_prec);
[[nodiscard]] error::Result<Expr> parse_unary(ParseStream& input, Ctx ctx);
[[nodiscard]] error::Result<Expr> parse_binary_rest(ParseStream& input, Ctx ctx, int min_prec, Expr lhs);

// Wraps a node in an Expr without attributes; parse_unary adds those written in front of it
// afterwards.
Expr make(auto kind) { return Expr{{}, Expr::Kind(std::move(kind))}; }

// Items separated by commas up to the end of a group, trailing comma allowed.
template <class F>
[[nodiscard]] error::Result<punctuated::Punctuated<ExprBox>> parse_comma_list(ParseStream& content, F&& item) {
  punctuated::Punctuated<ExprBox> list;
  while (!content.is_empty()) {
    list.push_value(ExprBox(TRY(item(content))));
    if (content.is_empty()) break;
    list.push_punct(TRY(content.parse_separator(",")));
  }
  return list;
}

// Starts from a fresh Ctx because its callers sit inside delimiters or before a clear end token:
// in `if (S { a: 1 }) == x {` the parentheses make the struct literal legal again.
[[nodiscard]] error::Result<Expr> parse_full(ParseStream& input) { return parse_prec(input, Ctx{}, kAssign); }

[[nodiscard]] error::Result<std::optional<Label>> parse_label(ParseStream& input) {
  if (!lifetime::peek_lifetime(input)) return std::nullopt;
  // The colon is looked for on a fork, so a lifetime that is not a label is left in the input and
  // the result is an empty optional, not an error.
  ParseStream f = input.fork();
  (void)lifetime::parse_lifetime(f);
  if (!f.peek_op(":")) return std::nullopt;
  lifetime::Lifetime name = TRY(lifetime::parse_lifetime(input));
  Punct colon = TRY(input.parse_char(':'));
  return Label{std::move(name), colon};
}

[[nodiscard]] error::Result<Expr> parse_if(ParseStream& input) {
  // `else if` recurses straight into parse_if, and the guards taken for the condition are gone by
  // then, so a long chain needs a guard of its own here.
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  Ident if_token = *input.next_ident();
  // With struct literals off, `if x { .. }` leaves the brace to parse_block instead of reading `x
  // { .. }` as a struct.
  Expr cond = TRY(parse_prec(input, Ctx{false, false}, kAssign));
  Block then_branch = TRY(parse_block(input));
  ExprIf e{if_token, ExprBox(std::move(cond)), std::move(then_branch), std::nullopt, std::nullopt};
  if (input.peek_ident("else")) {
    e.else_token = *input.next_ident();
    if (input.peek_ident("if")) {
      e.else_branch = ExprBox(TRY(parse_if(input)));
    } else {
      Block else_block = TRY(parse_block(input));
      // A plain `else` block is wrapped as an unlabelled ExprBlock, so else_branch holds either
      // that or a nested ExprIf.
      e.else_branch = ExprBox(make(ExprBlock{std::nullopt, std::move(else_block)}));
    }
  }
  return make(std::move(e));
}

[[nodiscard]] error::Result<Expr> parse_match(ParseStream& input) {
  Ident match_token = *input.next_ident();
  Expr scrutinee = TRY(parse_prec(input, Ctx{false, false}, kAssign));
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Brace));
  ExprMatch m{match_token, ExprBox(std::move(scrutinee)), d.group, {}};
  ParseStream& c = d.content;
  while (!c.is_empty()) {
    std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(c, attr::Fragments::Stop));
    pat::Pat p = TRY(pat::parse_pat_multi(c));
    // The empty tuple only fills the body's box until the real body is parsed below; an error in
    // between discards the arm.
    Arm arm{std::move(attrs), Box<pat::Pat>(std::move(p)), std::nullopt, std::nullopt, {},
            ExprBox(make(ExprTuple{})), {}};
    if (c.peek_ident("if")) {
      arm.if_token = *c.next_ident();
      arm.guard = ExprBox(TRY(parse_full(c)));
    }
    arm.fat_arrow = TRY(c.parse_op("=>"));
    // The stmt flag makes a block-like body end the arm. In `A => {} (x, y) => 1` the parentheses
    // open the next pattern and are not call arguments.
    Expr body = TRY(parse_prec(c, Ctx{true, true}, kAssign));
    // Asked before the body is moved into its box.
    const bool block_like = is_block_like(body);
    arm.body = ExprBox(std::move(body));
    if (auto comma = c.take_op(",")) {
      arm.comma = std::move(*comma);
    } else if (!block_like && !c.is_empty()) {
      return std::unexpected(c.error("expected `,` following `match` arm"));
    }
    m.arms.push_back(std::move(arm));
  }
  return make(std::move(m));
}

[[nodiscard]] error::Result<Expr> parse_closure(ParseStream& input, Ctx ctx) {
  ExprClosure c{TRY(ty::parse_bound_lifetimes(input)), {}, {}, {}, {}, {}, ExprBox(make(ExprTuple{}))};
  // Each qualifier is taken at most once and only in this order, the same one peek_closure walks
  // through.
  for (std::string_view q : {"const", "static", "async", "move"})
    if (input.peek_ident(q)) c.qualifiers.push(*input.next_ident());
  // An empty parameter list can arrive as the single operator `||`; or1 then holds both bars and
  // or2 stays empty.
  if (auto both = input.take_op("||")) {
    c.or1 = std::move(*both);
  } else {
    c.or1.push(TRY(input.parse_char('|')));
    while (!input.peek_char('|')) {
      std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(input, attr::Fragments::Stop));
      // One pattern without top-level alternatives, since a `|` after it closes the parameter
      // list.
      pat::Pat p = TRY(pat::parse_pat(input));
      ClosureParam param{std::move(attrs), Box<pat::Pat>(std::move(p)), {}, std::nullopt};
      if (input.peek_op(":")) {
        param.colon.push(TRY(input.parse_char(':')));
        param.ty = Box<ty::Type>(TRY(ty::parse_type(input)));
      }
      c.inputs.push_value(std::move(param));
      if (input.peek_char('|')) break;
      c.inputs.push_punct(TRY(input.parse_separator(",")));
    }
    c.or2.push(TRY(input.parse_char('|')));
  }
  c.output = TRY(ty::parse_return_type(input, false));
  // After an explicit return type the body must be a block: `|x| -> u8 { x }`.
  if (c.output.ty) {
    Block body = TRY(parse_block(input));
    c.body = ExprBox(make(ExprBlock{std::nullopt, std::move(body)}));
  } else {
    // Read at the lowest level, so the body of `|x| x + 1` is the whole sum. The caller's ban on
    // struct literals still holds inside it.
    c.body = ExprBox(TRY(parse_prec(input, ctx.operand(), kAssign)));
  }
  return make(std::move(c));
}

// Runs wholly on a fork. `move |x|` and `for<'a> |x|` end at a bar and are closures, whereas
// `async {` and `const {` do not, and are left to peek_keyword_block.
bool peek_closure(const ParseStream& input) {
  ParseStream f = input.fork();
  if (f.peek_ident("for")) {
    if (!ty::parse_bound_lifetimes(f)) return false;
  }
  for (std::string_view q : {"const", "static", "async", "move"})
    if (f.peek_ident(q)) f.next_ident();
  return f.peek_char('|');
}

[[nodiscard]] error::Result<Expr> parse_struct(ParseStream& input, path::QPath qpath) {
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Brace));
  ExprStruct s{std::move(qpath), d.group, {}, {}, std::nullopt};
  ParseStream& c = d.content;
  while (!c.is_empty()) {
    std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(c, attr::Fragments::Stop));
    if (c.peek_op("..")) {
      // The `..` has no node to carry attributes, so those read before it are stored in front of
      // the dots in dot2.
      s.dot2 = to_tokens::to_token_stream(attrs);
      s.dot2.extend(TRY(c.parse_op("..")));
      // The base expression is optional, so `S { a, .. }` leaves `rest` empty. Whatever follows
      // it, even a comma, is an error.
      if (!c.is_empty()) s.rest = ExprBox(TRY(parse_full(c)));
      TRY_VOID(c.expect_end());
      break;
    }
    FieldValue fv{std::move(attrs), TokenTree(Ident{}), {}, std::nullopt};
    // A tuple struct may be written with indices, `S { 0: x }`. This form has no shorthand, so the
    // colon is required.
    if (const Literal* l = c.peek_literal(); l && literal::literal_kind(*l) == literal::LiteralKind::Int) {
      fv.member = *c.next_literal();
      fv.colon.push(TRY(c.parse_char(':')));
      fv.expr = ExprBox(TRY(parse_full(c)));
    } else {
      fv.member = TRY(parse::parse_ident(c));
      // Without a colon this is the shorthand `S { a }`: colon and expr stay empty, and a consumer
      // has to take the member as the value.
      if (c.peek_op(":")) {
        fv.colon.push(TRY(c.parse_char(':')));
        fv.expr = ExprBox(TRY(parse_full(c)));
      }
    }
    s.fields.push_value(std::move(fv));
    if (c.is_empty()) break;
    s.fields.push_punct(TRY(c.parse_separator(",")));
  }
  return make(std::move(s));
}

// A path, or what a path starts: a macro call or a struct literal.
[[nodiscard]] error::Result<Expr> parse_path_expr(ParseStream& input, Ctx ctx) {
  path::QPath qpath = TRY(path::parse_qpath(input, path::PathStyle::Expr));
  // Only a path without a `<T as Trait>` prefix can name a macro, so a qualified one skips the
  // test.
  if (!qpath.qself) {
    if (auto tail = path::take_macro_tail(input))
      return make(ExprMacro{std::move(qpath.path), tail->bang, std::move(tail->delimiter)});
  }
  // With struct literals off, the brace stays in the input for the caller, as in `match x {`.
  if (ctx.allow_struct && input.peek_group(Delimiter::Brace)) return parse_struct(input, std::move(qpath));
  return make(ExprPath{std::move(qpath)});
}

// The reference points into `e` and is valid only as long as `e` is. Nested groups are peeled one
// by one; ordinary parentheses are kept.
const Expr& through_groups(const Expr& e) {
  const Expr* p = &e;
  while (const ExprGroup* g = p->get<ExprGroup>()) p = &*g->expr;
  return *p;
}

// The loops, with the label written before them if any.
[[nodiscard]] error::Result<Expr> parse_loop(ParseStream& input, std::optional<Label> label) {
  Ident loop = *input.next_ident();
  Block body = TRY(parse_block(input));
  return make(ExprLoop{std::move(label), std::move(loop), std::move(body)});
}

[[nodiscard]] error::Result<Expr> parse_while(ParseStream& input, std::optional<Label> label) {
  Ident w = *input.next_ident();
  // The condition ends at the `{` of the body for the same reason as in parse_if.
  Expr cond = TRY(parse_prec(input, Ctx{false, false}, kAssign));
  Block body = TRY(parse_block(input));
  return make(ExprWhile{std::move(label), std::move(w), ExprBox(std::move(cond)), std::move(body)});
}

[[nodiscard]] error::Result<Expr> parse_for(ParseStream& input, std::optional<Label> label) {
  Ident f = *input.next_ident();
  pat::Pat p = TRY(pat::parse_pat_multi(input));
  Ident in = TRY(parse::parse_keyword(input, "in"));
  // The iterated expression may not take the body's brace either: `for i in v {` reads just `v`.
  Expr iter = TRY(parse_prec(input, Ctx{false, false}, kAssign));
  Block body = TRY(parse_block(input));
  return make(ExprForLoop{std::move(label), std::move(f), Box<pat::Pat>(std::move(p)), std::move(in),
                          ExprBox(std::move(iter)), std::move(body)});
}

// `'a:` before a loop or a block.
[[nodiscard]] error::Result<Expr> parse_labelled(ParseStream& input) {
  std::optional<Label> label = TRY(parse_label(input));
  // Reached when a lifetime has no colon after it: it is no label, and a lone lifetime is no
  // expression.
  if (!label) return std::unexpected(input.error("expected expression"));
  if (input.peek_ident("loop")) return parse_loop(input, std::move(label));
  if (input.peek_ident("while")) return parse_while(input, std::move(label));
  if (input.peek_ident("for")) return parse_for(input, std::move(label));
  if (input.peek_group(Delimiter::Brace)) {
    Block block = TRY(parse_block(input));
    return make(ExprBlock{std::move(label), std::move(block)});
  }
  return std::unexpected(input.error("expected `while`, `for`, `loop` or `{` after a label"));
}

// An invisible group at an atom position: an `ExprGroup` around what it
// holds, unless it is a path fragment that the tokens after it continue
// (`$p::x`, `$p { .. }`, `$p!(..)`), which is read through its group instead.
[[nodiscard]] error::Result<Expr> parse_none_group_atom(ParseStream& input, Ctx ctx) {
  // The group is parsed on a fork first. For `$p::x` the content is a path and `::` follows, so
  // the result is dropped and parse_path_expr starts again from the unmoved `input`.
  ParseStream f = input.fork();
  parse::Delimited d = TRY(f.parse_delimited(Delimiter::None));
  Expr inner = TRY(parse::parse_to_end(d.content, parse_full));
  const bool continues = f.peek_op("::") || f.peek_op("!") ||
                         (ctx.allow_struct && f.peek_group(Delimiter::Brace));
  // Both conditions are needed: `$e { .. }` with `$e` holding `1` stays an ExprGroup, and the
  // brace is left for the caller.
  if (!(continues && through_groups(inner).get<ExprPath>())) {
    input.advance_to(f);
    return make(ExprGroup{d.group, ExprBox(std::move(inner))});
  }
  return parse_path_expr(input, ctx);
}

// `()`, `(a)` or `(a, b, ...)`.
[[nodiscard]] error::Result<Expr> parse_paren_or_tuple(ParseStream& input) {
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
  ParseStream& c = d.content;
  if (c.is_empty()) return make(ExprTuple{d.group, {}});
  Expr first = TRY(parse_full(c));
  // Nothing after the first element means plain parentheses. `(a,)` gets past this test, takes its
  // comma and becomes a tuple of one, while `(a b)` fails at the missing comma.
  if (c.is_empty()) return make(ExprParen{d.group, ExprBox(std::move(first))});
  ExprTuple t{d.group, {}};
  t.elems.push_value(ExprBox(std::move(first)));
  t.elems.push_punct(TRY(c.parse_separator(",")));
  while (!c.is_empty()) {
    t.elems.push_value(ExprBox(TRY(parse_full(c))));
    if (c.is_empty()) break;
    t.elems.push_punct(TRY(c.parse_separator(",")));
  }
  return make(std::move(t));
}

// `[a, b, ...]` or `[value; len]`.
[[nodiscard]] error::Result<Expr> parse_array_or_repeat(ParseStream& input) {
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Bracket));
  ParseStream& c = d.content;
  if (c.is_empty()) return make(ExprArray{d.group, {}});
  Expr first = TRY(parse_full(c));
  if (c.peek_char(';')) {
    Punct semi = TRY(c.parse_char(';'));
    // The length must use up the rest of the brackets, so `[0; 4, 5]` is an error.
    Expr len = TRY(parse::parse_to_end(c, parse_full));
    return make(ExprRepeat{d.group, ExprBox(std::move(first)), semi, ExprBox(std::move(len))});
  }
  ExprArray a{d.group, {}};
  a.elems.push_value(ExprBox(std::move(first)));
  // The first element is already in the list, so each round begins with the comma: `[a,]` takes
  // it, finds the end and stops with one element.
  while (!c.is_empty()) {
    a.elems.push_punct(TRY(c.parse_separator(",")));
    if (c.is_empty()) break;
    a.elems.push_value(ExprBox(TRY(parse_full(c))));
  }
  return make(std::move(a));
}

// `async {..}`, `async move {..}`, `unsafe {..}`, `const {..}`: the keyword
// followed by its block.
bool peek_keyword_block(const ParseStream& input) {
  // Requiring the brace separates these blocks from closures such as `async |x| ..`, which start
  // with the same word.
  auto then_brace = [](const ParseStream& f) { return f.peek_group(Delimiter::Brace) != nullptr; };
  return peek_ident_then(input, "async", then_brace) ||
         peek_ident_then(input, "async",
                         [&](const ParseStream& f) { return peek_ident_then(f, "move", then_brace); }) ||
         peek_ident_then(input, "unsafe", then_brace) || peek_ident_then(input, "const", then_brace);
}

[[nodiscard]] error::Result<Expr> parse_keyword_block(ParseStream& input) {
  Ident keyword = *input.next_ident();
  if (keyword.name == "async") {
    std::optional<Ident> capture;
    if (input.peek_ident("move")) capture = *input.next_ident();
    Block block = TRY(parse_block(input));
    return make(ExprAsync{std::move(keyword), std::move(capture), std::move(block)});
  }
  Block block = TRY(parse_block(input));
  if (keyword.name == "unsafe") return make(ExprUnsafe{std::move(keyword), std::move(block)});
  // Callers check peek_keyword_block first, so `const` is the one keyword left here.
  return make(ExprConst{std::move(keyword), std::move(block)});
}

// `return`, `break` and `continue`, with their optional label and value.
[[nodiscard]] error::Result<Expr> parse_jump(ParseStream& input, Ctx ctx) {
  if (input.peek_ident("return")) {
    ExprReturn r{*input.next_ident(), std::nullopt};
    // The value is optional: in `return, ` or at the end of a group there is none. Clearing the
    // stmt flag lets a block-like value go on, as in `return {a} + b` in a match arm.
    if (can_begin_expr(input, ctx)) r.expr = ExprBox(TRY(parse_prec(input, ctx.operand(), kAssign)));
    return make(std::move(r));
  }
  if (input.peek_ident("break")) {
    ExprBreak b{*input.next_ident(), std::nullopt, std::nullopt};
    // The label is taken before the value is looked for, so `break 'a 1` leaves `1` as the value.
    if (lifetime::peek_lifetime(input)) b.label = TRY(lifetime::parse_lifetime(input));
    if (can_begin_expr(input, ctx)) b.expr = ExprBox(TRY(parse_prec(input, ctx.operand(), kAssign)));
    return make(std::move(b));
  }
  // No test is needed here: parse_atom calls this only for the three words, and the other two have
  // returned.
  ExprContinue k{*input.next_ident(), std::nullopt};
  if (lifetime::peek_lifetime(input)) k.label = TRY(lifetime::parse_lifetime(input));
  return make(std::move(k));
}

// Because the value is read from kCompare up, `let a = b == c` keeps the comparison, while `&&`,
// `||` and ranges are left to the loop that called for this operand.
[[nodiscard]] error::Result<Expr> parse_let(ParseStream& input, Ctx ctx) {
  Ident let = *input.next_ident();
  pat::Pat p = TRY(pat::parse_pat_multi(input));
  if (!input.peek_op("=")) return std::unexpected(input.error("expected `=`"));
  Punct eq = TRY(input.parse_char('='));
  // The scrutinee binds tighter than `&&`: `let a = b && c` is `(let a = b) && c`.
  Expr value = TRY(parse_prec(input, Ctx{ctx.allow_struct, false}, kCompare));
  return make(ExprLet{let, Box<pat::Pat>(std::move(p)), eq, ExprBox(std::move(value))});
}

[[nodiscard]] error::Result<Expr> parse_atom(ParseStream& input, Ctx ctx) {
  // Comes first so that a macro fragment is kept as one unit in an ExprGroup and is not taken
  // apart by the tests below.
  if (input.peek_none_group()) return parse_none_group_atom(input, ctx);
  if (input.peek_literal()) return make(ExprLit{TokenTree(*input.next_literal())});
  // These two words are keywords but make literals, so they share ExprLit with numbers and
  // strings.
  if (input.peek_ident("true") || input.peek_ident("false"))
    return make(ExprLit{TokenTree(*input.next_ident())});
  if (input.peek_group(Delimiter::Parenthesis)) return parse_paren_or_tuple(input);
  if (input.peek_group(Delimiter::Bracket)) return parse_array_or_repeat(input);
  if (input.peek_group(Delimiter::Brace)) {
    Block block = TRY(parse_block(input));
    return make(ExprBlock{std::nullopt, std::move(block)});
  }
  if (lifetime::peek_lifetime(input)) return parse_labelled(input);
  // Must come before the keyword blocks and loops: `for<'a> |x|` begins like a `for` loop, and
  // `const |x|` like a const block.
  if (peek_closure(input)) return parse_closure(input, ctx);
  if (peek_keyword_block(input)) return parse_keyword_block(input);
  if (input.peek_ident("if")) return parse_if(input);
  if (input.peek_ident("match")) return parse_match(input);
  if (input.peek_ident("loop")) return parse_loop(input, std::nullopt);
  if (input.peek_ident("while")) return parse_while(input, std::nullopt);
  if (input.peek_ident("for")) return parse_for(input, std::nullopt);
  if (input.peek_ident("return") || input.peek_ident("break") || input.peek_ident("continue"))
    return parse_jump(input, ctx);
  if (input.peek_ident("let")) return parse_let(input, ctx);
  if (input.peek_ident("_")) return make(ExprInfer{*input.next_ident()});
  // Names are tried last, after the words that start an expression of their own have been sorted
  // out.
  if (path::peek_qpath_start(input)) return parse_path_expr(input, ctx);
  return std::unexpected(input.error("expected expression"));
}

[[nodiscard]] error::Result<Expr> parse_postfix(ParseStream& input, Ctx ctx) {
  Expr e = TRY(parse_atom(input, ctx));
  // After a block-like arm body only `.` and `?` continue it, as after a
  // statement.
  const bool calls = !(ctx.stmt && is_block_like(e));
  // The loop does not recurse, yet each step wraps `e` once more: `a.b.c` becomes a field of a
  // field. Counting the steps bounds the depth of the tree that later recursive code has to walk.
  node::DepthGuard chain(0);
  while (true) {
    if (chain.exceeded()) return std::unexpected(node::too_deep(input));
    if (input.peek_char('?')) {
      Punct question = TRY(input.parse_char('?'));
      e = make(ExprTry{ExprBox(std::move(e)), question});
    } else if (input.peek_op(".")) {
      // The dot is taken on a fork until the token after it is known to be acceptable; `input`
      // moves only once one of the forms fits.
      ParseStream f = input.fork();
      Punct dot = TRY(f.parse_char('.'));
      if (f.peek_ident("await")) {
        input.advance_to(f);
        e = make(ExprAwait{ExprBox(std::move(e)), dot, *input.next_ident()});
      } else if (const Literal* l = f.peek_literal()) {
        const auto kind = literal::literal_kind(*l);
        // Float is allowed because `t.0.1` is lexed with `0.1` as one literal. It is stored as a
        // single member, so a consumer that wants two field accesses must split it.
        if (kind != literal::LiteralKind::Int && kind != literal::LiteralKind::Float)
          return std::unexpected(f.error("expected identifier or integer"));
        input.advance_to(f);
        e = make(ExprField{ExprBox(std::move(e)), dot, TokenTree(*input.next_literal())});
      } else {
        input.advance_to(f);
        Ident name = TRY(parse::parse_ident(input));
        std::optional<path::AngleBracketedArgs> turbofish;
        if (input.peek_op("::")) {
          // The `::` is consumed here, ahead of the argument parser, and put into the result
          // afterwards so that it is not lost on output.
          TokenStream colon2 = TRY(input.parse_op("::"));
          turbofish = TRY(path::parse_angle_bracketed_args(input));
          turbofish->colon2 = std::move(colon2);
        }
        // Type arguments belong to a call only, so `x.f::<T>` without parentheses fails in
        // parse_delimited instead of becoming a field access.
        if (turbofish || input.peek_group(Delimiter::Parenthesis)) {
          parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
          auto args = TRY(parse_comma_list(d.content, parse_full));
          e = make(ExprMethodCall{ExprBox(std::move(e)), dot, std::move(name), std::move(turbofish),
                                  d.group, std::move(args)});
        } else {
          e = make(ExprField{ExprBox(std::move(e)), dot, TokenTree(std::move(name))});
        }
      }
    } else if (calls && input.peek_group(Delimiter::Parenthesis)) {
      parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
      auto args = TRY(parse_comma_list(d.content, parse_full));
      e = make(ExprCall{ExprBox(std::move(e)), d.group, std::move(args)});
    } else if (calls && input.peek_group(Delimiter::Bracket)) {
      parse::Delimited d = TRY(input.parse_delimited(Delimiter::Bracket));
      Expr index = TRY(parse::parse_to_end(d.content, parse_full));
      e = make(ExprIndex{ExprBox(std::move(e)), d.group, ExprBox(std::move(index))});
    } else {
      return e;
    }
    chain.add();
  }
}

[[nodiscard]] error::Result<Expr> parse_unary(ParseStream& input, Ctx ctx) {
  // Each prefix operator recurses, so input like `- - - x` uses up depth here without passing
  // parse_prec.
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(input, attr::Fragments::Stop));
  // Placeholder only; each branch below assigns `e` or returns an error.
  Expr e = make(ExprTuple{});
  // An invisible group is an atom: `-` inside `$l` (= `-1`) is the
  // fragment's own.
  const bool group = input.peek_none_group();
  if (group) {
    e = TRY(parse_postfix(input, ctx));
  } else if (input.peek_char('&') && !input.peek_op("&=")) {
    // One `&` is taken at a time, so `&&x` becomes a reference to a reference through the
    // recursive call.
    Punct and_token = TRY(input.parse_char('&'));
    // `raw` is an ordinary name unless `const` or `mut` follows: `&raw const x` takes a raw
    // address, `&raw` borrows a variable of that name.
    if (peek_ident_then(input, "raw", [](const ParseStream& f) {
          return f.peek_ident("const") || f.peek_ident("mut");
        })) {
      Ident raw = *input.next_ident();
      Ident mutability = *input.next_ident();
      Expr operand = TRY(parse_unary(input, ctx.operand()));
      e = make(ExprRawAddr{and_token, std::move(raw), std::move(mutability), ExprBox(std::move(operand))});
    } else {
      std::optional<Ident> mutability;
      if (input.peek_ident("mut")) mutability = *input.next_ident();
      Expr operand = TRY(parse_unary(input, ctx.operand()));
      e = make(ExprReference{and_token, std::move(mutability), ExprBox(std::move(operand))});
    }
  } else if ((input.peek_char('*') || input.peek_char('!') || input.peek_char('-')) &&
             !input.peek_op("*=") && !input.peek_op("!=") &&
             !input.peek_op("-=") && !input.peek_op("->")) {
    Punct op = *input.peek_punct();
    const UnOp u = op.ch == '*' ? UnOp::Deref : op.ch == '!' ? UnOp::Not : UnOp::Neg;
    op = TRY(input.parse_char(op.ch));
    // The operand is a unary expression, which includes its postfix part but no cast: `-a.b()`
    // negates the call's result, and `-a as T` casts the negated value.
    Expr operand = TRY(parse_unary(input, ctx.operand()));
    e = make(ExprUnary{u, op, ExprBox(std::move(operand))});
  } else {
    e = TRY(parse_postfix(input, ctx));
  }
  if (!attrs.empty()) {
    // The attributes read here stand to the left of those the inner expression already carries, so
    // they go in front to keep source order.
    attrs.insert(attrs.end(), std::make_move_iterator(e.attrs.begin()), std::make_move_iterator(e.attrs.end()));
    e.attrs = std::move(attrs);
  }
  return e;
}

// Returns the longest expression whose top-level operators bind at least as tightly as min_prec; a
// weaker operator is left in the input for the caller's loop.
[[nodiscard]] error::Result<Expr> parse_prec(ParseStream& input, Ctx ctx, int min_prec) {
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  // A range without a start, `..b`. Above kRange it is not accepted as an operand, and one inside
  // an invisible group is left to parse_unary so that the group survives.
  if (min_prec <= kRange && !input.peek_none_group() && peek_range_op(input)) {
    auto [limits, tokens] = TRY(parse_range_limits(input));
    ExprRange r{std::nullopt, limits, std::move(tokens), std::nullopt};
    // The end is read one level above the range itself, so `..a || b` takes the whole `a || b` but
    // no second range.
    if (can_begin_expr(input, ctx)) r.end = ExprBox(TRY(parse_prec(input, ctx.operand(), kRange + 1)));
    return parse_binary_rest(input, ctx.operand(), min_prec, make(std::move(r)));
  }
  Expr lhs = TRY(parse_unary(input, ctx));
  return parse_binary_rest(input, ctx, min_prec, std::move(lhs));
}

[[nodiscard]] error::Result<Expr> parse_binary_rest(ParseStream& input, Ctx ctx, int min_prec, Expr lhs) {
  // Ends a match arm at its block: in `A => {} -1 => x` the minus starts the next pattern and is
  // not a subtraction.
  if (ctx.stmt && is_block_like(lhs)) return lhs;
  const Ctx operand = ctx.operand();
  // Each round nests `lhs` one level deeper without recursion, so `a + b + c + ..` is counted here
  // as postfix chains are in parse_postfix.
  node::DepthGuard chain(0);
  while (true) {
    if (chain.exceeded()) return std::unexpected(node::too_deep(input));
    // Handled in the loop, so `x as u8 as u32` casts the result of the first cast.
    if (min_prec <= kCast && input.peek_ident("as")) {
      Ident as = *input.next_ident();
      ty::Type t = TRY(ty::parse_type(input, false));
      lhs = make(ExprCast{ExprBox(std::move(lhs)), as, Box<ty::Type>(std::move(t))});
    } else if (min_prec <= kRange && peek_range_op(input)) {
      // In `a..b..c` the second `..` is left in the input, and the caller then fails on it as an
      // unexpected token.
      if (lhs.get<ExprRange>()) return lhs;  // ranges do not chain
      auto [limits, tokens] = TRY(parse_range_limits(input));
      ExprRange r{ExprBox(std::move(lhs)), limits, std::move(tokens), std::nullopt};
      // The end may be missing, as in `a[1..]`, where the group stops right after the dots.
      if (can_begin_expr(input, operand)) r.end = ExprBox(TRY(parse_prec(input, operand, kRange + 1)));
      lhs = make(std::move(r));
    } else if (const OpInfo* op = peek_binop(input); op && op->prec >= min_prec) {
      TokenStream tokens = TRY(input.parse_op(op->text));
      if (op->prec == kAssign) {
        // Same level again on the right, which makes assignment group from the right: `a += b = c`
        // is `a += (b = c)`.
        Expr rhs = TRY(parse_prec(input, operand, kAssign));
        lhs = make(ExprBinary{ExprBox(std::move(lhs)), op->op, std::move(tokens), ExprBox(std::move(rhs))});
      } else {
        // One level higher on the right makes these operators group from the left. For `a - b - c`
        // the operand stops at the second `-`, giving `(a - b) - c`; for `a + b * c` it takes `b *
        // c`.
        Expr rhs = TRY(parse_prec(input, operand, op->prec + 1));
        if (op->prec == kCompare) {
          // The right operand was read above kCompare and so holds no bare comparison; a second
          // one in `a < b < c` is therefore still next in the input and is refused here.
          if (const OpInfo* next = peek_binop(input); next && next->prec == kCompare)
            return std::unexpected(input.error("comparison operators cannot be chained"));
        }
        lhs = make(ExprBinary{ExprBox(std::move(lhs)), op->op, std::move(tokens), ExprBox(std::move(rhs))});
      }
    } else if (min_prec <= kAssign && input.peek_op("=")) {
      Punct eq = TRY(input.parse_char('='));
      Expr rhs = TRY(parse_prec(input, operand, kAssign));
      lhs = make(ExprAssign{ExprBox(std::move(lhs)), eq, ExprBox(std::move(rhs))});
    } else {
      // Either no operator follows or it is weaker than min_prec, and an outer call of this loop
      // picks it up.
      return lhs;
    }
    chain.add();
  }
}

}  // namespace

// Decides three things: whether an arm's body may do without a comma, whether a call or index may
// follow it, and whether a binary operator may. ExprAsync is not among the kinds, and invisible
// groups are not looked through.
bool is_block_like(const Expr& e) {
  return e.get<ExprBlock>() || e.get<ExprIf>() || e.get<ExprMatch>() || e.get<ExprLoop>() ||
         e.get<ExprWhile>() || e.get<ExprForLoop>() || e.get<ExprUnsafe>() || e.get<ExprConst>();
}

// Null if the expression is not a cast. A cast in real parentheses does not count, as only
// invisible groups are peeled; the pointer refers into `e`.
const ExprCast* outermost_cast(const Expr& e) { return through_groups(e).get<ExprCast>(); }

[[nodiscard]] error::Result<Expr> parse_expr(ParseStream& input) { return parse_prec(input, Ctx{}, kAssign); }

// For positions where a `{` after the expression opens something else, such as a body.
[[nodiscard]] error::Result<Expr> parse_expr_no_struct(ParseStream& input) {
  return parse_prec(input, Ctx{false, false}, kAssign);
}

[[nodiscard]] error::Result<Expr> parse_expr_array(ParseStream& input) {
  std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(input, attr::Fragments::Stop));
  if (!input.peek_group(Delimiter::Bracket)) return std::unexpected(input.error("expected square brackets"));
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Bracket));
  // Only the list form is read: `[x; 3]` fails at the `;`, where a comma is expected.
  auto elems = TRY(parse_comma_list(d.content, parse_full));
  return Expr{std::move(attrs), ExprArray{d.group, std::move(elems)}};
}

// Accepts a block, a bool or a literal with an optional minus, and no operators, so that in `A<1>`
// the `>` closes the argument list and is not read as a comparison.
[[nodiscard]] error::Result<Expr> parse_const_argument(ParseStream& input) {
  if (input.peek_group(Delimiter::Brace)) {
    Block block = TRY(parse_block(input));
    return make(ExprBlock{std::nullopt, std::move(block)});
  }
  if (input.peek_ident("true") || input.peek_ident("false"))
    return make(ExprLit{TokenTree(*input.next_ident())});
  if (input.peek_op("-")) {
    Punct minus = TRY(input.parse_char('-'));
    // The minus applies to a literal only; `-N` has to be written in braces.
    if (!input.peek_literal()) return std::unexpected(input.error("expected literal"));
    return make(ExprUnary{UnOp::Neg, minus, ExprBox(make(ExprLit{TokenTree(*input.next_literal())}))});
  }
  if (input.peek_literal()) return make(ExprLit{TokenTree(*input.next_literal())});
  return std::unexpected(input.error("expected literal"));
}

// Keeps the brace group as it is and does not parse the statements inside, so a syntax error
// within a body goes unreported here.
[[nodiscard]] error::Result<Block> parse_block(ParseStream& input) {
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Brace));
  return Block{d.group};
}

}  // namespace rust_syntax::expr
