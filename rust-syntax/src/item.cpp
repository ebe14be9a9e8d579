/*
 * Parses one function item from a token stream into nodes and prints those nodes back as tokens.
 * parse_item_fn reads left to right, each step consuming its tokens from the shared input, and
 * runs parse_fn_arg over the contents of the parentheses. After a parameter's attributes,
 * parse_fn_arg tells receivers and variadics from patterns by looking ahead, mostly on forks. The
 * to_tokens methods write the fields in the order the parser read them, so a change on one side
 * needs its match on the other.
 */
#include "rust-syntax/src/item.hpp"

#include "support/try.hpp"

namespace rust_syntax::item {
using parse::ParseStream;
using token::Delimiter;
using token::TokenStream;

namespace {

template <class T>
void append_all(TokenStream& out, const std::vector<T>& xs) {
  for (const T& x : xs) x.to_tokens(out);
}

// `&`, `&'a`, `&mut`, `&'a mut` or `mut` (each optional) then `self`, not
// followed by `::` (a path such as `self::T` is no receiver).
bool peek_receiver(const ParseStream& input) {
  // Works on a fork, so the caller's position stays put whatever the answer is.
  ParseStream ahead = input.fork();
  if (const token::Punct* p = ahead.peek_punct(); p && p->ch == '&') {
    ahead.next_punct();
    // A malformed lifetime answers "no receiver" rather than raising an error; the caller then
    // tries the other parameter forms.
    if (lifetime::peek_lifetime(ahead) && !lifetime::parse_lifetime(ahead)) return false;
  }
  if (ahead.peek_ident("mut")) ahead.next_ident();
  // Patterns that begin alike leave here: `&x: &T` and `mut x: u8` pass the tests above but have
  // no `self`.
  if (!ahead.peek_ident("self")) return false;
  ahead.next_ident();
  return !ahead.peek_punct("::");
}

// Expects peek_receiver to have said yes; the attributes were already consumed by the caller, as
// they precede every parameter form.
error::Result<Receiver> parse_receiver(ParseStream& input, std::vector<attr::Attribute> attrs) {
  Receiver r;
  r.attrs = std::move(attrs);
  if (const token::Punct* p = input.peek_punct(); p && p->ch == '&') {
    r.reference = *input.next_punct();
    if (lifetime::peek_lifetime(input)) r.lifetime = TRY(lifetime::parse_lifetime(input));
  }
  if (input.peek_ident("mut")) r.mutability = *input.next_ident();
  r.self_token = TRY(parse::parse_keyword(input, "self"));
  // `self: Type` is written without a reference.
  if (!r.reference && input.peek_op(":") && !input.peek_punct("::")) {
    r.colon = TRY(input.parse_char(':'));
    r.ty = node::Box<ty::Type>(TRY(ty::parse_type(input)));
  }
  return r;
}

// A missing keyword is no error: nothing is consumed and the field stays empty.
std::optional<token::Ident> take_keyword(ParseStream& input, std::string_view word) {
  if (input.peek_ident(word)) return input.next_ident();
  return std::nullopt;
}

}  // namespace

void Receiver::to_tokens(TokenStream& out) const {
  append_all(out, attrs);
  if (reference) out.push(*reference);
  if (lifetime) lifetime->to_tokens(out);
  if (mutability) out.push(*mutability);
  out.push(self_token);
  if (colon) out.push(*colon);
  if (ty) (*ty)->to_tokens(out);
}

void PatType::to_tokens(TokenStream& out) const {
  append_all(out, attrs);
  pat->to_tokens(out);
  out.push(colon);
  ty->to_tokens(out);
}

void Variadic::to_tokens(TokenStream& out) const {
  append_all(out, attrs);
  out.extend(pat);
  out.extend(dots);
}

// Every alternative of kind must have a const to_tokens; one without it does not compile.
void FnArg::to_tokens(TokenStream& out) const {
  std::visit([&](const auto& a) { a.to_tokens(out); }, kind);
}

void Abi::to_tokens(TokenStream& out) const {
  out.push(extern_token);
  if (name) out.push(*name);
}

void Signature::to_tokens(TokenStream& out) const {
  if (constness) out.push(*constness);
  if (asyncness) out.push(*asyncness);
  if (unsafety) out.push(*unsafety);
  if (abi) abi->to_tokens(out);
  out.push(fn_token);
  out.push(ident);
  generics.to_tokens(out);
  // The text between the parentheses is printed from inputs, not from the contents kept in paren,
  // so edits to the inputs list show in the output.
  token::TokenStream params;
  inputs.to_tokens(params);
  out.push(node::regroup(paren, std::move(params)));
  output.to_tokens(out);
  // generics.to_tokens prints only the `<...>` list, so the where clause is written here, after
  // the return type.
  if (generics.where_clause) generics.where_clause->to_tokens(out);
}

void ItemFn::to_tokens(TokenStream& out) const {
  append_all(out, attrs);
  vis.to_tokens(out);
  sig.to_tokens(out);
  block.to_tokens(out);
}

error::Result<FnArg> parse_fn_arg(ParseStream& input) {
  std::vector<attr::Attribute> attrs = TRY(attr::parse_outer_attributes(input));
  // Built in place: moving a whole variant trips g++ 12's -Wmaybe-uninitialized.
  FnArg arg;
  // Must come before the pattern route: `&self` has no `:` and would fail the check for one below.
  if (peek_receiver(input)) {
    arg.kind.emplace<Receiver>(TRY(parse_receiver(input, std::move(attrs))));
    return arg;
  }
  if (input.peek_punct("...")) {
    TokenStream dots = TRY(input.parse_op("..."));
    arg.kind.emplace<Variadic>(Variadic{std::move(attrs), {}, std::move(dots)});
    return arg;
  }
  // `name: ...` of a named C variadic.
  {
    ParseStream ahead = input.fork();
    if (ahead.next_ident() && ahead.peek_op(":") && !ahead.peek_punct("::")) {
      // Marks the place before the name, so that for `args: ...` tokens_since yields `args:` with
      // its colon.
      ParseStream pat_start = input.fork();
      ahead.next_punct();
      if (ahead.peek_punct("...")) {
        // The input moves only once `...` is seen; for `x: u8` it is still at `x` when the pattern
        // parser takes over.
        input.advance_to(ahead);
        TokenStream pat = input.tokens_since(pat_start);
        TokenStream dots = TRY(input.parse_op("..."));
        arg.kind.emplace<Variadic>(Variadic{std::move(attrs), std::move(pat), std::move(dots)});
        return arg;
      }
    }
  }
  pat::Pat p = TRY(pat::parse_pat(input));
  if (!input.peek_op(":") || input.peek_punct("::")) return std::unexpected(input.error("expected `:`"));
  token::Punct colon = TRY(input.parse_char(':'));
  ty::Type t = TRY(ty::parse_type(input));
  arg.kind.emplace<PatType>(PatType{std::move(attrs), node::Box<pat::Pat>(std::move(p)), colon,
                                    node::Box<ty::Type>(std::move(t))});
  return arg;
}

// Tokens after the block stay in the input for the caller.
error::Result<ItemFn> parse_item_fn(ParseStream& input) {
  ItemFn f;
  f.attrs = TRY(attr::parse_outer_attributes(input));
  f.vis = TRY(derive::parse_visibility(input));
  Signature& sig = f.sig;
  // The order of these calls is the only order accepted: in `unsafe const fn`, `unsafe` is taken
  // and the search for `fn` then fails on `const`.
  sig.constness = take_keyword(input, "const");
  sig.asyncness = take_keyword(input, "async");
  sig.unsafety = take_keyword(input, "unsafe");
  if (auto extern_token = take_keyword(input, "extern")) {
    Abi abi{*extern_token, std::nullopt};
    if (const token::Literal* l = input.peek_literal();
        l && literal::literal_kind(*l) == literal::LiteralKind::Str) {
      abi.name = TRY(parse::parse_lit_str(input)).token;
    }
    sig.abi = std::move(abi);
  }
  sig.fn_token = TRY(parse::parse_keyword(input, "fn"));
  sig.ident = TRY(parse::parse_ident(input));
  sig.generics = TRY(generics::parse_generics(input));
  parse::Delimited params = TRY(input.parse_delimited(Delimiter::Parenthesis));
  sig.paren = params.group;
  sig.inputs = TRY(parse::parse_terminated(params.content, parse_fn_arg));
  sig.output = TRY(ty::parse_return_type(input, true));
  // Has to follow the assignment of sig.generics, which replaces the whole struct and would drop a
  // clause set earlier. It stops before `{`, leaving the block for the next step.
  sig.generics.where_clause = TRY(generics::parse_where_clause(input));
  f.block = TRY(expr::parse_block(input));
  return f;
}

}  // namespace rust_syntax::item
