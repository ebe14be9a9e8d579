#pragma once
// The Encode derive: `::vorn::encode::Encode` for a single-field tuple struct
// (as its field), an integer-valued enum (as its `repr` integer) and a
// text-valued enum (as its variant text), for any database.
#include "macros-core/src/derives/attributes.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::derives::encode {

using Tokens = rust_syntax::error::Result<rust_syntax::token::TokenStream>;
using rust_syntax::derive::DeriveInput;

[[nodiscard]] Tokens expand_derive_encode(const DeriveInput& input);
// Over attributes already read (the Type derive's three expansions share them).
[[nodiscard]] Tokens expand_derive_encode(attributes::InputAttributes& attrs);

// Validation only: a struct with named fields gets no implementation.
[[nodiscard]] Tokens expand_derive_encode_struct(attributes::InputAttributes& attrs,
                                                       const attributes::FieldList& fields);
// With or without `#[vorn(transparent)]`.
[[nodiscard]] Tokens expand_derive_encode_transparent(attributes::InputAttributes& attrs,
                                                            const rust_syntax::derive::Field& field);
[[nodiscard]] Tokens expand_derive_encode_weak_enum(attributes::InputAttributes& attrs,
                                                          const attributes::Variants& variants);
[[nodiscard]] Tokens expand_derive_encode_strong_enum(attributes::InputAttributes& attrs,
                                                            const attributes::Variants& variants);

}  // namespace vorn_macros_core::derives::encode
