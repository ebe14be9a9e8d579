#pragma once
// The FromRow derive: `::vorn::FromRow<'a, R>` for a struct, for any row
// type. Named fields read the column of their name (`rename`, `rename_all`),
// with `default`, `skip`, `flatten`, `try_from` and `json`; tuple fields
// read the columns by position.
#include "macros-core/src/derives/attributes.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::derives::row {

using Tokens = rust_syntax::error::Result<rust_syntax::token::TokenStream>;
using rust_syntax::derive::DeriveInput;

[[nodiscard]] Tokens expand_derive_from_row(const DeriveInput& input);

// `try_from` together with `json(nullable)` is a fatal condition.
[[nodiscard]] Tokens expand_derive_from_row_struct(const DeriveInput& input,
                                                   const attributes::FieldList& fields);
// Reads no attribute; cannot fail.
[[nodiscard]] Tokens expand_derive_from_row_struct_unnamed(const DeriveInput& input,
                                                           const attributes::FieldList& fields);

}  // namespace vorn_macros_core::derives::row
