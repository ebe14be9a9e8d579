#pragma once
// Paths: `a::b`, `::std::vec::Vec<u8>`, `Vec::<u8>::new`, `Self`,
// `crate::x`, `super::y`, `Fn(A) -> B`, and qualified paths `<T>::X`,
// `<T as Trait>::X`.
//
// Generic arguments: lifetimes, types, const arguments (literals, `-lit`,
// blocks), associated-type bindings `Item = T` (with their own generics,
// `Item<'a> = T`), associated constants `N = 3` and constraints
// `Item: Bound`. `<` and `>` are puncts, not groups: a `>` is read one
// character at a time, so `>>` and `>=` split where the grammar needs it.
//
// Three styles, as the grammar has them: in a type, arguments follow a
// segment directly (`Vec<u8>`, `Fn(u8)`); in an expression or pattern they
// need the turbofish (`Vec::<u8>`), since `a < b` compares; a module path
// (attributes, visibility) has none.
#include <optional>
#include <string_view>
#include <variant>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/lifetime.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::ty {
struct Type;
struct TypeParamBound;
}  // namespace rust_syntax::ty
namespace rust_syntax::expr {
struct Expr;
}

namespace rust_syntax::path {

enum class PathStyle { Type, Expr, Mod };

struct GenericArgument;

// `<...>`, or `::<...>` in an expression (colon2 holds the `::`).
struct AngleBracketedArgs {
  token::TokenStream colon2;
  token::Punct lt;
  punctuated::Punctuated<GenericArgument> args;
  token::Punct gt;

  void to_tokens(token::TokenStream& out) const;
};

// `(A, B) -> C` of the `Fn` traits.
struct ParenthesizedArgs {
  token::Group paren;
  punctuated::Punctuated<node::Box<ty::Type>> inputs;
  token::TokenStream arrow;                 // `->`, empty without a return type
  std::optional<node::Box<ty::Type>> output;

  void to_tokens(token::TokenStream& out) const;
};

struct GenericArgument {
  // `Item = T`, `Item<'a> = T`
  struct AssocType {
    token::Ident ident;
    std::optional<node::Box<AngleBracketedArgs>> generics;
    token::Punct eq;
    node::Box<ty::Type> ty;
  };
  // `N = 3`
  struct AssocConst {
    token::Ident ident;
    std::optional<node::Box<AngleBracketedArgs>> generics;
    token::Punct eq;
    node::Box<expr::Expr> value;
  };
  // `Item: Bound + Bound`
  struct Constraint {
    token::Ident ident;
    std::optional<node::Box<AngleBracketedArgs>> generics;
    token::Punct colon;
    punctuated::Punctuated<node::Box<ty::TypeParamBound>> bounds;
  };
  // A const argument: a literal, `-lit` or a block `{ N + 1 }`.
  struct Const {
    node::Box<expr::Expr> value;
  };

  std::variant<lifetime::Lifetime, node::Box<ty::Type>, Const, AssocType, AssocConst, Constraint>
      kind;

  void to_tokens(token::TokenStream& out) const;
};

struct PathArguments {
  std::variant<std::monostate, AngleBracketedArgs, ParenthesizedArgs> kind;

  bool empty() const { return kind.index() == 0; }
  void to_tokens(token::TokenStream& out) const;
};

struct PathSegment {
  token::Ident ident;
  PathArguments arguments;

  void to_tokens(token::TokenStream& out) const;
};

struct Path {
  token::TokenStream leading_colon;  // `::`, or empty
  punctuated::Punctuated<PathSegment> segments;  // separated by `::`

  // The one identifier of a plain path (`x`): no leading `::`, one segment,
  // no arguments; null otherwise.
  const token::Ident* get_ident() const;
  bool is_ident(std::string_view name) const;
  void to_tokens(token::TokenStream& out) const;
};

// `<T>` or `<T as Trait>` in front of a qualified path.
struct QSelf {
  token::Punct lt;
  node::Box<ty::Type> ty;
  std::optional<token::Ident> as_token;
  std::optional<Path> trait_path;
  token::Punct gt;

  void to_tokens(token::TokenStream& out) const;
};

// A path that may be qualified: with a QSelf, `path` holds the `::` after the
// `>` as its leading colon and the segments after it.
struct QPath {
  std::optional<QSelf> qself;
  Path path;

  void to_tokens(token::TokenStream& out) const;
};

// Whether a path (or a qualified path) starts here: an identifier usable in
// a path (`self`, `Self`, `super`, `crate` included, other keywords not),
// `::`, or `<` for a qualified path.
bool peek_path_start(const parse::ParseStream& input);
bool peek_qpath_start(const parse::ParseStream& input);
// A path segment's identifier: non-keywords, raw identifiers and the four
// path keywords.
bool is_path_segment_ident(const token::Ident& ident);

[[nodiscard]] error::Result<Path> parse_path(parse::ParseStream& input,
                                             PathStyle style = PathStyle::Type);
[[nodiscard]] error::Result<QPath> parse_qpath(parse::ParseStream& input,
                                               PathStyle style = PathStyle::Type);
// `<...>` (without a turbofish's `::`): "expected `<`", "expected `>`".
[[nodiscard]] error::Result<AngleBracketedArgs> parse_angle_bracketed_args(
    parse::ParseStream& input);
[[nodiscard]] error::Result<GenericArgument> parse_generic_argument(parse::ParseStream& input);

// What makes a path a macro call in an expression, pattern or type: `!`
// and a delimited group (not an invisible one), `!(..)`, `![..]`, `!{..}`.
struct MacroTail {
  token::Punct bang;
  token::Group delimiter;
};
// Reads the tail when it is there; nothing, and no movement, otherwise.
[[nodiscard]] std::optional<MacroTail> take_macro_tail(parse::ParseStream& input);

}  // namespace rust_syntax::path
