#pragma once
// Attributes: `#[...]` as written (a doc comment arrives as the attribute
// `#[doc = "..."]` the compiler makes of it), the one form every node with
// outer attributes holds, and the meta syntax of their arguments:
//
//   meta       = path | path DELIMITED-GROUP | path "=" expression
//   meta-list  = meta ("," meta)* ","?        (may be empty)
//
// as in `#[test(fixtures("a"), migrations = false)]`. Every node prints
// back as written.
//
// A name-value's value is an expression held in a box, so this header needs
// only the expression's declaration and the expression, pattern, type and
// generics nodes can hold attributes themselves.
//
// Nested meta, for an attribute language of one's own (`#[vorn(rename =
// "a", json)]`), in the manner of the Rust syntax crates' parse_nested_meta:
//
//   attr.parse_nested_meta([&](attr::NestedMeta& meta) -> error::Result<void> {
//     if (meta.is("rename")) { rename = TRY(meta.value(parse::parse_lit_str)).value; return {}; }
//     if (meta.is("json")) { ... meta.input ... ; return {}; }
//     return std::unexpected(meta.error("unexpected attribute"));
//   });
//
// The callback sees each entry with the cursor just after its path and takes
// what belongs to it (`= value` through value(), `(...)` through its own
// parse_nested_meta, or anything else from `input`); the reader then wants a
// comma or the end, so a value the callback did not take is "expected `,`".
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/path.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/token.hpp"
#include "support/try.hpp"

namespace rust_syntax::expr {
struct Expr;
}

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
  node::Box<expr::Expr> value;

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

// ---- nested meta ------------------------------------------------------------

// One entry of a nested meta list, as the callback sees it.
struct NestedMeta {
  // Identifiers (keywords too, as attribute paths allow) joined by `::`,
  // with an optional leading `::`, as written.
  path::Path path;
  // Just after the path: `= value`, `(...)` or the next `,`.
  parse::ParseStream& input;

  // The path is the one plain identifier `name` (not raw, no `::`).
  bool is(std::string_view name) const { return path.is_ident(name); }
  // An error spanning the entry's path.
  error::Error error(std::string message) const;
  // `= value`: reads the `=` ("expected `=`"), then the value with `parser`
  // (`meta.value(parse::parse_lit_str)`).
  template <class F>
  [[nodiscard]] auto value(F&& parser) -> std::invoke_result_t<F&, parse::ParseStream&>;
  // `(...)`: the entries inside, read like the outer ones ("expected
  // parentheses").
  template <class F>
  [[nodiscard]] error::Result<void> parse_nested_meta(F&& logic);
};

// The entries of `input` up to its end, each handed to `logic`; the first
// error (the path's, the callback's, or "expected `,`") ends the reading.
// A path starting with a literal or another token is "unexpected literal in
// nested attribute, expected ident" / "unexpected token in nested
// attribute, expected ident".
template <class F>
[[nodiscard]] error::Result<void> parse_nested_meta(parse::ParseStream& input, F&& logic);

// The entry's path (see NestedMeta::path).
[[nodiscard]] error::Result<path::Path> parse_nested_meta_path(parse::ParseStream& input);
[[nodiscard]] error::Result<void> expect_nested_meta_comma(parse::ParseStream& input);

// ---- attributes ---------------------------------------------------------------

struct Attribute {
  token::Punct pound;                // made Alone
  std::optional<token::Punct> bang;  // `#!`: an inner attribute
  token::Group brackets;             // `[...]`, contents as written

  bool is_inner() const { return bang.has_value(); }
  // The path written first inside the brackets is `name` (one segment).
  bool path_is(std::string_view name) const;
  // The contents of the brackets as one meta item (`#[doc = "x"]`,
  // `#[vorn(rename = "a")]`), errors at their tokens.
  [[nodiscard]] error::Result<Meta> parse_meta() const;
  // The cursor inside the parentheses of `#[name(...)]`, for an attribute
  // whose path is one identifier: "expected attribute arguments in
  // parentheses: `name(...)`" at the name when nothing follows it, "expected
  // `(` following `name`" when something else does, "unexpected token" after
  // the group.
  [[nodiscard]] error::Result<parse::ParseStream> parse_args() const;
  // parse_nested_meta over parse_args().
  template <class F>
  [[nodiscard]] error::Result<void> parse_nested_meta(F&& logic) const;
  void to_tokens(token::TokenStream& out) const;
};

// Where a `#` that begins an invisible group (a macro_rules fragment)
// stands. An item's reader (derive input, function) looks through such
// groups as every token read does; inside an expression, pattern, type or
// generics list the attribute belongs to the fragment the group holds
// (`$e` = `#[a] x`), and reading stops before the group.
enum class Fragments : bool { LookThrough, Stop };

// Zero or more outer attributes `#[...]`.
[[nodiscard]] error::Result<std::vector<Attribute>> parse_outer_attributes(
    parse::ParseStream& input, Fragments fragments = Fragments::LookThrough);
// Zero or more inner attributes `#![...]`.
[[nodiscard]] error::Result<std::vector<Attribute>> parse_inner_attributes(parse::ParseStream& input);

// ---- template definitions ---------------------------------------------------

template <class F>
auto NestedMeta::value(F&& parser) -> std::invoke_result_t<F&, parse::ParseStream&> {
  if (!input.peek_op("=")) return std::unexpected(input.error("expected `=`"));
  TRY_VOID(input.parse_char('='));
  return std::invoke(parser, input);
}

template <class F>
error::Result<void> NestedMeta::parse_nested_meta(F&& logic) {
  parse::ParseStream content = TRY(input.parse_group(token::Delimiter::Parenthesis));
  return attr::parse_nested_meta(content, std::forward<F>(logic));
}

template <class F>
error::Result<void> parse_nested_meta(parse::ParseStream& input, F&& logic) {
  while (!input.is_empty()) {
    path::Path entry_path = TRY(parse_nested_meta_path(input));
    NestedMeta meta{std::move(entry_path), input};
    TRY_VOID(std::invoke(logic, meta));
    if (input.is_empty()) break;
    TRY_VOID(expect_nested_meta_comma(input));
  }
  return {};
}

template <class F>
error::Result<void> Attribute::parse_nested_meta(F&& logic) const {
  parse::ParseStream args = TRY(parse_args());
  return attr::parse_nested_meta(args, std::forward<F>(logic));
}

}  // namespace rust_syntax::attr
