#include "macros-core/src/derives/encode.hpp"

#include <utility>
#include <vector>

#include "macros-core/src/derives/mod.hpp"
#include "macros-core/src/derives/scaffold.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/quote.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::derives::encode {
namespace {
using namespace rust_syntax;
using quote::quote;

// A newtype encodes as its field.
inline constexpr quote::Template TRANSPARENT_TRAIT = "::vorn::encode::Encode<'q, DB>";
inline constexpr quote::Template TRANSPARENT_ITEMS = R"(
    fn encode_by_ref(
        &self,
        buf: &mut <DB as ::vorn::database::Database>::ArgumentBuffer<'q>,
    ) -> ::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> {
        <#field_ty as ::vorn::encode::Encode<'q, DB>>::encode_by_ref(&self.0, buf)
    }
    fn produces(&self) -> Option<DB::TypeInfo> {
        <#field_ty as ::vorn::encode::Encode<'q, DB>>::produces(&self.0)
    }
    fn size_hint(&self) -> usize {
        <#field_ty as ::vorn::encode::Encode<'q, DB>>::size_hint(&self.0)
    }
)";

// An integer-valued enum encodes as its `repr` integer.
inline constexpr quote::Template WEAK_ENUM = R"(
    #[automatically_derived]
    impl<'q, DB: ::vorn::Database> ::vorn::encode::Encode<'q, DB> for #ident
    where
        #repr: ::vorn::encode::Encode<'q, DB>,
    {
        fn encode_by_ref(
            &self,
            buf: &mut <DB as ::vorn::database::Database>::ArgumentBuffer<'q>,
        ) -> ::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> {
            let value = match self {
                #(#ident::#variants => (#ident::#variants as #repr),)*
            };
            <#repr as ::vorn::encode::Encode<DB>>::encode_by_ref(&value, buf)
        }
        fn size_hint(&self) -> usize {
            <#repr as ::vorn::encode::Encode<DB>>::size_hint(&Default::default())
        }
    }
)";

// A text-valued enum encodes as its variant's text.
inline constexpr quote::Template STRONG_ENUM = R"(
    #[automatically_derived]
    impl<'q, DB: ::vorn::Database> ::vorn::encode::Encode<'q, DB> for #ident
    where
        &'q ::std::primitive::str: ::vorn::encode::Encode<'q, DB>,
    {
        fn encode_by_ref(
            &self,
            buf: &mut <DB as ::vorn::database::Database>::ArgumentBuffer<'q>,
        ) -> ::std::result::Result<::vorn::encode::IsNull, ::vorn::error::BoxDynError> {
            let val = match self {
                #(#ident::#variants => #names,)*
            };
            <&::std::primitive::str as ::vorn::encode::Encode<'q, DB>>::encode(val, buf)
        }
        fn size_hint(&self) -> ::std::primitive::usize {
            let val = match self {
                #(#ident::#variants => #names,)*
            };
            <&::std::primitive::str as ::vorn::encode::Encode<'q, DB>>::size_hint(&val)
        }
    }
)";

}  // namespace

Tokens expand_derive_encode(const DeriveInput& input) {
  attributes::InputAttributes attrs = TRY(attributes::InputAttributes::read(input));
  return expand_derive_encode(attrs);
}

Tokens expand_derive_encode(attributes::InputAttributes& attrs) {
  return dispatch_by_shape(attrs, {&expand_derive_encode_struct, &expand_derive_encode_transparent,
                                   &expand_derive_encode_weak_enum,
                                   &expand_derive_encode_strong_enum});
}

Tokens expand_derive_encode_struct(attributes::InputAttributes& attrs, const attributes::FieldList& fields) {
  TRY_VOID(attributes::check_struct_attributes(attrs, fields));
  return token::TokenStream{};
}

Tokens expand_derive_encode_transparent(attributes::InputAttributes& attrs, const derive::Field& field) {
  TRY_VOID(attributes::check_transparent_attributes(attrs, field));
  const DeriveInput& input = attrs.input();
  token::TokenStream field_ty = to_tokens::to_token_stream(field.ty);
  scaffold::ImplGenerics g(input.generics);
  static const token::TokenStream q = quote("'q");  // fixed: see scaffold.hpp
  static const token::TokenStream db = quote("DB: ::vorn::Database");
  static const token::TokenStream trait_ = quote(TRANSPARENT_TRAIT);
  g.insert_front(q);
  g.insert_front(db);
  static const token::TokenStream is_encode = quote(": ::vorn::encode::Encode<'q, DB>");
  g.push_bounded(field_ty, is_encode);
  token::TokenStream items = quote(TRANSPARENT_ITEMS, {{"field_ty", std::move(field_ty)}});
  return scaffold::implementation(input, g, trait_, std::move(items));
}

Tokens expand_derive_encode_weak_enum(attributes::InputAttributes& attrs,
                                      const attributes::Variants& variants) {
  TRY_VOID(attributes::check_weak_enum_attributes(attrs, variants));
  return quote(WEAK_ENUM, {{"ident", attrs.input().ident},
                           {"repr", *attrs.container().repr},
                           {"variants", variant_idents(variants)}});
}

Tokens expand_derive_encode_strong_enum(attributes::InputAttributes& attrs,
                                        const attributes::Variants& variants) {
  TRY_VOID(attributes::check_strong_enum_attributes(attrs, variants));
  const auto& names = variant_texts(attrs, variants);
  if (!names) return std::unexpected(names.error());
  return quote(STRONG_ENUM,
               {{"ident", attrs.input().ident}, {"variants", variant_idents(variants)}, {"names", *names}});
}

}  // namespace vorn_macros_core::derives::encode
