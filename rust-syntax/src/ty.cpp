/*
 * Turns Rust types, trait bounds and return types into syntax nodes and prints those nodes back as
 * tokens. Parsing enters at parse_type, which picks a kind by looking ahead and recurses for
 * element types; bounds, function pointers and path types go to helpers that call back into it.
 * Look-ahead runs on a fork of the stream, so the input moves only once a branch is chosen.
 * Printing runs the other way, from Type::to_tokens through a visitor over the kinds. Nodes keep
 * the punctuation, keywords and groups they were read from, so each printer must emit its fields
 * in the order its parser reads them.
 */
#include "rust-syntax/src/ty.hpp"

#include "rust-syntax/src/expr.hpp"
#include "support/try.hpp"

namespace rust_syntax::ty {

// Defined out of line, in a file that includes expr.hpp: an array type holds its length as a Box
// of expr::Expr, and the bodies generated here see that type in full.
TypeKind::TypeKind(const TypeKind&) = default;
TypeKind::TypeKind(TypeKind&&) noexcept = default;
TypeKind& TypeKind::operator=(const TypeKind&) = default;
TypeKind& TypeKind::operator=(TypeKind&&) noexcept = default;
TypeKind::~TypeKind() = default;
// The moves above are declared noexcept, so an alternative whose move can throw would end in
// std::terminate; this stops the build instead.
static_assert(std::is_nothrow_move_constructible_v<TypeKind::variant> && std::is_nothrow_move_assignable_v<TypeKind::variant>);
using namespace rust_syntax::token;
using node::Box;
using parse::ParseStream;

// ---- printing ---------------------------------------------------------------

void BoundLifetimes::to_tokens(TokenStream& out) const {
  out.push(for_token);
  out.push(lt);
  lifetimes.to_tokens(out);
  out.push(gt);
}

void TraitBound::to_tokens(TokenStream& out) const {
  // Collected apart first because parentheses, when the source had them, wrap the whole bound:
  // `(for<'a> Fn(&'a u8))` has its lifetimes, modifier and path inside the group.
  TokenStream inner;
  to_tokens::append(inner, lifetimes);
  inner.extend(modifier);
  path.to_tokens(inner);
  if (paren) out.push(node::regroup(*paren, std::move(inner)));
  else out.extend(std::move(inner));
}

void PreciseCapture::to_tokens(TokenStream& out) const {
  out.push(use_token);
  out.push(lt);
  params.to_tokens(out);
  out.push(gt);
}

void TypeParamBound::to_tokens(TokenStream& out) const {
  // Every alternative of the kind must have to_tokens; one without it does not compile here.
  std::visit([&](const auto& k) { k.to_tokens(out); }, kind);
}

void ReturnType::to_tokens(TokenStream& out) const {
  out.extend(arrow);
  to_tokens::append(out, ty);
}

void BareFnArg::to_tokens(TokenStream& out) const {
  to_tokens::append(out, attrs);
  // `name` already includes its colon, or is empty for an unnamed argument, so no punctuation is
  // added here.
  out.extend(name);
  to_tokens::append(out, ty);
}

namespace {

// Visitor with one overload per type kind, appending to the caller's stream. A new kind in the
// variant needs an overload here, or std::visit fails to compile.
struct Printer {
  TokenStream& out;

  void operator()(const TypeArray& t) {
    // Tokens inside a delimiter are built in a stream of their own, since a group is pushed whole;
    // the parsed group goes along to regroup with them.
    TokenStream inner;
    to_tokens::append(inner, t.elem);
    inner.push(t.semi);
    to_tokens::append(inner, t.len);
    out.push(node::regroup(t.bracket, std::move(inner)));
  }
  void operator()(const TypeBareFn& t) {
    to_tokens::append(out, t.lifetimes);
    to_tokens::append(out, t.unsafety);
    out.extend(t.abi);
    out.push(t.fn_token);
    TokenStream inner = to_tokens::to_token_stream(t.inputs);
    // The variadic part holds its own attributes, name, `...` and trailing comma, and the comma
    // before it belongs to `inputs`, so appending the two in turn needs no separator.
    inner.extend(t.variadic);
    out.push(node::regroup(t.paren, std::move(inner)));
    t.output.to_tokens(out);
  }
  void operator()(const TypeGroup& t) { out.push(node::regroup(t.group, to_tokens::to_token_stream(t.elem))); }
  void operator()(const TypeImplTrait& t) {
    out.push(t.impl_token);
    t.bounds.to_tokens(out);
  }
  void operator()(const TypeInfer& t) { out.push(t.underscore); }
  void operator()(const TypeMacro& t) {
    t.path.to_tokens(out);
    out.push(t.bang);
    // The macro's argument group goes out exactly as it was read; its contents are never parsed as
    // a type.
    out.push(t.delimiter);
  }
  void operator()(const TypeNever& t) { out.push(t.bang); }
  void operator()(const TypeParen& t) { out.push(node::regroup(t.paren, to_tokens::to_token_stream(t.elem))); }
  void operator()(const TypePath& t) { t.path.to_tokens(out); }
  void operator()(const TypePtr& t) {
    out.push(t.star);
    // Pushed without a test, unlike the optional `mut` of a reference: the parser refuses a raw
    // pointer that has neither `const` nor `mut`.
    out.push(t.mutability);
    to_tokens::append(out, t.elem);
  }
  void operator()(const TypeReference& t) {
    out.push(t.and_token);
    to_tokens::append(out, t.lifetime);
    to_tokens::append(out, t.mutability);
    to_tokens::append(out, t.elem);
  }
  void operator()(const TypeSlice& t) { out.push(node::regroup(t.bracket, to_tokens::to_token_stream(t.elem))); }
  void operator()(const TypeTraitObject& t) {
    // Absent for trait objects written without `dyn`, such as `A + B` or `for<'a> Fn(&'a u8)`.
    to_tokens::append(out, t.dyn_token);
    t.bounds.to_tokens(out);
  }
  // The trailing comma of `(u8,)` is stored in `elems` and printed from there; without it the
  // output would read back as a parenthesized type.
  void operator()(const TypeTuple& t) { out.push(node::regroup(t.paren, to_tokens::to_token_stream(t.elems))); }
};

}  // namespace

void Type::to_tokens(TokenStream& out) const { std::visit(Printer{out}, kind); }

// Looks through invisible groups, however deeply nested, but not through parentheses: `_` inside a
// None-delimited group counts, `(_)` does not.
bool is_infer(const Type& ty) {
  if (ty.get<TypeInfer>()) return true;
  if (const TypeGroup* g = ty.get<TypeGroup>()) return is_infer(*g->elem);
  return false;
}

// ---- parsing ----------------------------------------------------------------

namespace {

bool peek_keyword_then_lt(const ParseStream& input, std::string_view word) {
  if (!input.peek_ident(word)) return false;
  // The identifier is consumed on a fork, so `input` stays where it was whatever the answer.
  ParseStream f = input.fork();
  f.next_ident();
  return f.peek_char('<');
}

// `fn`, `unsafe`, `extern` start a fn pointer, after an optional `for<..>`.
bool peek_bare_fn(const ParseStream& input) {
  // `for<'a> fn(&'a u8)` and `for<'a> Fn(&'a u8)` start alike, so the lifetimes have to be read,
  // on a fork, before the deciding word is visible.
  ParseStream f = input.fork();
  if (peek_keyword_then_lt(f, "for")) {
    // Malformed lifetimes only answer no here. parse_type then reaches its `for` branch, which
    // parses them again on the real input and reports the error.
    if (!parse_bound_lifetimes(f)) return false;
  }
  return f.peek_ident("fn") || f.peek_ident("unsafe") || f.peek_ident("extern");
}

[[nodiscard]] error::Result<Type> parse_bare_fn(ParseStream& input) {
  TypeBareFn f{TRY(parse_bound_lifetimes(input)), std::nullopt, {}, {}, {}, {}, {}, {}};
  if (input.peek_ident("unsafe")) f.unsafety = *input.next_ident();
  if (input.peek_ident("extern")) {
    f.abi.push(*input.next_ident());
    // The ABI string is optional, as in `extern fn()`. Any other kind of literal is left in place,
    // and the `fn` expected next then fails on it.
    if (const Literal* l = input.peek_literal(); l && literal::literal_kind(*l) == literal::LiteralKind::Str)
      f.abi.push(*input.next_literal());
  }
  f.fn_token = TRY(parse::parse_keyword(input, "fn"));
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
  f.paren = d.group;
  ParseStream& args = d.content;
  while (!args.is_empty()) {
    std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(args, attr::Fragments::Stop));
    TokenStream name;
    {
      // An argument name is optional, so `x: u8` and `u8` are told apart on a fork: only an
      // identifier followed by `:` is taken from `args`. `_` and raw identifiers qualify as names,
      // other keywords do not.
      ParseStream n = args.fork();
      const Ident* i = n.peek_ident();
      if (i && (i->name == "_" || !parse::is_keyword(i->name) || i->raw)) {
        n.next_ident();
        if (n.peek_op(":")) {
          name.push(*args.next_ident());
          name.extend(TRY(args.parse_op(":")));
        }
      }
    }
    if (args.peek_op("...")) {
      // Attributes and name were read before the `...` was seen, so they move into the variadic
      // stream ahead of it, keeping source order. Apart from one trailing comma, nothing may
      // follow.
      f.variadic = to_tokens::to_token_stream(attrs);
      f.variadic.extend(std::move(name));
      f.variadic.extend(TRY(args.parse_op("...")));
      if (auto comma = args.take_op(",")) f.variadic.extend(std::move(*comma));
      TRY_VOID(args.expect_end());
      break;
    }
    Type arg = TRY(parse_type(args));
    f.inputs.push_value(BareFnArg{std::move(attrs), std::move(name), Box<Type>(std::move(arg))});
    if (args.is_empty()) break;
    f.inputs.push_punct(TRY(args.parse_separator(",")));
  }
  // A `+` after the return type is not consumed: in `fn() -> A + B` the output is `A`, and `+ B`
  // stays in the input for the caller.
  f.output = TRY(parse_return_type(input, false));
  return Type{std::move(f)};
}

}  // namespace

[[nodiscard]] error::Result<std::optional<BoundLifetimes>> parse_bound_lifetimes(ParseStream& input) {
  // Without `for<` nothing is consumed and the result is an empty optional rather than an error,
  // so callers can call this unconditionally.
  if (!peek_keyword_then_lt(input, "for")) return std::nullopt;
  Ident for_token = *input.next_ident();
  Punct lt = TRY(input.parse_char('<'));
  BoundLifetimes b{std::move(for_token), lt, {}, {}};
  // Testing for `>` both here and after each lifetime accepts the empty `for<>` as well as a
  // trailing comma, as in `for<'a,>`.
  while (!input.peek_char('>')) {
    b.lifetimes.push_value(TRY(lifetime::parse_lifetime(input)));
    if (input.peek_char('>')) break;
    b.lifetimes.push_punct(TRY(input.parse_separator(",")));
  }
  b.gt = TRY(input.parse_char('>'));
  return b;
}

// Tells after a `+` whether another bound follows or the `+` was a trailing one, which is legal;
// it consumes nothing.
bool peek_bound_start(const ParseStream& input) {
  return lifetime::peek_lifetime(input) || input.peek_char('?') || input.peek_char('~') ||
         input.peek_group(Delimiter::Parenthesis) || input.peek_ident("for") ||
         input.peek_ident("const") || input.peek_ident("async") || input.peek_ident("use") ||
         path::peek_path_start(input);
}

[[nodiscard]] error::Result<TypeParamBound> parse_type_param_bound(ParseStream& input) {
  // Parenthesized bounds recurse into this function, and doubled parentheses are rejected only
  // after the inner call returns, so the depth must be limited on entry.
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  if (lifetime::peek_lifetime(input)) return TypeParamBound{TRY(lifetime::parse_lifetime(input))};
  if (peek_keyword_then_lt(input, "use")) {
    Ident use_token = *input.next_ident();
    Punct lt = TRY(input.parse_char('<'));
    PreciseCapture c{std::move(use_token), lt, {}, {}};
    while (!input.peek_char('>')) {
      TokenStream param;
      // Lifetimes and identifiers share one list, as in `use<'a, T>`, so each parameter is kept as
      // a small token stream.
      if (lifetime::peek_lifetime(input)) param = to_tokens::to_token_stream(TRY(lifetime::parse_lifetime(input)));
      else param.push(TRY(parse::parse_any_ident(input)));
      c.params.push_value(std::move(param));
      if (input.peek_char('>')) break;
      c.params.push_punct(TRY(input.parse_separator(",")));
    }
    c.gt = TRY(input.parse_char('>'));
    return TypeParamBound{std::move(c)};
  }
  if (input.peek_group(Delimiter::Parenthesis)) {
    parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
    TypeParamBound inner = TRY(parse::parse_to_end(d.content, parse_type_param_bound));
    TraitBound* t = std::get_if<TraitBound>(&inner.kind);
    // Only a trait bound not itself parenthesized may stand in parentheses: `(?Sized)` passes,
    // while `('a)` and `((A))` are refused at the opening parenthesis.
    if (!t || t->paren) return std::unexpected(error::Error(d.group.span_open, "expected trait bound"));
    t->paren = d.group;
    return inner;
  }
  std::optional<BoundLifetimes> lifetimes = TRY(parse_bound_lifetimes(input));
  // The modifiers `~const` or `const`, then `async`, then `?` or `!` gather in one stream in
  // source order, so printing needs no knowledge of which were present.
  TraitBound b{std::nullopt, {}, std::move(lifetimes), {}};
  if (input.peek_char('~')) {
    b.modifier.push(TRY(input.parse_char('~')));
    b.modifier.push(TRY(parse::parse_keyword(input, "const")));
  } else if (input.peek_ident("const")) {
    b.modifier.push(*input.next_ident());
  }
  if (input.peek_ident("async")) b.modifier.push(*input.next_ident());
  if (input.peek_char('?')) b.modifier.push(TRY(input.parse_char('?')));
  else if (input.peek_op("!")) b.modifier.push(TRY(input.parse_char('!')));
  b.path = TRY(path::parse_path(input, path::PathStyle::Type));
  return TypeParamBound{std::move(b)};
}

// Requires at least one bound. With allow_plus false it stops after the first, so `A + B` yields
// `A` and leaves `+ B` unread.
[[nodiscard]] error::Result<punctuated::Punctuated<TypeParamBound>> parse_bounds(ParseStream& input, bool allow_plus) {
  punctuated::Punctuated<TypeParamBound> bounds;
  bounds.push_value(TRY(parse_type_param_bound(input)));
  while (allow_plus && input.peek_op("+")) {
    bounds.push_punct(TRY(input.parse_separator("+")));
    // A trailing `+` is already stored, so it is printed again although no bound follows it.
    if (!peek_bound_start(input)) break;
    bounds.push_value(TRY(parse_type_param_bound(input)));
  }
  return bounds;
}

[[nodiscard]] error::Result<ReturnType> parse_return_type(ParseStream& input, bool allow_plus) {
  ReturnType r;
  if (auto arrow = input.take_op("->")) {
    r.arrow = std::move(*arrow);
    r.ty = Box<Type>(TRY(parse_type(input, allow_plus)));
  }
  return r;
}

// Finishes a type whose leading path has already been consumed, choosing between a macro call, a
// trait object without `dyn` and a plain path. The path must have at least one segment, since its
// last one is inspected.
[[nodiscard]] error::Result<Type> parse_type_after_path(ParseStream& input, path::QPath qpath, bool allow_plus) {
  // Only a plain path can name a macro: with a qualified self, or generic arguments on the last
  // segment, a following `!` is not taken.
  if (!qpath.qself && qpath.path.segments.back().arguments.empty()) {
    if (auto tail = path::take_macro_tail(input))
      return Type{TypeMacro{std::move(qpath.path), tail->bang, std::move(tail->delimiter)}};
  }
  // For `A + B` the path `A` becomes the first bound and the loop reads the rest. parse_bounds
  // cannot serve here because its first bound would have to be still unread. A qualified path such
  // as `<T as A>::B` never becomes a bound.
  if (allow_plus && !qpath.qself && input.peek_op("+")) {
    TypeTraitObject obj;
    obj.bounds.push_value(TypeParamBound{TraitBound{std::nullopt, {}, std::nullopt, std::move(qpath.path)}});
    while (input.peek_op("+")) {
      obj.bounds.push_punct(TRY(input.parse_separator("+")));
      if (!peek_bound_start(input)) break;
      obj.bounds.push_value(TRY(parse_type_param_bound(input)));
    }
    return Type{std::move(obj)};
  }
  return Type{TypePath{std::move(qpath)}};
}

[[nodiscard]] error::Result<Type> parse_type(ParseStream& input, bool allow_plus) {
  // Nested types come back through this function, so counting depth here bounds the recursion.
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  // The commonest field type, one identifier before a `,` or the end (`u64`,
  // `String`): the path the branches below read, without their look-ahead.
  if (const TokenTree* t = input.peek_tree(); t && t->ident() && path::is_path_segment_ident(*t->ident())) {
    ParseStream after = input.fork();
    after.next_tree();
    const TokenTree* next = after.peek_tree();
    // `u64,` ends here, while `Vec<u8>`, `a::B`, `m!()` and `A + B` fall through, because the
    // token after the identifier may still change the kind.
    if (!next || (next->punct() && next->punct()->ch == ',')) {
      path::Path p;
      p.segments.push_value(path::PathSegment{*input.next_ident(), {}});
      return Type{TypePath{path::QPath{std::nullopt, std::move(p)}}};
    }
  }
  if (input.peek_none_group()) {
    parse::Delimited d = TRY(input.parse_delimited(Delimiter::None));
    // The whole group must be one type; leftover tokens are an error. The group is kept as its own
    // node so that printing can restore it.
    Type inner = TRY(parse::parse_to_end(d.content, [](ParseStream& s) { return parse_type(s); }));
    return Type{TypeGroup{d.group, Box<Type>(std::move(inner))}};
  }
  if (input.peek_group(Delimiter::Parenthesis)) {
    parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
    ParseStream& c = d.content;
    // The comma decides the kind: `()` is an empty tuple, `(T)` a parenthesized type, and `(T,)` a
    // tuple of one, whose loop below stores the comma and then stops at the end.
    if (c.is_empty()) return Type{TypeTuple{d.group, {}}};
    Type first = TRY(parse_type(c));
    if (c.is_empty()) return Type{TypeParen{d.group, Box<Type>(std::move(first))}};
    TypeTuple tuple{d.group, {}};
    tuple.elems.push_value(Box<Type>(std::move(first)));
    while (!c.is_empty()) {
      tuple.elems.push_punct(TRY(c.parse_separator(",")));
      if (c.is_empty()) break;
      tuple.elems.push_value(Box<Type>(TRY(parse_type(c))));
    }
    return Type{std::move(tuple)};
  }
  if (input.peek_group(Delimiter::Bracket)) {
    parse::Delimited d = TRY(input.parse_delimited(Delimiter::Bracket));
    ParseStream& c = d.content;
    Type elem = TRY(parse_type(c));
    // `[T]` ends after the element; anything more must be `;` and a length expression that uses up
    // the rest of the brackets.
    if (c.is_empty()) return Type{TypeSlice{d.group, Box<Type>(std::move(elem))}};
    Punct semi = TRY(c.parse_char(';'));
    expr::Expr len = TRY(parse::parse_to_end(c, [](ParseStream& s) { return expr::parse_expr(s); }));
    return Type{TypeArray{d.group, Box<Type>(std::move(elem)), semi, Box<expr::Expr>(std::move(len))}};
  }
  if (input.peek_op("!")) return Type{TypeNever{TRY(input.parse_char('!'))}};
  if (input.peek_ident("_")) return Type{TypeInfer{*input.next_ident()}};
  if (input.peek_char('&')) {
    Punct and_token = TRY(input.parse_char('&'));
    std::optional<lifetime::Lifetime> lt;
    if (lifetime::peek_lifetime(input)) lt = TRY(lifetime::parse_lifetime(input));
    std::optional<Ident> mutability;
    if (input.peek_ident("mut")) mutability = *input.next_ident();
    // The referent takes no `+`: `&A + B` reads as a reference to `A`, with `+ B` left in the
    // input. Raw pointers below do the same.
    Type elem = TRY(parse_type(input, false));
    return Type{TypeReference{and_token, std::move(lt), std::move(mutability),
                              Box<Type>(std::move(elem))}};
  }
  if (input.peek_char('*')) {
    Punct star = TRY(input.parse_char('*'));
    if (!input.peek_ident("const") && !input.peek_ident("mut"))
      return std::unexpected(input.error("expected `mut` or `const` keyword in raw pointer type"));
    Ident mutability = *input.next_ident();
    Type elem = TRY(parse_type(input, false));
    return Type{TypePtr{star, std::move(mutability), Box<Type>(std::move(elem))}};
  }
  // Must precede the `for` branch below, which would read `for<'a> fn()` as a trait bound.
  if (peek_bare_fn(input)) return parse_bare_fn(input);
  if (input.peek_ident("impl")) {
    Ident impl_token = *input.next_ident();
    auto bounds = TRY(parse_bounds(input, allow_plus));
    return Type{TypeImplTrait{std::move(impl_token), std::move(bounds)}};
  }
  if (input.peek_ident("dyn")) {
    Ident dyn = *input.next_ident();
    auto bounds = TRY(parse_bounds(input, allow_plus));
    return Type{TypeTraitObject{std::move(dyn), std::move(bounds)}};
  }
  if (lifetime::peek_standalone_lifetime(input)) {
    // A lifetime is a type only as the first bound of a trait object
    // (`'a + Send`); `'x` alone is none, as the compiler reads it.
    parse::ParseStream f = input.fork();
    // Read on a fork only to get its spans, so the error covers the lifetime from apostrophe to
    // name.
    const lifetime::Lifetime lt = TRY(lifetime::parse_lifetime(f));
    return std::unexpected(error::Error(lt.apostrophe.span, lt.ident.span, "expected type, found lifetime"));
  }
  // These starts can only be bounds, so they give a trait object without `dyn`. A lone lifetime
  // was already refused above.
  if (input.peek_ident("for") || input.peek_char('?') || lifetime::peek_lifetime(input)) {
    auto bounds = TRY(parse_bounds(input, allow_plus));
    return Type{TypeTraitObject{std::nullopt, std::move(bounds)}};
  }
  if (path::peek_qpath_start(input)) {
    path::QPath qpath = TRY(path::parse_qpath(input, path::PathStyle::Type));
    return parse_type_after_path(input, std::move(qpath), allow_plus);
  }
  return std::unexpected(input.error("expected type"));
}

}  // namespace rust_syntax::ty
