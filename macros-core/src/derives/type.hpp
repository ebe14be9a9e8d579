#pragma once
// The Type derive: `::vorn::Type` for a transparent newtype (any database,
// the field's type information), an integer-valued enum (any database, the
// `repr` type's) and a text-valued enum (MySQL's `ENUM`).
#include "macros-core/src/derives/attributes.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::derives::type {

using Tokens = rust_syntax::error::Result<rust_syntax::token::TokenStream>;
using rust_syntax::derive::DeriveInput;

[[nodiscard]] Tokens expand_derive_type(const DeriveInput& input);
// Over attributes already read (the Type derive's three expansions share them).
[[nodiscard]] Tokens expand_derive_type(attributes::InputAttributes& attrs);

// Validation only: a struct with named fields gets no implementation.
[[nodiscard]] Tokens expand_derive_has_sql_type_struct(attributes::InputAttributes& attrs,
                                                       const attributes::FieldList& fields);
// Nothing without `#[vorn(transparent)]`.
[[nodiscard]] Tokens expand_derive_has_sql_type_transparent(attributes::InputAttributes& attrs,
                                                            const rust_syntax::derive::Field& field);
[[nodiscard]] Tokens expand_derive_has_sql_type_weak_enum(attributes::InputAttributes& attrs,
                                                          const attributes::Variants& variants);
[[nodiscard]] Tokens expand_derive_has_sql_type_strong_enum(attributes::InputAttributes& attrs,
                                                            const attributes::Variants& variants);

}  // namespace vorn_macros_core::derives::type
