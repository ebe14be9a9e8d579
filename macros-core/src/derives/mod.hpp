#pragma once
// The derive macros `Type`, `Encode`, `Decode` and `FromRow`: each takes a
// parsed derive input and returns the implementation's tokens (possibly
// none) or a syntax error at the item, a field, a variant or an attribute.
// The few fatal conditions of the attribute language are thrown as
// vorn_support::Fatal. No state is kept between calls.
//
// `Type` = the Encode, Decode and Type expansions in that order; each picks
// its generator by the item's shape (named struct: validation only, no
// tokens; tuple struct of one field: transparent; enum with a `repr`:
// integer-valued; enum without: text-valued). `FromRow` takes named and
// tuple structs.
//
// In the generators' names, the two enum forms: a *weak* enum (`weak_enum`)
// is integer-valued: it has `#[repr(int)]` and travels as that integer; a
// *strong* enum (`strong_enum`) is text-valued: it travels as its variant's
// text (MySQL's `ENUM`).
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "macros-core/src/derives/attributes.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::derives {

// A field or variant identifier's text as a column name or enum text.
// lowercase / UPPERCASE map the whole text (Unicode full case mapping, as
// Rust's str::to_lowercase / to_uppercase). The other conventions split the
// text into words: cut at every character that is not alphanumeric (those
// are dropped), then inside each piece end a word after a lower-case
// character followed by an upper-case one, and before the last upper-case
// character of an upper-case run followed by a lower-case one
// (`XMLParser` → `XML` `Parser`, `fooBar2Baz` → `foo` `Bar2` `Baz`). Words are
// lower-cased character by character, except that a capital sigma ending a
// word becomes the final 'ς'; capitalising upper-cases the first character
// and lower-cases the rest.
std::string rename_all(std::string_view text, attributes::RenameAll pattern);

// The `Type` derive: the Encode, Decode and Type expansions, concatenated.
[[nodiscard]] rust_syntax::error::Result<rust_syntax::token::TokenStream>
expand_derive_type_encode_decode(const rust_syntax::derive::DeriveInput& input);

// ---- pieces the generators share ------------------------------------------------

// The identifier's text as written, `r#` included (enum texts and names).
std::string ident_text(const rust_syntax::token::Ident& ident);
// A string literal of the identifier's text as written.
rust_syntax::token::Literal ident_literal(const rust_syntax::token::Ident& ident);

// An enum variant's text: its `rename`, else `rename_all` of the
// identifier's text as written (`r#` included), else that text.
std::string variant_text(const rust_syntax::token::Ident& ident,
                         const attributes::VornChildAttributes& child,
                         const std::optional<attributes::RenameAll>& rename_all);
// The variants' identifiers, in order (as trees, a template's list binding).
std::vector<rust_syntax::token::TokenTree> variant_idents(const attributes::Variants& variants);
// The variants' texts (variant_text) as string literals, in order; a
// variant's attribute error ends it. Made once per input (kept in `attrs`).
[[nodiscard]] const rust_syntax::error::Result<std::vector<rust_syntax::token::TokenTree>>& variant_texts(
    attributes::InputAttributes& attrs, const attributes::Variants& variants);

// Dispatch of the Type, Encode and Decode expansions by shape: the
// container attributes are read first (their error wins; `attrs` has read
// them), then the shape is checked ("structs with zero or more than one
// unnamed field are not supported", "unit structs are not supported",
// "unions are not supported") and one of the four generators called.
struct ShapeGenerators {
  using Attrs = attributes::InputAttributes;
  using Out = rust_syntax::error::Result<rust_syntax::token::TokenStream>;
  Out (*named_struct)(Attrs&, const attributes::FieldList&);
  Out (*transparent)(Attrs&, const rust_syntax::derive::Field&);
  Out (*weak_enum)(Attrs&, const attributes::Variants&);
  Out (*strong_enum)(Attrs&, const attributes::Variants&);
};
[[nodiscard]] rust_syntax::error::Result<rust_syntax::token::TokenStream> dispatch_by_shape(
    attributes::InputAttributes& attrs, const ShapeGenerators& generators);

}  // namespace vorn_macros_core::derives
