/*
 * Parses, prints and edits the generic parameters and where clause of an item, and splits them
 * into the pieces an `impl` header needs. The parsers build nodes from a ParseStream and pass the
 * first error up through TRY; the to_tokens methods turn those nodes back into tokens. For an
 * implementation, separate functions print the parameters with bounds, the bare argument names and
 * the where clause, putting lifetimes first and leaving defaults out. Extra parameters and
 * predicates can be added by editing a Generics or handed over as token streams while splitting.
 * Nodes made from generated tokens go through the same parsers, but there a parse error is fatal.
 */
#include "rust-syntax/src/generics.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"
#include "support/try.hpp"

namespace rust_syntax::generics {
using namespace rust_syntax::token;
using parse::ParseStream;

namespace {

Punct punct(char ch, Span span = Span::call_site()) { return Punct{ch, Spacing::Alone, span}; }

// A `<` or `>` re-emitted Alone, so that it never glues to what follows it
// (`>` and a following `=` would read as `>=`).
Punct alone(const std::optional<Punct>& p, char ch) {
  // Generics built by code rather than parsed have no bracket to copy, so one is made with the
  // call-site span.
  if (!p) return punct(ch);
  Punct q = *p;
  q.spacing = Spacing::Alone;
  return q;
}

// A comma before every item but the first.
void comma(TokenStream& out, bool& first) {
  if (!first) out.push(punct(','));
  first = false;
}

// `: bounds`, only when there are bounds.
template <class T>
void print_bounds(const std::optional<Punct>& colon, const punctuated::Punctuated<T>& bounds,
                  TokenStream& out) {
  // Tests the bounds, not the colon: a parameter written `T:` comes out as `T`, and bounds added
  // to one written without a colon get a generated one.
  if (bounds.empty()) return;
  out.push(colon ? *colon : punct(':'));
  bounds.to_tokens(out);
}

// Lifetimes separated by `+` (a trailing `+` allowed), possibly none.
error::Result<punctuated::Punctuated<lifetime::Lifetime>> parse_lifetime_bounds(ParseStream& input) {
  punctuated::Punctuated<lifetime::Lifetime> bounds;
  while (lifetime::peek_lifetime(input)) {
    bounds.push_value(TRY(lifetime::parse_lifetime(input)));
    // Without a `+` the list ends. After a trailing one, as in `'a + 'b +`, the loop condition
    // finds no lifetime and the `+` stays as trailing separator.
    if (!input.peek_op("+")) break;
    bounds.push_punct(TRY(input.parse_separator("+")));
  }
  return bounds;
}

// Rust allows `T:` with nothing after the colon, so a missing bound gives an empty list here, not
// an error.
error::Result<punctuated::Punctuated<ty::TypeParamBound>> parse_type_bounds(ParseStream& input) {
  if (!ty::peek_bound_start(input)) return punctuated::Punctuated<ty::TypeParamBound>{};
  return ty::parse_bounds(input);
}

}  // namespace

// ---- printing ---------------------------------------------------------------

void LifetimeParam::to_tokens(TokenStream& out) const {
  to_tokens::append(out, attrs);
  lifetime.to_tokens(out);
  // The colon decides, so `'a:` prints back as written. Code that adds bounds to a parameter must
  // set colon too for them to show here; TypeParam follows the same rule.
  if (colon) {
    out.push(*colon);
    bounds.to_tokens(out);
  }
}

void TypeParam::to_tokens(TokenStream& out) const {
  to_tokens::append(out, attrs);
  out.push(ident);
  if (colon) {
    out.push(*colon);
    bounds.to_tokens(out);
  }
  if (default_type) {
    // A default set by code may come without its `=`, so one is generated.
    out.push(eq ? *eq : punct('='));
    default_type->to_tokens(out);
  }
}

void ConstParam::to_tokens(TokenStream& out) const {
  to_tokens::append(out, attrs);
  out.push(const_token);
  out.push(ident);
  out.push(colon);
  ty.to_tokens(out);
  if (default_value) {
    out.push(eq ? *eq : punct('='));
    default_value->to_tokens(out);
  }
}

void GenericParam::to_tokens(TokenStream& out) const {
  std::visit([&](const auto& p) { p.to_tokens(out); }, kind);
}

void WherePredicate::to_tokens(TokenStream& out) const {
  if (const auto* p = std::get_if<PredicateLifetime>(&kind)) {
    p->lifetime.to_tokens(out);
    out.push(p->colon);
    p->bounds.to_tokens(out);
  } else {
    // PredicateType is taken as the only other alternative; std::get would throw for a third one.
    const auto& t = std::get<PredicateType>(kind);
    if (t.lifetimes) t.lifetimes->to_tokens(out);
    t.bounded_ty.to_tokens(out);
    out.push(t.colon);
    t.bounds.to_tokens(out);
  }
}

void WhereClause::to_tokens(TokenStream& out) const {
  // A clause without predicates prints nothing, not even `where`, so calling make_where_clause and
  // then adding nothing leaves the output unchanged.
  if (predicates.empty()) return;
  out.push(where_token);
  predicates.to_tokens(out);
}

// Prints the angle-bracket list only. The where clause has its own place later in an item, so the
// caller prints it separately. A written `<>` has lt set and is printed back, while an item with
// no list gives nothing.
void Generics::to_tokens(TokenStream& out) const {
  if (params.empty() && !lt) return;
  out.push(alone(lt, '<'));
  params.to_tokens(out);
  out.push(alone(gt, '>'));
}

// ---- editing ----------------------------------------------------------------

const LifetimeParam* Generics::first_lifetime() const {
  // The pointer refers into params, so it must not be used after insert_front, which replaces the
  // whole list.
  for (const auto& item : params)
    if (const LifetimeParam* l = item.lifetime()) return l;
  return nullptr;
}

// Rebuilds the list around the new parameter. With `A, B` and a new `X`, X is followed by a
// generated comma, then A, the original comma after A, and B. In an empty list X stands alone with
// no comma.
void Generics::insert_front(GenericParam param) {
  punctuated::Punctuated<GenericParam> params2;
  params2.push_value(std::move(param));
  for (std::size_t i = 0; i < params.size(); ++i) {
    // From the second old item on, the separator is the one that stood before it; punct_after(i -
    // 1) can be dereferenced because each item but the last has one.
    params2.push_punct(i == 0 ? punctuated::separator(",") : *params.punct_after(i - 1));
    params2.push_value(params[i]);
  }
  // The loop copies separators between items only, so the trailing comma of `<A, B,>` has to be
  // carried over here.
  if (params.trailing_punct()) params2.push_punct(params.puncts().back());
  params = std::move(params2);
}

// An existing clause is returned as it is, and a new one gets a generated `where`. The reference
// points into this Generics and lasts no longer than its where_clause.
WhereClause& Generics::make_where_clause() {
  if (!where_clause) where_clause = WhereClause{Ident{"where", false, Span::call_site()}, {}};
  return *where_clause;
}

void Generics::push_predicate(WherePredicate predicate) {
  make_where_clause().predicates.push(std::move(predicate));
}

// ---- splitting for an implementation ---------------------------------------

namespace {

// An added parameter is a lifetime when it starts with the Joint `'` of one.
bool is_lifetime_tokens(const TokenStream& param) {
  if (param.empty()) return false;
  // In a token stream a lifetime is two trees, a Joint `'` and an identifier, so looking at the
  // first tree is enough.
  const Punct* p = param[0].punct();
  return p && p->ch == '\'' && p->spacing == Spacing::Joint;
}

}  // namespace

TokenStream impl_generics(const Generics& g) { return impl_generics(g, {}); }

// Rust wants lifetimes before type and const parameters, so there are four passes: added
// lifetimes, own lifetimes, other added parameters, other own ones. With `'x` and `U` in front,
// `<'a, T = u8, const N: usize>` becomes `<'x, 'a, U, T, const N: usize>`. Defaults are left out
// because an `impl` header may not have them.
void append_impl_generics(TokenStream& out, const Generics& g, std::span<const TokenStream> front) {
  if (g.params.empty() && front.empty()) return;
  out.push(alone(g.lt, '<'));
  bool first = true;
  for (const TokenStream& param : front) {
    if (is_lifetime_tokens(param)) {
      comma(out, first);
      out.extend(param);
    }
  }
  for (const auto& item : g.params) {
    if (const LifetimeParam* l = item.lifetime()) {
      comma(out, first);
      to_tokens::append(out, l->attrs);
      l->lifetime.to_tokens(out);
      print_bounds(l->colon, l->bounds, out);
    }
  }
  for (const TokenStream& param : front) {
    if (!is_lifetime_tokens(param)) {
      comma(out, first);
      out.extend(param);
    }
  }
  // Types and consts share one pass, so they keep their order relative to each other.
  for (const auto& item : g.params) {
    if (const auto* t = std::get_if<TypeParam>(&item.kind)) {
      comma(out, first);
      to_tokens::append(out, t->attrs);
      out.push(t->ident);
      print_bounds(t->colon, t->bounds, out);
    } else if (const auto* c = std::get_if<ConstParam>(&item.kind)) {
      comma(out, first);
      to_tokens::append(out, c->attrs);
      out.push(c->const_token);
      out.push(c->ident);
      out.push(c->colon);
      c->ty.to_tokens(out);
    }
  }
  out.push(alone(g.gt, '>'));
}

TokenStream impl_generics(const Generics& g, std::span<const TokenStream> front) {
  TokenStream out;
  append_impl_generics(out, g, front);
  return out;
}

// Gives the arguments that name the type: `<'a, T: Clone, const N: usize>` becomes `<'a, T, N>`.
// Attributes, bounds and defaults belong to the declaration and would not parse as arguments.
TokenStream type_generics(const Generics& g) {
  TokenStream out;
  if (g.params.empty()) return out;
  out.push(alone(g.lt, '<'));
  bool first = true;
  for (const auto& item : g.params) {
    if (const LifetimeParam* l = item.lifetime()) {
      comma(out, first);
      l->lifetime.to_tokens(out);
    }
  }
  for (const auto& item : g.params) {
    if (const auto* t = std::get_if<TypeParam>(&item.kind)) {
      comma(out, first);
      out.push(t->ident);
    } else if (const auto* c = std::get_if<ConstParam>(&item.kind)) {
      comma(out, first);
      out.push(c->ident);
    }
  }
  out.push(alone(g.gt, '>'));
  return out;
}

TokenStream where_clause(const Generics& g) { return where_clause(g, {}); }

// Writes `where` and the item's own predicates, and returns whether a comma is due before the next
// one. With adding set and no own predicates it writes just `where` and returns false; with
// neither it writes nothing.
bool append_where_start(TokenStream& out, const Generics& g, bool adding) {
  const bool own = g.where_clause && !g.where_clause->predicates.empty();
  if (!own && !adding) return false;
  // An item's `where` with no predicates still gives its token, as
  // make_where_clause would.
  out.push(g.where_clause ? g.where_clause->where_token : Ident{"where", false, Span::call_site()});
  bool first = true;
  if (own) {
    for (const auto& item : g.where_clause->predicates) {
      // Commas are generated anew and a trailing one in the source is not copied, so added
      // predicates never follow a doubled comma.
      comma(out, first);
      item.to_tokens(out);
    }
  }
  return !first;
}

namespace {

// `Added` is a const TokenStream (copied in) or a TokenStream (moved in).
template <class Added>
void append_where(TokenStream& out, const Generics& g, std::span<Added> more) {
  if (!more.empty()) {
    // Room for the added predicates and their commas at once: each regrowth
    // would move every tree already there.
    std::size_t added = 1 + more.size();
    // Two added predicates of 5 and 7 trees reserve 1 + 2 + 12 = 15: one for `where`, one comma
    // for each predicate, and their trees. The item's own predicates are not counted.
    for (const TokenStream& predicate : more) added += predicate.size();
    out.reserve_more(added);
  }
  // The result is true once a predicate has been written, which is the opposite of first.
  bool first = !append_where_start(out, g, !more.empty());
  for (Added& predicate : more) {
    comma(out, first);
    if constexpr (std::is_const_v<Added>) {
      out.extend(predicate);
    } else {
      out.extend(std::move(predicate));
    }
  }
}

}  // namespace

TokenStream where_clause(const Generics& g, std::span<const TokenStream> more) {
  TokenStream out;
  append_where(out, g, more);
  return out;
}

// The span is not const, so the predicates are moved out and the caller must not rely on their
// contents afterwards.
void append_where_clause(TokenStream& out, const Generics& g, std::span<TokenStream> more) {
  append_where(out, g, more);
}

// For `<T: Clone = u8>` with `where T: Send` the pieces are `<T: Clone>`, `<T>` and `where T:
// Send`. Without generics they are empty streams and can be spliced in all the same.
SplitForImpl split_for_impl(const Generics& g) {
  return SplitForImpl{impl_generics(g), type_generics(g), where_clause(g)};
}

// ---- parsing ----------------------------------------------------------------

error::Result<GenericParam> parse_generic_param(ParseStream& input) {
  // Attributes may stand before any of the three kinds, so they are read before the kind is known
  // and then moved into the parameter.
  std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(input, attr::Fragments::Stop));
  if (lifetime::peek_lifetime(input)) {
    lifetime::Lifetime lt = TRY(lifetime::parse_lifetime(input));
    LifetimeParam p{std::move(attrs), std::move(lt), std::nullopt, {}};
    if (input.peek_op(":")) {
      p.colon = TRY(input.parse_char(':'));
      p.bounds = TRY(parse_lifetime_bounds(input));
    }
    return GenericParam{std::move(p)};
  }
  // `const` is an identifier token as well, so this test has to come before the plain identifier
  // case.
  if (input.peek_ident("const")) {
    Ident const_token = *input.next_ident();
    Ident ident = TRY(parse::parse_ident(input));
    Punct colon = TRY(input.parse_char(':'));
    ty::Type type = TRY(ty::parse_type(input));
    ConstParam p{std::move(attrs), std::move(const_token), std::move(ident), colon, std::move(type),
                 std::nullopt, std::nullopt};
    if (input.peek_op("=")) {
      p.eq = TRY(input.parse_char('='));
      // A full expression parser would take the closing `>` of `<const N: usize = 3>` for a
      // comparison; a const argument stops after the literal or block.
      p.default_value = node::Box<expr::Expr>(TRY(expr::parse_const_argument(input)));
    }
    return GenericParam{std::move(p)};
  }
  if (input.peek_ident()) {
    Ident ident = TRY(parse::parse_ident(input));
    TypeParam p{std::move(attrs), std::move(ident), std::nullopt, {}, std::nullopt,
                std::nullopt};
    if (input.peek_op(":")) {
      p.colon = TRY(input.parse_char(':'));
      p.bounds = TRY(parse_type_bounds(input));
    }
    if (input.peek_op("=")) {
      p.eq = TRY(input.parse_char('='));
      p.default_type = TRY(ty::parse_type(input));
    }
    return GenericParam{std::move(p)};
  }
  return std::unexpected(input.error("expected lifetime, identifier or `const`"));
}

// Without a `<` the result is an empty Generics and no input is consumed. The where clause is not
// read here; the caller gets it from parse_where_clause and stores it.
error::Result<Generics> parse_generics(ParseStream& input) {
  Generics g;
  if (!input.peek_char('<')) return g;
  // The guard lives until the function returns, so everything parsed inside the brackets counts as
  // nested, and input nested too deeply ends in an error rather than a stack overflow.
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  g.lt = TRY(input.parse_char('<'));
  // Testing for `>` here accepts both `<>` and a trailing comma as in `<T,>`; the test after each
  // parameter lets the last one go without a comma.
  while (!input.peek_char('>')) {
    g.params.push_value(TRY(parse_generic_param(input)));
    if (input.peek_char('>')) break;
    g.params.push_punct(TRY(input.parse_char(',')));
  }
  g.gt = TRY(input.parse_char('>'));
  return g;
}

error::Result<WherePredicate> parse_where_predicate(ParseStream& input) {
  // `'a + Send: Trait` bounds a type (generated predicates splice the
  // user's types in front of `:`).
  if (lifetime::peek_standalone_lifetime(input)) {
    lifetime::Lifetime lt = TRY(lifetime::parse_lifetime(input));
    Punct colon = TRY(input.parse_char(':'));
    punctuated::Punctuated<lifetime::Lifetime> bounds = TRY(parse_lifetime_bounds(input));
    return WherePredicate{PredicateLifetime{std::move(lt), colon, std::move(bounds)}};
  }
  // Reads an optional `for<'a>`, as in `for<'a> F: Fn(&'a u8)`.
  std::optional<ty::BoundLifetimes> lifetimes = TRY(ty::parse_bound_lifetimes(input));
  ty::Type bounded = TRY(ty::parse_type(input));
  if (!input.peek_op(":")) return std::unexpected(input.error("expected `:`"));
  Punct colon = TRY(input.parse_char(':'));
  punctuated::Punctuated<ty::TypeParamBound> bounds = TRY(parse_type_bounds(input));
  return WherePredicate{PredicateType{std::move(lifetimes), std::move(bounded), colon, std::move(bounds)}};
}

error::Result<std::optional<WhereClause>> parse_where_clause(ParseStream& input) {
  if (!input.peek_ident("where")) return std::optional<WhereClause>{};
  WhereClause wc{*input.next_ident(), {}};
  // A clause ends before `{`, `;` or the end of input, none of which is consumed. This also covers
  // `where {` with no predicates and a comma after the last one.
  while (!input.is_empty() && !input.peek_group(Delimiter::Brace) && !input.peek_char(';')) {
    wc.predicates.push_value(TRY(parse_where_predicate(input)));
    // Without a comma the clause is over, and whatever follows is left for the caller to accept or
    // reject.
    if (!input.peek_char(',')) break;
    TokenStream sep;
    sep.push(TRY(input.parse_char(',')));
    wc.predicates.push_punct(std::move(sep));
  }
  return std::optional<WhereClause>(std::move(wc));
}

// ---- nodes from generated tokens -------------------------------------------

namespace {

// These tokens come from code, not from the user, so a failure is a bug in the generator and stops
// with the offending tokens in the message. The final dereference relies on fatal not returning.
template <class Parser>
auto from_tokens(const TokenStream& tokens, Parser parser, const char* what) {
  auto r = parse::parse_all(tokens, parser);
  if (!r) {
    vorn_support::fatal(fmt::format("generics: generated {} `{}` does not parse: {}", what,
                                    printer::to_string(tokens), r.error().message));
  }
  return std::move(*r);
}

}  // namespace

// The result can be passed to Generics::insert_front, as that of predicate_from can to
// push_predicate.
GenericParam param_from(const TokenStream& tokens) {
  return from_tokens(tokens, parse_generic_param, "parameter");
}

WherePredicate predicate_from(const TokenStream& tokens) {
  return from_tokens(tokens, parse_where_predicate, "predicate");
}

}  // namespace rust_syntax::generics
