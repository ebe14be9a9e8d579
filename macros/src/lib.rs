//! The procedural macros of vorn.
//!
//! This crate is only the door the compiler opens: every macro forwards its
//! input tokens, under its own name, to the C++ library linked in by
//! `build.rs`, and returns the tokens it gets back. A fatal condition reported
//! by that library becomes a panic here, which the compiler shows as a failed
//! macro invocation with the message.

use proc_macro::TokenStream;

mod bridge;

/// Embeds the migrations of a directory as a `::vorn::migrate::Migrator`.
///
/// The argument is one string literal naming the directory, relative to the
/// package's manifest directory, such as `migrate!("./migrations")`.
#[proc_macro]
pub fn migrate(input: TokenStream) -> TokenStream {
    bridge::expand("migrate", [input])
}

/// The query macro: checks a SQL statement at compile time and expands to
/// the runtime library's query value, binding the arguments and mapping each
/// row. The runtime's `query!` family calls it with `key = value` pairs:
/// `source = "SQL"` (string literals joined by `+`) or `source_file =
/// "path.sql"`, and optionally `args = [...]`, `record = Type` or
/// `scalar = _`, and `checked = false`.
#[proc_macro]
pub fn expand_query(input: TokenStream) -> TokenStream {
    bridge::expand("expand_query", [input])
}

/// Asks the C++ library for a macro it does not have, so that a test can see a
/// fatal condition arrive as the compiler's proc-macro panic.
#[cfg(feature = "bridge-test")]
#[doc(hidden)]
#[proc_macro]
pub fn __bridge_unknown_macro(input: TokenStream) -> TokenStream {
    bridge::expand("__bridge_unknown_macro", [input])
}
