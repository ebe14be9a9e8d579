#pragma once
// Attributes: `#[...]` as written (a doc comment arrives as the attribute
// `#[doc = "..."]` the compiler makes of it), and the meta syntax of their
// arguments:
//
//   meta       = path | path DELIMITED-GROUP | path "=" expression
//   meta-list  = meta ("," meta)* ","?        (may be empty)
//
// as in `#[test(fixtures("a"), migrations = false)]`. Every node prints
// back as written.
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/path.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::attr {

// `path(...)`, `path[...]` or `path{...}`: the group's tokens as written.
struct MetaList {
  path::Path path;
  token::Group group;

  token::Delimiter delimiter() const { return group.delimiter; }
  const token::TokenStream& tokens() const { return group.contents(); }
  void to_tokens(token::TokenStream& out) const;
};

// `path = EXPR`.
struct MetaNameValue {
  path::Path path;
  token::Punct eq;
  expr::Expr value;

  void to_tokens(token::TokenStream& out) const;
};

struct Meta {
  std::variant<path::Path, MetaList, MetaNameValue> kind;

  const path::Path& path() const;
  template <class K>
  const K* get() const {
    return std::get_if<K>(&kind);
  }
  void to_tokens(token::TokenStream& out) const;
};

// One meta item. The path is a module-style path (no generic arguments;
// keywords allowed as segments, as in `#[crate::x]`).
[[nodiscard]] error::Result<Meta> parse_meta(parse::ParseStream& input);
// A comma-separated list of meta items up to the end of the input, a
// trailing comma allowed.
[[nodiscard]] error::Result<punctuated::Punctuated<Meta>> parse_meta_list(parse::ParseStream& input);

struct Attribute {
  token::Punct pound;
  std::optional<token::Punct> bang;  // `#!`: an inner attribute
  token::Group brackets;             // `[...]`, contents as written

  bool is_inner() const { return bang.has_value(); }
  // The path written first inside the brackets is `name` (one segment).
  bool path_is(std::string_view name) const;
  // The contents of the brackets as one meta item (`#[doc = "x"]`,
  // `#[vorn(rename = "a")]`), errors at their tokens.
  [[nodiscard]] error::Result<Meta> parse_meta() const;
  void to_tokens(token::TokenStream& out) const;
};

// Zero or more outer attributes `#[...]`.
[[nodiscard]] error::Result<std::vector<Attribute>> parse_outer_attributes(parse::ParseStream& input);
// Zero or more inner attributes `#![...]`.
[[nodiscard]] error::Result<std::vector<Attribute>> parse_inner_attributes(parse::ParseStream& input);

}  // namespace rust_syntax::attr
