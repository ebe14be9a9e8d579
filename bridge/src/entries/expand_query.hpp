#pragma once
// Entry of the function-like query macro `expand_query!(key = value, ...)`,
// which the runtime library's `query!` family calls.
#include <span>

#include "macros-core/src/query/mod.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros {

// The driver table, in the order drivers are tried: one entry, MySQL, for
// cache files naming "MySQL" and URLs with the schemes "mysql" and "mariadb".
std::span<const vorn_macros_core::query::DriverBinding> DRIVER_BINDINGS();

// Always returns tokens: the expansion, or compile-error tokens (a syntax
// error at its span, any other error as `::std::compile_error!("...")` at
// the call site). Only fatal conditions are thrown.
rust_syntax::token::TokenStream expand_query(std::span<const rust_syntax::token::TokenStream> streams);

}  // namespace vorn_macros
