#pragma once
// Patterns, as closures, `let`, `for` and match arms take them: bindings
// (`ref mut x @ p`), `_`, `..`, literals and ranges, paths, tuple structs,
// structs, tuples, slices, references, or-patterns, macros, const blocks and
// invisible groups.
#include <optional>
#include <variant>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/path.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::pat {

struct Pat;

struct PatIdent {
  std::optional<token::Ident> by_ref;
  std::optional<token::Ident> mutability;
  token::Ident ident;
  token::TokenStream at;  // `@`, empty without a subpattern
  std::optional<node::Box<Pat>> subpat;
};
// A literal, `-lit`, or a const block.
struct PatLit {
  node::Box<expr::Expr> expr;
};
struct PatMacro {
  path::Path path;
  token::Punct bang;
  token::Group delimiter;
};
struct PatOr {
  token::TokenStream leading_vert;
  punctuated::Punctuated<node::Box<Pat>> cases;  // separated by `|`
};
struct PatParen {
  token::Group paren;
  node::Box<Pat> pat;
};
struct PatPath {
  path::QPath path;
};
// `a..=b`, `a..b`, `a..`, `..=b`; the ends are literal, path or const-block
// expressions.
struct PatRange {
  std::optional<node::Box<expr::Expr>> start;
  token::TokenStream limits;
  std::optional<node::Box<expr::Expr>> end;
};
struct PatReference {
  token::Punct and_token;
  std::optional<token::Ident> mutability;
  node::Box<Pat> pat;
};
struct PatRest {
  token::TokenStream dot2;
};
struct PatSlice {
  token::Group bracket;
  punctuated::Punctuated<node::Box<Pat>> elems;
};
struct FieldPat {
  std::vector<attr::Attribute> attrs;
  token::TokenStream member;  // `name :` or `0 :`; empty for the shorthand `ref mut name`
  node::Box<Pat> pat;

  void to_tokens(token::TokenStream& out) const;
};
struct PatStruct {
  path::QPath path;
  token::Group brace;
  punctuated::Punctuated<FieldPat> fields;
  token::TokenStream rest;  // attributes and `..`, or empty
};
struct PatTuple {
  token::Group paren;
  punctuated::Punctuated<node::Box<Pat>> elems;
};
struct PatTupleStruct {
  path::QPath path;
  token::Group paren;
  punctuated::Punctuated<node::Box<Pat>> elems;
};
struct PatWild {
  token::Ident underscore;
};
struct PatGroup {
  token::Group group;
  node::Box<Pat> pat;
};

// The alternatives, as a variant whose copy, move and destruction are compiled
// once, in pat.cpp: every file that copies or drops a tree would
// otherwise instantiate them for all alternatives, which dominated the build.
struct PatKind : std::variant<PatIdent, PatLit, PatMacro, PatOr, PatParen, PatPath, PatRange, PatReference,
               PatRest, PatSlice, PatStruct, PatTuple, PatTupleStruct, PatWild, PatGroup> {
  using variant::variant;
  using variant::operator=;
  PatKind(const PatKind&);
  PatKind(PatKind&&) noexcept;
  PatKind& operator=(const PatKind&) = delete;
  PatKind& operator=(PatKind&&) = delete;
  ~PatKind();
};

struct Pat {
  PatKind kind;

  template <class K>
  const K* get() const {
    return std::get_if<K>(&kind);
  }
  void to_tokens(token::TokenStream& out) const;
};

// A pattern without top-level `|` (closure parameters, fn parameters):
// "expected pattern".
[[nodiscard]] error::Result<Pat> parse_pat(parse::ParseStream& input);
// A pattern with top-level alternatives and an optional leading `|` (match
// arms, `let`, `for`).
[[nodiscard]] error::Result<Pat> parse_pat_multi(parse::ParseStream& input);

}  // namespace rust_syntax::pat
