/*
 * Turns the tokens of one struct, enum or union into a DeriveInput tree, and writes fields and
 * variants back out as tokens. parse_derive_input reads the parts common to the three kinds, then
 * hands the same ParseStream to the parser for the keyword it met, so the order of the calls is
 * the order of the grammar. The item's Generics travel along by reference because the place of the
 * where clause depends on the kind of item. A failed step returns its error at once through TRY,
 * and the half-built tree is dropped.
 */
#include "rust-syntax/src/derive.hpp"

#include "support/try.hpp"

namespace rust_syntax::derive {
using namespace rust_syntax::token;
using parse::ParseStream;

namespace {

// Works for a node with a `to_tokens(TokenStream&)` member; the error() methods use it to get a
// stream whose first and last trees bound the span.
template <class T>
TokenStream tokens_of(const T& node) {
  TokenStream out;
  node.to_tokens(out);
  return out;
}

// Room for as many items as a list in `g` can hold: one more than its commas.
std::size_t list_room(const Group& g) {
  // An upper bound for reserve(), not a count: `a, b,` gives 3 for two items, and the comma in
  // `Map<K, V>` counts too, as angle brackets form no group. Commas inside nested groups are not
  // seen.
  std::size_t n = 1;
  for (const TokenTree& t : g.contents()) {
    if (const Punct* p = t.punct(); p && p->ch == ',') ++n;
  }
  return n;
}

// `crate`, `self`, `super` alone or `in path` inside `pub(...)`; anything
// else in parentheses after `pub` is a tuple field's type, `pub (u8, u8)`.
bool is_restriction(const Group& g) {
  const TokenStream& c = g.contents();
  // `pub ()` is a public field of unit type, not a restriction.
  if (c.empty()) return false;
  const Ident* first = c[0].ident();
  if (!first || first->raw) return false;
  if (first->name == "in") return c.size() > 1;
  // The size test keeps `pub (crate::A)` a type: it starts with `crate` but has more trees after
  // it.
  return c.size() == 1 && (first->name == "crate" || first->name == "self" || first->name == "super");
}

// With `named` off, ident and colon stay empty, and Field::to_tokens then writes the type alone.
error::Result<Field> parse_field(ParseStream& input, bool named) {
  std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(input));
  Visibility vis = TRY(parse_visibility(input));
  std::optional<Ident> ident;
  std::optional<Punct> colon;
  if (named) {
    ident = TRY(parse::parse_ident(input));
    if (!input.peek_op(":")) return std::unexpected(input.error("expected `:`"));
    colon = TRY(input.parse_char(':'));
  }
  ty::Type type = TRY(ty::parse_type(input));
  return Field{std::move(attrs), std::move(vis), std::move(ident), colon, std::move(type)};
}

error::Result<Fields> parse_fields(ParseStream& input, Fields::Kind kind) {
  Fields fields;
  fields.kind = kind;
  const Delimiter delim = kind == Fields::Kind::Named ? Delimiter::Brace : Delimiter::Parenthesis;
  parse::Delimited d = TRY(input.parse_delimited(delim));
  // Set even for an empty list, so `struct A {}` prints its braces again while a unit struct
  // prints nothing.
  fields.delimiter = d.group;
  fields.fields.reserve(list_room(d.group));
  ParseStream& content = d.content;
  // Leaving the loop at either emptiness test allows both `{}` and a trailing comma; two fields
  // with no comma between them are an error.
  while (!content.is_empty()) {
    fields.fields.push_value(TRY(parse_field(content, kind == Fields::Kind::Named)));
    if (content.is_empty()) break;
    if (!content.peek_char(',')) return std::unexpected(content.error("expected `,`"));
    fields.fields.push_punct(TRY(content.parse_char(',')));
  }
  return fields;
}

// `= 3` before a `,` or the end, the commonest discriminant: the literal
// expression parse_expr reads there, without its operator look-ahead (the
// same depth budget asked first, so that a spent one still fails as it would).
error::Result<expr::Expr> parse_discriminant(ParseStream& input) {
  const TokenTree* t = input.peek_tree();
  // The guard lives only as long as this `if` statement, so it is gone before parse_expr below
  // starts its own counting.
  if (node::DepthGuard guard; t && t->literal() && !guard.exceeded()) {
    // Only the fork looks past the literal. For `= 3 + 1` it finds `+`, and parse_expr then starts
    // from the untouched input at `3`.
    ParseStream after = input.fork();
    after.next_tree();
    const TokenTree* next = after.peek_tree();
    if (!next || (next->punct() && next->punct()->ch == ',')) {
      return expr::Expr{{}, expr::Expr::Kind(expr::ExprLit{*input.next_tree()})};
    }
  }
  return expr::parse_expr(input);
}

error::Result<Variant> parse_variant(ParseStream& input) {
  // Parts first, the aggregate after: an early return from inside its
  // initialiser would skip the destructors of the members already built.
  std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(input));
  Variant v{std::move(attrs), Ident{}, Fields{}, std::nullopt, std::nullopt};
  TRY_VOID(parse_visibility(input));  // accepted as the grammar does, meaningless on a variant
  v.ident = TRY(parse::parse_ident(input));
  // With neither group present, as in `Happy = 1`, `fields` keeps its default kind, Unit.
  if (input.peek_group(Delimiter::Brace)) {
    v.fields = TRY(parse_fields(input, Fields::Kind::Named));
  } else if (input.peek_group(Delimiter::Parenthesis)) {
    v.fields = TRY(parse_fields(input, Fields::Kind::Unnamed));
  }
  if (input.peek_op("=")) {
    v.eq = TRY(input.parse_char('='));
    v.discriminant = node::Box<expr::Expr>(TRY(parse_discriminant(input)));
  }
  return v;
}

error::Result<DataStruct> parse_data_struct(ParseStream& input, Ident struct_token,
                                            generics::Generics& generics) {
  DataStruct data{std::move(struct_token), Fields{}};
  // A brace struct has its where clause before the fields, a tuple struct after them: `struct
  // A<T>(T) where T: Send;`. The second read below happens only if this one found none, so it
  // overwrites nothing.
  generics.where_clause = TRY(generics::parse_where_clause(input));
  if (!generics.where_clause && input.peek_group(Delimiter::Parenthesis)) {
    data.fields = TRY(parse_fields(input, Fields::Kind::Unnamed));
    generics.where_clause = TRY(generics::parse_where_clause(input));
    TRY_VOID(input.parse_char(';'));
  } else if (input.peek_group(Delimiter::Brace)) {
    data.fields = TRY(parse_fields(input, Fields::Kind::Named));
  } else if (input.peek_char(';')) {
    // Unit struct: `fields` stays as constructed, with kind Unit and no delimiter.
    TRY_VOID(input.parse_char(';'));
  } else {
    return std::unexpected(input.error("expected `where`, `{`, `(` or `;`"));
  }
  return data;
}

error::Result<DataEnum> parse_data_enum(ParseStream& input, Ident enum_token,
                                        generics::Generics& generics) {
  generics.where_clause = TRY(generics::parse_where_clause(input));
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Brace));
  DataEnum data{std::move(enum_token), d.group, {}};
  data.variants.reserve(list_room(d.group));
  ParseStream& content = d.content;
  while (!content.is_empty()) {
    // Declared inside the loop, so the depth is taken per variant and siblings do not add up.
    node::DepthGuard guard;  // a variant's fields and discriminant nest further
    data.variants.push_value(TRY(parse_variant(content)));
    if (content.is_empty()) break;
    if (!content.peek_char(',')) return std::unexpected(content.error("expected `,`"));
    data.variants.push_punct(TRY(content.parse_char(',')));
  }
  return data;
}

}  // namespace

void Field::to_tokens(TokenStream& out) const {
  for (const attr::Attribute& a : attrs) a.to_tokens(out);
  vis.to_tokens(out);
  if (ident) out.push(*ident);
  if (colon) out.push(*colon);
  ty.to_tokens(out);
}

error::Error Field::error(std::string message) const {
  return error::Error::spanned(tokens_of(*this), std::move(message));
}

// The contents are rebuilt from `fields`, not copied from the group as read, so a changed list
// shows in the output.
void Fields::to_tokens(TokenStream& out) const {
  if (!delimiter) return;
  TokenStream inner;
  fields.to_tokens(inner);
  out.push(node::regroup(*delimiter, std::move(inner)));
}

void Variant::to_tokens(TokenStream& out) const {
  for (const attr::Attribute& a : attrs) a.to_tokens(out);
  out.push(ident);
  fields.to_tokens(out);
  if (discriminant) {
    // A variant may hold a discriminant without an `eq` token; the `=` is then made up with the
    // call site span.
    out.push(eq ? *eq : Punct{'=', Spacing::Alone, Span::call_site()});
    (*discriminant)->to_tokens(out);
  }
}

error::Error Variant::error(std::string message) const {
  return error::Error::spanned(tokens_of(*this), std::move(message));
}

error::Error DeriveInput::error(std::string message) const {
  // A static empty stream lets the conditional below yield a reference in both cases, without
  // copying the item's tokens.
  static const TokenStream none;
  return error::Error::spanned(tokens ? *tokens : none, std::move(message));
}

error::Result<Visibility> parse_visibility(ParseStream& input) {
  Visibility vis;
  // Without `pub` nothing is consumed and the result is the inherited visibility, so callers can
  // ask at a place where it is optional.
  if (!input.peek_ident("pub")) return vis;
  vis.pub = *input.next_ident();
  // A group that is no restriction stays in the input, where parse_field reads it as the field's
  // type.
  if (const Group* g = input.peek_group(Delimiter::Parenthesis); g && is_restriction(*g)) {
    vis.restriction = *input.next_tree();
  }
  return vis;
}

error::Result<DeriveInput> parse_derive_input(const TokenStream& tokens) {
  auto shared = std::make_shared<const TokenStream>(tokens);
  ParseStream input(shared);
  std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(input));
  Visibility vis = TRY(parse_visibility(input));
  // `shared` is moved only now, after the stream was built from it; the item keeps the tokens
  // alive for DeriveInput::error.
  DeriveInput item{std::move(attrs), std::move(vis), Ident{}, {},
                   DataStruct{}, std::move(shared)};
  // `union` is not a reserved word, so it counts as the keyword only if an identifier, the item's
  // name, follows it.
  const bool is_union = input.peek_ident("union") && [&] {
    ParseStream f = input.fork();
    f.next_ident();
    return f.peek_ident() != nullptr;
  }();
  if (!input.peek_ident("struct") && !input.peek_ident("enum") && !is_union) {
    return std::unexpected(input.error("expected `struct`, `enum` or `union`"));
  }
  Ident keyword = *input.next_ident();
  item.ident = TRY(parse::parse_ident(input));
  item.generics = TRY(generics::parse_generics(input));
  if (keyword.name == "struct") {
    item.data = TRY(parse_data_struct(input, std::move(keyword), item.generics));
  } else if (keyword.name == "enum") {
    item.data = TRY(parse_data_enum(input, std::move(keyword), item.generics));
  } else {
    // A union takes its where clause before the braces and has no tuple or unit form.
    item.generics.where_clause = TRY(generics::parse_where_clause(input));
    Fields fields = TRY(parse_fields(input, Fields::Kind::Named));
    item.data = DataUnion{std::move(keyword), std::move(fields)};
  }
  TRY_VOID(input.expect_end());
  return item;
}

}  // namespace rust_syntax::derive
