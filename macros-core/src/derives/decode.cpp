/*
 * Builds the tokens of a Rust `Decode` implementation from a parsed derive input. The entry point
 * passes its four generators to dispatch_by_shape, which calls one of them for a supported shape
 * and otherwise returns an error. Each generator runs the validator for its shape before it builds
 * tokens, so a rejected item yields only the error. The values the enum generators accept must
 * stay equal to those the Encode generators write, or stored values no longer read back.
 */
#include "macros-core/src/derives/decode.hpp"

#include <vector>

#include "macros-core/src/derives/mod.hpp"
#include "rust-syntax/src/generics.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/quote.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::derives::decode {
namespace {
using namespace rust_syntax;
using quote::quote;
}  // namespace

// The braces fill ShapeGenerators by position. The two enum generators have the same signature, so
// swapping them would still compile and send each enum to the wrong one.
Tokens expand_derive_decode(const DeriveInput& input) {
  return dispatch_by_shape(input, {&expand_derive_decode_struct, &expand_derive_decode_transparent,
                                   &expand_derive_decode_weak_enum,
                                   &expand_derive_decode_strong_enum});
}

Tokens expand_derive_decode_struct(const DeriveInput& input, const attributes::FieldList& fields) {
  // Only the error matters here. On success the empty stream adds nothing to the output.
  TRY_VOID(attributes::check_struct_attributes(input, fields));
  return token::TokenStream{};
}

Tokens expand_derive_decode_transparent(const DeriveInput& input, const derive::Field& field) {
  TRY_VOID(attributes::check_transparent_attributes(input, field));
  const token::TokenStream field_ty = to_tokens::to_token_stream(field.ty);
  // The extra parameters go into a copy because they belong to the impl alone. The type's
  // arguments are taken from the untouched input.generics, so `Wrapper<T>` is not written as
  // `Wrapper<'r, DB, T>`.
  generics::Generics g = input.generics;
  g.insert_front(generics::param_from(quote("DB: ::vorn::Database")));
  g.insert_front(generics::param_from(quote("'r")));
  // The bound is needed even for a concrete field type, because DB is left open: `struct Id(i64)`
  // gets `i64: Decode<'r, DB>`.
  g.push_predicate(generics::predicate_from(
      quote("#field_ty: ::vorn::decode::Decode<'r, DB>", {{"field_ty", field_ty}})));
  return quote(
      "#[automatically_derived] impl #impl_generics ::vorn::decode::Decode<'r, DB> for #ident "
      "#type_generics #where_clause { fn decode(value: <DB as "
      "::vorn::database::Database>::ValueRef<'r>,) -> ::std::result::Result<Self, "
      "::std::boxed::Box<dyn ::std::error::Error + 'static + ::std::marker::Send + "
      "::std::marker::Sync,>,> { <#field_ty as ::vorn::decode::Decode<'r, "
      "DB>>::decode(value).map(Self) } }",
      {{"impl_generics", generics::impl_generics(g)},
       {"ident", input.ident},
       {"type_generics", generics::type_generics(input.generics)},
       {"where_clause", generics::where_clause(g)},
       {"field_ty", field_ty}});
}

// Decodes the repr integer, then compares it with each variant cast to that integer. The
// comparison sits in a guard because a cast is not a valid Rust pattern. With `A = 1, B = 5`, the
// value 5 fails the guard of A and returns B, while 3 falls through to the "invalid value" error.
Tokens expand_derive_decode_weak_enum(const DeriveInput& input,
                                      const attributes::Variants& variants) {
  const attributes::VornContainerAttributes attrs =
      TRY(attributes::check_weak_enum_attributes(input, variants));
  return quote(
      "#[automatically_derived] impl<'r, DB: ::vorn::Database> ::vorn::decode::Decode<'r, DB> for "
      "#ident where #repr: ::vorn::decode::Decode<'r, DB>, { fn decode(value: <DB as "
      "::vorn::database::Database>::ValueRef<'r>,) -> ::std::result::Result<Self, "
      "::std::boxed::Box<dyn ::std::error::Error + 'static + ::std::marker::Send + "
      "::std::marker::Sync,>,> { let value = <#repr as ::vorn::decode::Decode<'r, "
      "DB>>::decode(value)?; match value { #(_ if (#ident::#variants as #repr) == value => "
      "::std::result::Result::Ok(#ident::#variants),)* _ => "
      "::std::result::Result::Err(::std::boxed::Box::new(::vorn::Error::Decode(::std::format!("
      "\"invalid value {:?} for enum {}\", value, #ident_text).into(),))) } } }",
      {{"ident", input.ident},
       {"repr", *attrs.repr},
       {"variants", variant_idents(variants)},
       {"ident_text", ident_literal(input.ident)}});
}

Tokens expand_derive_decode_strong_enum(const DeriveInput& input,
                                        const attributes::Variants& variants) {
  const attributes::VornContainerAttributes attrs =
      TRY(attributes::check_strong_enum_attributes(input, variants));
  std::vector<token::Literal> names;
  for (const auto& item : variants) {
    // The names are pushed in variant order, the order variant_idents keeps, so the template pairs
    // each text with its own variant.
    const attributes::VornChildAttributes child =
        TRY(attributes::parse_child_attributes(item.attrs));
    names.push_back(literal::lit_str(variant_text(item.ident, child, attrs.rename_all)));
  }
  // The arms compare the text exactly, case included. With `rename_all = "snake_case"` the variant
  // `DarkRed` is read from `dark_red`, and `Dark_Red` is an error.
  return quote(
      "#[automatically_derived] impl<'r> ::vorn::decode::Decode<'r, ::vorn::mysql::MySql> for "
      "#ident { fn decode(value: ::vorn::mysql::MySqlValueRef<'r>,) -> "
      "::std::result::Result<Self, ::std::boxed::Box<dyn ::std::error::Error + 'static + "
      "::std::marker::Send + ::std::marker::Sync,>,> { let value = <&'r ::std::primitive::str as "
      "::vorn::decode::Decode<'r, ::vorn::mysql::MySql,>>::decode(value)?; match value { #(#names "
      "=> ::std::result::Result::Ok(#ident::#variants),)* _ => Err(format!(\"invalid value {:?} "
      "for enum {}\", value, #ident_text).into()) } } }",
      {{"ident", input.ident},
       {"variants", variant_idents(variants)},
       {"names", names},
       {"ident_text", ident_literal(input.ident)}});
}

}  // namespace vorn_macros_core::derives::decode
