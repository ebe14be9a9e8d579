#include "macros-core/src/derives/decode.hpp"

#include <utility>
#include <vector>

#include "macros-core/src/derives/mod.hpp"
#include "macros-core/src/derives/scaffold.hpp"
#include "rust-syntax/src/quote.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::derives::decode {
namespace {
using namespace rust_syntax;
using quote::quote;

// A newtype decodes as its field.
inline constexpr quote::Template TRANSPARENT_TRAIT = "::vorn::decode::Decode<'r, DB>";
inline constexpr quote::Template TRANSPARENT_ITEMS = R"(
    fn decode(
        value: <DB as ::vorn::database::Database>::ValueRef<'r>,
    ) -> ::std::result::Result<Self, ::std::boxed::Box<dyn ::std::error::Error + 'static + ::std::marker::Send + ::std::marker::Sync,>,> {
        <#field_ty as ::vorn::decode::Decode<'r, DB>>::decode(value).map(Self)
    }
)";

// An integer-valued enum decodes its `repr` integer and finds the variant.
inline constexpr quote::Template WEAK_ENUM = R"(
    #[automatically_derived]
    impl<'r, DB: ::vorn::Database> ::vorn::decode::Decode<'r, DB> for #ident
    where
        #repr: ::vorn::decode::Decode<'r, DB>,
    {
        fn decode(
            value: <DB as ::vorn::database::Database>::ValueRef<'r>,
        ) -> ::std::result::Result<Self, ::std::boxed::Box<dyn ::std::error::Error + 'static + ::std::marker::Send + ::std::marker::Sync,>,> {
            let value = <#repr as ::vorn::decode::Decode<'r, DB>>::decode(value)?;
            match value {
                #(_ if (#ident::#variants as #repr) == value => ::std::result::Result::Ok(#ident::#variants),)*
                _ => ::std::result::Result::Err(::std::boxed::Box::new(::vorn::Error::Decode(
                    ::std::format!("invalid value {:?} for enum {}", value, #ident_text).into(),
                )))
            }
        }
    }
)";

// A text-valued enum (MySQL's `ENUM`) decodes its text and finds the variant.
inline constexpr quote::Template STRONG_ENUM = R"(
    #[automatically_derived]
    impl<'r> ::vorn::decode::Decode<'r, ::vorn::mysql::MySql> for #ident {
        fn decode(
            value: ::vorn::mysql::MySqlValueRef<'r>,
        ) -> ::std::result::Result<Self, ::std::boxed::Box<dyn ::std::error::Error + 'static + ::std::marker::Send + ::std::marker::Sync,>,> {
            let value = <&'r ::std::primitive::str as ::vorn::decode::Decode<'r, ::vorn::mysql::MySql,>>::decode(value)?;
            match value {
                #(#names => ::std::result::Result::Ok(#ident::#variants),)*
                _ => Err(format!("invalid value {:?} for enum {}", value, #ident_text).into())
            }
        }
    }
)";

}  // namespace

Tokens expand_derive_decode(const DeriveInput& input) {
  attributes::InputAttributes attrs = TRY(attributes::InputAttributes::read(input));
  return expand_derive_decode(attrs);
}

Tokens expand_derive_decode(attributes::InputAttributes& attrs) {
  return dispatch_by_shape(attrs, {&expand_derive_decode_struct, &expand_derive_decode_transparent,
                                   &expand_derive_decode_weak_enum,
                                   &expand_derive_decode_strong_enum});
}

Tokens expand_derive_decode_struct(attributes::InputAttributes& attrs, const attributes::FieldList& fields) {
  TRY_VOID(attributes::check_struct_attributes(attrs, fields));
  return token::TokenStream{};
}

Tokens expand_derive_decode_transparent(attributes::InputAttributes& attrs, const derive::Field& field) {
  TRY_VOID(attributes::check_transparent_attributes(attrs, field));
  const DeriveInput& input = attrs.input();
  token::TokenStream field_ty = to_tokens::to_token_stream(field.ty);
  scaffold::ImplGenerics g(input.generics);
  static const token::TokenStream db = quote("DB: ::vorn::Database");  // fixed: see scaffold.hpp
  static const token::TokenStream r = quote("'r");
  static const token::TokenStream trait_ = quote(TRANSPARENT_TRAIT);
  g.insert_front(db);
  g.insert_front(r);
  static const token::TokenStream is_decode = quote(": ::vorn::decode::Decode<'r, DB>");
  g.push_bounded(field_ty, is_decode);
  token::TokenStream items = quote(TRANSPARENT_ITEMS, {{"field_ty", std::move(field_ty)}});
  return scaffold::implementation(input, g, trait_, std::move(items));
}

Tokens expand_derive_decode_weak_enum(attributes::InputAttributes& attrs,
                                      const attributes::Variants& variants) {
  TRY_VOID(attributes::check_weak_enum_attributes(attrs, variants));
  const DeriveInput& input = attrs.input();
  return quote(WEAK_ENUM, {{"ident", input.ident},
                           {"repr", *attrs.container().repr},
                           {"variants", variant_idents(variants)},
                           {"ident_text", ident_literal(input.ident)}});
}

Tokens expand_derive_decode_strong_enum(attributes::InputAttributes& attrs,
                                        const attributes::Variants& variants) {
  TRY_VOID(attributes::check_strong_enum_attributes(attrs, variants));
  const DeriveInput& input = attrs.input();
  const auto& names = variant_texts(attrs, variants);
  if (!names) return std::unexpected(names.error());
  return quote(STRONG_ENUM, {{"ident", input.ident},
                             {"variants", variant_idents(variants)},
                             {"names", *names},
                             {"ident_text", ident_literal(input.ident)}});
}

}  // namespace vorn_macros_core::derives::decode
