#pragma once
// The input of a derive macro: a struct, enum or union item as the compiler
// hands it over (the deriving attribute itself removed).
//
//   #[vorn(rename_all = "snake_case")]
//   pub enum Mood<T> where T: Send { #[vorn(rename = "ok")] Happy = 1, Sad(T), Other { x: u8 } }
//
// Outer attributes, visibility, identifier, generics with the where clause,
// and the data: named fields `{ a: T }`, unnamed fields `(T, U)` or none
// (`;`), variants with attributes, fields and a discriminant, or a union's
// named fields. Errors at an item, a field or a variant cover that node's
// whole span (error()).
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/generics.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"
#include "rust-syntax/src/ty.hpp"

namespace rust_syntax::derive {

// `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`, or nothing.
// `pub`, `pub(crate)`, `pub(in path)`, or nothing. Held as its two tokens
// rather than a stream: most fields are `pub`, and a stream of their own
// would be an allocation each.
struct Visibility {
  std::optional<token::Ident> pub;
  // `(crate)` after `pub` as read: the group, or the invisible group it
  // was looked into through.
  std::optional<token::TokenTree> restriction;

  bool is_inherited() const { return !pub; }
  void to_tokens(token::TokenStream& out) const {
    if (pub) out.push(*pub);
    if (restriction) out.push(*restriction);
  }
  token::TokenStream tokens() const {
    token::TokenStream out;
    to_tokens(out);
    return out;
  }
};

struct Field {
  std::vector<attr::Attribute> attrs;
  Visibility vis;
  std::optional<token::Ident> ident;  // named fields only
  std::optional<token::Punct> colon;
  ty::Type ty;

  // An error covering the whole field, attributes included.
  error::Error error(std::string message) const;
  void to_tokens(token::TokenStream& out) const;
};

struct Fields {
  enum class Kind { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  std::optional<token::Group> delimiter;  // the braces or parentheses
  punctuated::Punctuated<Field> fields;         // separated by `,`

  void to_tokens(token::TokenStream& out) const;
};

struct Variant {
  std::vector<attr::Attribute> attrs;
  token::Ident ident;
  Fields fields;
  std::optional<token::Punct> eq;
  std::optional<node::Box<expr::Expr>> discriminant;

  // An error covering the whole variant, attributes included.
  error::Error error(std::string message) const;
  void to_tokens(token::TokenStream& out) const;
};

struct DataStruct {
  token::Ident struct_token;
  Fields fields;
};
struct DataEnum {
  token::Ident enum_token;
  token::Group brace;
  punctuated::Punctuated<Variant> variants;  // separated by `,`
};
struct DataUnion {
  token::Ident union_token;
  Fields fields;  // named
};

struct DeriveInput {
  std::vector<attr::Attribute> attrs;
  Visibility vis;
  token::Ident ident;
  generics::Generics generics;
  std::variant<DataStruct, DataEnum, DataUnion> data;
  // The whole input, for errors at the item (one copy, which the cursor
  // that read it shared).
  std::shared_ptr<const token::TokenStream> tokens;

  // An error covering the whole item, from its first token to its last.
  error::Error error(std::string message) const;
};

[[nodiscard]] error::Result<Visibility> parse_visibility(parse::ParseStream& input);
// The whole input as one item; "unexpected token" after it.
[[nodiscard]] error::Result<DeriveInput> parse_derive_input(const token::TokenStream& tokens);

}  // namespace rust_syntax::derive
