#pragma once
// The Decode derive: `::vorn::decode::Decode` for a single-field tuple struct
// (as its field), an integer-valued enum (from its `repr` integer) and a
// text-valued enum (from its variant text, MySQL only).
#include "macros-core/src/derives/attributes.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::derives::decode {

using Tokens = rust_syntax::error::Result<rust_syntax::token::TokenStream>;
using rust_syntax::derive::DeriveInput;

[[nodiscard]] Tokens expand_derive_decode(const DeriveInput& input);
// Over attributes already read (the Type derive's three expansions share them).
[[nodiscard]] Tokens expand_derive_decode(attributes::InputAttributes& attrs);

// Validation only: a struct with named fields gets no implementation.
[[nodiscard]] Tokens expand_derive_decode_struct(attributes::InputAttributes& attrs,
                                                       const attributes::FieldList& fields);
// With or without `#[vorn(transparent)]`.
[[nodiscard]] Tokens expand_derive_decode_transparent(attributes::InputAttributes& attrs,
                                                            const rust_syntax::derive::Field& field);
[[nodiscard]] Tokens expand_derive_decode_weak_enum(attributes::InputAttributes& attrs,
                                                          const attributes::Variants& variants);
[[nodiscard]] Tokens expand_derive_decode_strong_enum(attributes::InputAttributes& attrs,
                                                            const attributes::Variants& variants);

}  // namespace vorn_macros_core::derives::decode
