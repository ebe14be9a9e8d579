/*
 * Reads paths, qualified paths and their generic arguments from a token stream into syntax nodes,
 * and writes those nodes back as tokens. A path is an optional `::` and then a loop over segments,
 * where the path style decides which arguments a segment may take. Segments, generic arguments and
 * the type parser call each other, so `Vec<<T as A>::B>` passes through several of these
 * functions, two of which check a depth guard. Lookahead that spans several tokens runs on a fork,
 * so the input moves only once a construct is recognised.
 */
#include "rust-syntax/src/path.hpp"

#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/ty.hpp"
#include "support/try.hpp"

namespace rust_syntax::path {
using namespace rust_syntax::token;
using node::Box;
using parse::ParseStream;

// ---- printing ---------------------------------------------------------------

void AngleBracketedArgs::to_tokens(TokenStream& out) const {
  out.extend(colon2);
  out.push(lt);
  args.to_tokens(out);
  out.push(gt);
}

// The group's contents are printed from `inputs`, so a change to that list shows up in the output.
void ParenthesizedArgs::to_tokens(TokenStream& out) const {
  out.push(node::regroup(paren, to_tokens::to_token_stream(inputs)));
  out.extend(arrow);
  to_tokens::append(out, output);
}

void GenericArgument::to_tokens(TokenStream& out) const {
  std::visit(
      [&](const auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        // A const argument is a wrapper without tokens of its own. Lifetimes and types reach the
        // last branch and print themselves.
        if constexpr (std::is_same_v<K, Const>) {
          to_tokens::append(out, k.value);
        } else if constexpr (std::is_same_v<K, AssocType> || std::is_same_v<K, AssocConst>) {
          out.push(k.ident);
          if (k.generics) (*k.generics)->to_tokens(out);
          out.push(k.eq);
          if constexpr (std::is_same_v<K, AssocType>) to_tokens::append(out, k.ty);
          else to_tokens::append(out, k.value);
        } else if constexpr (std::is_same_v<K, Constraint>) {
          out.push(k.ident);
          if (k.generics) (*k.generics)->to_tokens(out);
          out.push(k.colon);
          k.bounds.to_tokens(out);
        } else {
          to_tokens::append(out, k);
        }
      },
      kind);
}

void PathArguments::to_tokens(TokenStream& out) const {
  if (auto* a = std::get_if<AngleBracketedArgs>(&kind)) a->to_tokens(out);
  if (auto* p = std::get_if<ParenthesizedArgs>(&kind)) p->to_tokens(out);
}

void PathSegment::to_tokens(TokenStream& out) const {
  out.push(ident);
  arguments.to_tokens(out);
}

// The pointer refers into this path's segment list, so it must not outlive the path or a change to
// its segments.
const Ident* Path::get_ident() const {
  if (!leading_colon.empty() || segments.size() != 1 || !segments[0].arguments.empty())
    return nullptr;
  return &segments[0].ident;
}

// A raw identifier never matches, so `r#x` is not taken for `x`.
bool Path::is_ident(std::string_view name) const {
  const Ident* i = get_ident();
  return i && !i->raw && i->name == name;
}

void Path::to_tokens(TokenStream& out) const {
  out.extend(leading_colon);
  segments.to_tokens(out);
}

// The `::` after `>` is not printed here: it is the leading colon of the path that QPath prints
// next.
void QSelf::to_tokens(TokenStream& out) const {
  out.push(lt);
  to_tokens::append(out, ty);
  if (as_token) out.push(*as_token);
  if (trait_path) trait_path->to_tokens(out);
  out.push(gt);
}

void QPath::to_tokens(TokenStream& out) const {
  if (qself) qself->to_tokens(out);
  path.to_tokens(out);
}

// ---- parsing ----------------------------------------------------------------

bool is_path_segment_ident(const Ident& ident) {
  // Tested before the keyword check, because a raw identifier such as `r#fn` is usable even though
  // its name is a keyword.
  if (ident.raw) return true;
  const std::string& n = ident.name;
  return !parse::is_keyword(n) || n == "self" || n == "Self" || n == "super" || n == "crate";
}

bool peek_path_start(const ParseStream& input) {
  if (const Ident* i = input.peek_ident()) return is_path_segment_ident(*i);
  return input.peek_op("::");
}

namespace {

bool peek_lt(const ParseStream& input) {
  const Punct* p = input.peek_punct();
  // Only the first character has to be `<`, so `<<T as A>::B as C>::D` still starts a qualified
  // path, while `<=` is ruled out as a comparison.
  return p && p->ch == '<' && !input.peek_punct("<=");
}

bool peek_gt(const ParseStream& input) {
  const Punct* p = input.peek_punct();
  // The first character of `>>` or `>=` counts too: in `Vec<Vec<u8>>` the inner list closes on the
  // first `>` and leaves the second for the outer one.
  return p && p->ch == '>';
}

// `::<` of a turbofish.
bool peek_turbofish(const ParseStream& input) {
  if (!input.peek_op("::")) return false;
  // `::` is two puncts, so the fork steps twice to see what follows it; the input itself stays
  // put.
  ParseStream f = input.fork();
  f.next_punct();
  f.next_punct();
  return peek_lt(f);
}

[[nodiscard]] error::Result<ParenthesizedArgs> parse_parenthesized(ParseStream& input) {
  parse::Delimited d = TRY(input.parse_delimited(Delimiter::Parenthesis));
  ParenthesizedArgs args{d.group, {}, {}, std::nullopt};
  while (!d.content.is_empty()) {
    args.inputs.push_value(Box<ty::Type>(TRY(ty::parse_type(d.content))));
    // Stops before asking for a comma that need not be there. `(A, B)` ends here, `(A, B,)` ends
    // at the loop condition with its trailing comma kept, and `()` never enters the loop.
    if (d.content.is_empty()) break;
    args.inputs.push_punct(TRY(d.content.parse_separator(",")));
  }
  ty::ReturnType ret = TRY(ty::parse_return_type(input, false));
  args.arrow = std::move(ret.arrow);
  args.output = std::move(ret.ty);
  return args;
}

[[nodiscard]] error::Result<PathSegment> parse_segment(ParseStream& input, PathStyle style) {
  const Ident* i = input.peek_ident();
  if (!i || !is_path_segment_ident(*i)) return std::unexpected(input.error("expected identifier"));
  PathSegment seg{*input.next_ident(), {}};
  // A module path leaves any `<` or `(` after the segment unread for the caller.
  if (style == PathStyle::Mod) return seg;
  if (peek_turbofish(input)) {
    TokenStream colon2 = TRY(input.parse_op("::"));
    AngleBracketedArgs args = TRY(parse_angle_bracketed_args(input));
    // The argument parser starts at `<` and leaves `colon2` empty, so the `::` read here has to be
    // stored afterwards or it would be lost when printing.
    args.colon2 = std::move(colon2);
    seg.arguments.kind = std::move(args);
  } else if (style == PathStyle::Type && peek_lt(input)) {
    seg.arguments.kind = TRY(parse_angle_bracketed_args(input));
  } else if (style == PathStyle::Type && input.peek_group(Delimiter::Parenthesis)) {
    seg.arguments.kind = TRY(parse_parenthesized(input));
  }
  return seg;
}

// Segments after an optional leading `::` already stored in `path`.
[[nodiscard]] error::Result<void> parse_segments(ParseStream& input, PathStyle style, Path& path) {
  // The `::` is consumed only when another segment is known to follow, so the list ends on a
  // segment. Callers may enter with an empty list or one ending in a separator; otherwise
  // `push_value` aborts.
  while (true) {
    path.segments.push_value(TRY(parse_segment(input, style)));
    if (!input.peek_op("::")) return {};
    ParseStream f = input.fork();
    f.next_punct();
    f.next_punct();
    const Ident* next = f.peek_ident();
    // `use a::{b, c}` and `a::*` are no path continuations.
    if (!next || !is_path_segment_ident(*next)) return {};
    path.segments.push_punct(TRY(input.parse_separator("::")));
  }
}

}  // namespace

std::optional<MacroTail> take_macro_tail(ParseStream& input) {
  if (!input.peek_op("!")) return std::nullopt;
  ParseStream f = input.fork();
  // Dereferenced without a check because the peek above has already seen the `!`.
  Punct bang = *f.parse_char('!');
  const TokenTree* t = f.peek_tree();
  if (!t || !t->group() || t->group()->delimiter == Delimiter::None) return std::nullopt;
  // The input passes the `!` only now that a visible group is known to follow; the next tree is
  // that same group.
  input.advance_to(f);
  return MacroTail{bang, *input.next_tree()->group()};
}

bool peek_qpath_start(const ParseStream& input) { return peek_path_start(input) || peek_lt(input); }

[[nodiscard]] error::Result<Path> parse_path(ParseStream& input, PathStyle style) {
  Path path;
  if (auto colon = input.take_op("::")) path.leading_colon = std::move(*colon);
  TRY_VOID(parse_segments(input, style, path));
  return path;
}

[[nodiscard]] error::Result<QPath> parse_qpath(ParseStream& input, PathStyle style) {
  if (!peek_lt(input)) {
    Path path = TRY(parse_path(input, style));
    return QPath{std::nullopt, std::move(path)};
  }
  // The self type may itself begin with `<`, so this can recurse; the depth is checked before a
  // token is read.
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  Punct lt = TRY(input.parse_char('<'));
  ty::Type self_ty = TRY(ty::parse_type(input));
  QSelf qself{lt, Box<ty::Type>(std::move(self_ty)), std::nullopt, std::nullopt, {}};
  if (input.peek_ident("as")) {
    qself.as_token = *input.next_ident();
    // Always type style, whatever the caller asked for: in `<T as Into<u8>>::into` the trait takes
    // its arguments without a turbofish.
    qself.trait_path = TRY(parse_path(input, PathStyle::Type));
  }
  qself.gt = TRY(input.parse_char('>'));
  Path rest;
  // Required, so `<T>` alone is an error. The caller's style applies again to the segments after
  // it.
  rest.leading_colon = TRY(input.parse_op("::"));
  TRY_VOID(parse_segments(input, style, rest));
  return QPath{std::move(qself), std::move(rest)};
}

[[nodiscard]] error::Result<AngleBracketedArgs> parse_angle_bracketed_args(ParseStream& input) {
  node::DepthGuard guard;
  if (guard.exceeded()) return std::unexpected(node::too_deep(input));
  Punct lt = TRY(input.parse_char('<'));
  AngleBracketedArgs args{{}, lt, {}, {}};
  while (!peek_gt(input)) {
    args.args.push_value(TRY(parse_generic_argument(input)));
    // Allows the last argument to go without a comma; `<>` gives an empty list and `<A,>` keeps
    // its trailing comma.
    if (peek_gt(input)) break;
    args.args.push_punct(TRY(input.parse_separator(",")));
  }
  args.gt = TRY(input.parse_char('>'));
  return args;
}

[[nodiscard]] error::Result<GenericArgument> parse_generic_argument(ParseStream& input) {
  using GA = GenericArgument;
  if (lifetime::peek_standalone_lifetime(input)) return GA{TRY(lifetime::parse_lifetime(input))};
  if (input.peek_literal() || input.peek_group(Delimiter::Brace) || input.peek_op("-") ||
      input.peek_ident("true") || input.peek_ident("false")) {
    return GA{GA::Const{Box<expr::Expr>(TRY(expr::parse_const_argument(input)))}};
  }
  const Ident* first = input.peek_ident();
  if (first && is_path_segment_ident(*first) && !input.peek_group(Delimiter::None)) {
    // `Item = T`, `Item<'a> = T`, `N = 3`, `Item: Bound`, or a type that
    // starts with this segment. The segment is read once either way.
    PathSegment seg = TRY(parse_segment(input, PathStyle::Type));
    auto* angle = std::get_if<AngleBracketedArgs>(&seg.arguments.kind);
    // Only a bare name or one with direct `<...>` can be a binding or constraint; `Fn(A)` and
    // `Item::<A>` go on as types.
    const bool plain = seg.arguments.empty() || (angle && angle->colon2.empty());
    if (plain && input.peek_op("=")) {
      std::optional<Box<AngleBracketedArgs>> generics;
      if (angle) generics = Box<AngleBracketedArgs>(std::move(*angle));
      Punct eq = TRY(input.parse_char('='));
      // The token after `=` decides: `N = 3` becomes an associated constant, `Item = u8` an
      // associated type.
      if (input.peek_literal() || input.peek_group(Delimiter::Brace) ||
          input.peek_op("-")) {
        expr::Expr value = TRY(expr::parse_const_argument(input));
        return GA{GA::AssocConst{seg.ident, std::move(generics), eq, Box<expr::Expr>(std::move(value))}};
      }
      ty::Type ty = TRY(ty::parse_type(input));
      return GA{GA::AssocType{seg.ident, std::move(generics), eq, Box<ty::Type>(std::move(ty))}};
    }
    if (plain && input.peek_op(":")) {
      std::optional<Box<AngleBracketedArgs>> generics;
      if (angle) generics = Box<AngleBracketedArgs>(std::move(*angle));
      Punct colon = TRY(input.parse_char(':'));
      punctuated::Punctuated<Box<ty::TypeParamBound>> bounds;
      auto parsed = TRY(ty::parse_bounds(input));
      // Each bound is boxed into a new list and its separator is carried over by index, so `A + B`
      // keeps its `+` and a trailing one would survive.
      for (std::size_t i = 0; i < parsed.size(); ++i) {
        bounds.push_value(Box<ty::TypeParamBound>(parsed[i]));
        if (const punctuated::Separator* sep = parsed.punct_after(i)) bounds.push_punct(*sep);
      }
      return GA{GA::Constraint{seg.ident, std::move(generics), colon, std::move(bounds)}};
    }
    Path path;
    path.segments.push_value(std::move(seg));
    if (input.peek_op("::")) {
      // The separator has to be pushed before more segments are parsed, since a list refuses two
      // items in a row without one.
      path.segments.push_punct(TRY(input.parse_separator("::")));
      TRY_VOID(parse_segments(input, PathStyle::Type, path));
    }
    return GA{Box<ty::Type>(
        TRY(ty::parse_type_after_path(input, QPath{std::nullopt, std::move(path)}, true)))};
  }
  // Arguments that start otherwise, such as `&T`, `::a::B` or an invisible group, are read as
  // whole types.
  return GA{Box<ty::Type>(TRY(ty::parse_type(input)))};
}

}  // namespace rust_syntax::path
