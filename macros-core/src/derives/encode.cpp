/*
 * Builds the tokens of a Rust `Encode` implementation from a parsed derive input, choosing the
 * generator through dispatch_by_shape. A single-field tuple struct forwards its trait calls to the
 * field, while an enum is first matched to an integer or a text and that value is encoded. Each
 * generator validates before it builds. The text of a variant comes from variant_text, which the
 * Decode generator also uses, so a change to the naming has to go through that function to keep
 * both directions in step.
 */
#include "macros-core/src/derives/encode.hpp"

#include <string>
#include <vector>

#include "macros-core/src/derives/mod.hpp"
#include "rust-syntax/src/generics.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/quote.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::derives::encode {
namespace {
using namespace rust_syntax;
using quote::quote;

}  // namespace

// The order must follow the members of ShapeGenerators: named struct, transparent, weak enum,
// strong enum.
Tokens expand_derive_encode(const DeriveInput& input) {
  return dispatch_by_shape(input, {&expand_derive_encode_struct, &expand_derive_encode_transparent,
                                   &expand_derive_encode_weak_enum,
                                   &expand_derive_encode_strong_enum});
}

Tokens expand_derive_encode_struct(const DeriveInput& input, const attributes::FieldList& fields) {
  // The validated record is dropped. Calling the check still lets a bad attribute surface as this
  // derive's own error.
  TRY_VOID(attributes::check_struct_attributes(input, fields));
  return token::TokenStream{};
}

Tokens expand_derive_encode_transparent(const DeriveInput& input, const derive::Field& field) {
  TRY_VOID(attributes::check_transparent_attributes(input, field));
  const token::TokenStream field_ty = to_tokens::to_token_stream(field.ty);
  generics::Generics g = input.generics;
  g.insert_front(generics::param_from(quote("'q")));
  g.insert_front(generics::param_from(quote("DB: ::vorn::Database")));
  // The predicate states what the generated body relies on, since its calls go through the field
  // type's own Encode for an open DB.
  g.push_predicate(generics::predicate_from(
      quote("#field_ty: ::vorn::encode::Encode<'q, DB>", {{"field_ty", field_ty}})));
  // All three methods pass `&self.0` on, so the wrapper reports the type and size of its field.
  // `produces` must be forwarded too: the field may answer with type information that depends on
  // its value, and the trait's default would not ask it.
  return quote(
      "#[automatically_derived] impl #impl_generics ::vorn::encode::Encode<'q, DB> for #ident "
      "#type_generics #where_clause { fn encode_by_ref(&self, buf: &mut <DB as "
      "::vorn::database::Database>::ArgumentBuffer<'q>,) -> "
      "::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> { <#field_ty as "
      "::vorn::encode::Encode<'q, DB>>::encode_by_ref(&self.0, buf) } fn produces(&self) -> "
      "Option<DB::TypeInfo> { <#field_ty as ::vorn::encode::Encode<'q, DB>>::produces(&self.0) } "
      "fn size_hint(&self) -> usize { <#field_ty as ::vorn::encode::Encode<'q, "
      "DB>>::size_hint(&self.0) } }",
      {{"impl_generics", generics::impl_generics(g)},
       {"ident", input.ident},
       {"type_generics", generics::type_generics(input.generics)},
       {"where_clause", generics::where_clause(g)},
       {"field_ty", field_ty}});
}

// The value is found by matching every variant and casting its path, because casting `*self` would
// move out of a borrow when the enum is not Copy. For `B = 5` with `repr(i32)` the arm gives `5`
// as an i32, which is then encoded. `size_hint` measures the repr's default value instead, so all
// variants give the same hint.
Tokens expand_derive_encode_weak_enum(const DeriveInput& input,
                                      const attributes::Variants& variants) {
  const attributes::VornContainerAttributes attrs =
      TRY(attributes::check_weak_enum_attributes(input, variants));
  // dispatch_by_shape picks this generator only when the container attributes hold a repr, and the
  // dereference of attrs.repr below counts on that.
  return quote(
      "#[automatically_derived] impl<'q, DB: ::vorn::Database> ::vorn::encode::Encode<'q, DB> for "
      "#ident where #repr: ::vorn::encode::Encode<'q, DB>, { fn encode_by_ref(&self, buf: &mut <DB "
      "as ::vorn::database::Database>::ArgumentBuffer<'q>,) -> "
      "::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> { let value = "
      "match self { #(#ident::#variants => (#ident::#variants as #repr),)* }; <#repr as "
      "::vorn::encode::Encode<DB>>::encode_by_ref(&value, buf) } fn size_hint(&self) -> usize { "
      "<#repr as ::vorn::encode::Encode<DB>>::size_hint(&Default::default()) } }",
      {{"ident", input.ident}, {"repr", *attrs.repr}, {"variants", variant_idents(variants)}});
}

Tokens expand_derive_encode_strong_enum(const DeriveInput& input,
                                        const attributes::Variants& variants) {
  const attributes::VornContainerAttributes attrs =
      TRY(attributes::check_strong_enum_attributes(input, variants));
  std::vector<token::Literal> names;
  for (const auto& item : variants) {
    // Child keys are parsed per variant, and the first error ends the expansion before any tokens
    // are built.
    const attributes::VornChildAttributes child =
        TRY(attributes::parse_child_attributes(item.attrs));
    names.push_back(literal::lit_str(variant_text(item.ident, child, attrs.rename_all)));
  }
  // The same match appears in both methods, so the size hint is taken from the very text that will
  // be written. The literals are `'static`, which lets them stand for `&'q str` whatever `'q` the
  // caller has.
  return quote(
      "#[automatically_derived] impl<'q, DB: ::vorn::Database> ::vorn::encode::Encode<'q, DB> for "
      "#ident where &'q ::std::primitive::str: ::vorn::encode::Encode<'q, DB>, { fn "
      "encode_by_ref(&self, buf: &mut <DB as ::vorn::database::Database>::ArgumentBuffer<'q>,) -> "
      "::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> { let val = match "
      "self { #(#ident::#variants => #names,)* }; <&::std::primitive::str as "
      "::vorn::encode::Encode<'q, DB>>::encode(val, buf) } fn size_hint(&self) -> "
      "::std::primitive::usize { let val = match self { #(#ident::#variants => #names,)* }; "
      "<&::std::primitive::str as ::vorn::encode::Encode<'q, DB>>::size_hint(&val) } }",
      {{"ident", input.ident}, {"variants", variant_idents(variants)}, {"names", names}});
}

}  // namespace vorn_macros_core::derives::encode
