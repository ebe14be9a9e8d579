/*
 * Builds the tokens of the `::vorn::Type` implementation for a derive input. Both entry points end
 * in `dispatch_by_shape`, which picks one of the four generators by the item's shape. Each
 * generator runs its attribute check before making tokens, so a bad attribute comes back as an
 * error instead of an implementation. The enum forms expand one whole template, while the
 * transparent form goes through `scaffold`, because it must carry the item's own generics and
 * where clause.
 */
#include "macros-core/src/derives/type.hpp"

#include <utility>

#include "macros-core/src/derives/mod.hpp"
#include "macros-core/src/derives/scaffold.hpp"
#include "rust-syntax/src/quote.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::derives::type {
namespace {
using namespace rust_syntax;
using quote::quote;

// A transparent newtype has its field's type information.
inline constexpr quote::Template TRANSPARENT_TRAIT = "::vorn::Type<DB>";
// Both functions forward to the field's type, so the newtype accepts the same column types as the
// field does.
inline constexpr quote::Template TRANSPARENT_ITEMS = R"(
    fn type_info() -> DB::TypeInfo {
        <#field_ty as ::vorn::Type<DB>>::type_info()
    }
    fn compatible(ty: &DB::TypeInfo) -> ::std::primitive::bool {
        <#field_ty as ::vorn::Type<DB>>::compatible(ty)
    }
)";

// An integer-valued enum has its `repr` type's.
inline constexpr quote::Template WEAK_ENUM = R"(
    #[automatically_derived]
    impl<DB: ::vorn::Database> ::vorn::Type<DB> for #ident
    where
        #repr: ::vorn::Type<DB>,
    {
        fn type_info() -> DB::TypeInfo {
            <#repr as ::vorn::Type<DB>>::type_info()
        }
        fn compatible(ty: &DB::TypeInfo) -> bool {
            <#repr as ::vorn::Type<DB>>::compatible(ty)
        }
    }
)";

// A text-valued enum is MySQL's `ENUM`.
inline constexpr quote::Template STRONG_ENUM = R"(
    #[automatically_derived]
    impl ::vorn::Type<::vorn::MySql> for #ident {
        fn type_info() -> ::vorn::mysql::MySqlTypeInfo {
            ::vorn::mysql::MySqlTypeInfo::__enum()
        }
    }
)";

}  // namespace

Tokens expand_derive_type(const DeriveInput& input) {
  attributes::InputAttributes attrs = TRY(attributes::InputAttributes::read(input));
  return expand_derive_type(attrs);
}

Tokens expand_derive_type(attributes::InputAttributes& attrs) {
  // The order must follow the members of `ShapeGenerators`: the two enum generators have the same
  // signature, so swapping them would still compile.
  return dispatch_by_shape(attrs, {&expand_derive_has_sql_type_struct,
                                   &expand_derive_has_sql_type_transparent,
                                   &expand_derive_has_sql_type_weak_enum,
                                   &expand_derive_has_sql_type_strong_enum});
}

Tokens expand_derive_has_sql_type_struct(attributes::InputAttributes& attrs,
                                         const attributes::FieldList& fields) {
  TRY_VOID(attributes::check_struct_attributes(attrs, fields));
  return token::TokenStream{};
}

Tokens expand_derive_has_sql_type_transparent(attributes::InputAttributes& attrs,
                                              const derive::Field& field) {
  TRY_VOID(attributes::check_transparent_attributes(attrs, field));
  // Tested after the check, so attribute errors are reported even when no implementation is made;
  // the empty stream counts as success.
  if (!attrs.container().transparent) return token::TokenStream{};
  const DeriveInput& input = attrs.input();
  token::TokenStream field_ty = to_tokens::to_token_stream(field.ty);
  scaffold::ImplGenerics g(input.generics);
  static const token::TokenStream db = quote("DB: ::vorn::Database");  // fixed: see scaffold.hpp
  static const token::TokenStream trait_ = quote(TRANSPARENT_TRAIT);
  // Goes before the item's own parameters: `struct W<T>(Vec<T>)` gives `impl<DB: ::vorn::Database,
  // T>`, with `Vec<T>: ::vorn::Type<DB>` as the added predicate.
  g.insert_front(db);
  static const token::TokenStream is_type = quote(": ::vorn::Type<DB>");
  // `field_ty` is copied here because the items still need it below. `g` keeps only a pointer to
  // `is_type`, which being static outlives the writing of the where clause.
  g.push_bounded(field_ty, is_type);
  token::TokenStream items = quote(TRANSPARENT_ITEMS, {{"field_ty", std::move(field_ty)}});
  return scaffold::implementation(input, g, trait_, std::move(items));
}

Tokens expand_derive_has_sql_type_weak_enum(attributes::InputAttributes& attrs,
                                            const attributes::Variants& variants) {
  TRY_VOID(attributes::check_weak_enum_attributes(attrs, variants));
  // Dereferencing `repr` relies on the dispatch, which sends only enums with a `repr` here.
  return quote(WEAK_ENUM, {{"ident", attrs.input().ident}, {"repr", *attrs.container().repr}});
}

Tokens expand_derive_has_sql_type_strong_enum(attributes::InputAttributes& attrs,
                                              const attributes::Variants& variants) {
  TRY_VOID(attributes::check_strong_enum_attributes(attrs, variants));
  return quote(STRONG_ENUM, {{"ident", attrs.input().ident}});
}

}  // namespace vorn_macros_core::derives::type
