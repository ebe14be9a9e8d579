//! The procedural macros of vorn.
//!
//! This crate is only the door the compiler opens: every macro forwards its
//! input tokens, under its own name, to the C++ library linked in by
//! `build.rs`, and returns the tokens it gets back. A fatal condition reported
//! by that library becomes a panic here, which the compiler shows as a failed
//! macro invocation with the message.

use proc_macro::TokenStream;

mod bridge;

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

/// Embeds the migrations of a directory as a `::vorn::migrate::Migrator`.
///
/// The argument is one string literal naming the directory, relative to the
/// package's manifest directory, such as `migrate!("./migrations")`.
#[proc_macro]
pub fn migrate(input: TokenStream) -> TokenStream {
    bridge::expand("migrate", [input])
}

/// Turns a function into a test run by the runtime's test harness.
///
/// Without parameters the function becomes a plain `#[test]` whose body runs
/// to completion; with parameters it gets test values from
/// `::vorn::testing::TestFn::run_test`, with the migrator (`migrations =
/// "<dir>"`, `migrations = false`, `migrator = "<path>"`; by default
/// `./migrations` when it exists) and the fixture scripts (`fixtures(...)`)
/// its arguments name.
#[proc_macro_attribute]
pub fn test(args: TokenStream, input: TokenStream) -> TokenStream {
    bridge::expand("test", [args, input])
}

/// Derives `::vorn::encode::Encode`, `::vorn::decode::Decode` and
/// `::vorn::Type` for a single-field tuple struct (the `Type` part only with
/// `#[vorn(transparent)]`) or an enum: integer-valued with a `#[repr(..)]`,
/// text-valued (a MySQL `ENUM`) without one. Options: `#[vorn(transparent)]`,
/// `#[vorn(rename_all = "..")]`, `#[vorn(type_name = "..")]`, and
/// `#[vorn(rename = "..")]` on a variant.
#[proc_macro_derive(Type, attributes(vorn))]
pub fn derive_type(input: TokenStream) -> TokenStream {
    bridge::expand("derive_type", [input])
}

/// Derives `::vorn::encode::Encode` (see [`macro@Type`] for the forms).
#[proc_macro_derive(Encode, attributes(vorn))]
pub fn derive_encode(input: TokenStream) -> TokenStream {
    bridge::expand("derive_encode", [input])
}

/// Derives `::vorn::decode::Decode` (see [`macro@Type`] for the forms).
#[proc_macro_derive(Decode, attributes(vorn))]
pub fn derive_decode(input: TokenStream) -> TokenStream {
    bridge::expand("derive_decode", [input])
}

/// Derives `::vorn::FromRow` for a struct: named fields read the column of
/// their name, tuple fields the column at their position. Options:
/// `#[vorn(rename_all = "..")]` and `#[vorn(default)]` on the struct;
/// `rename`, `default`, `skip`, `flatten`, `try_from = "Type"`, `json` and
/// `json(nullable)` on a field.
#[proc_macro_derive(FromRow, attributes(vorn))]
pub fn derive_from_row(input: TokenStream) -> TokenStream {
    bridge::expand("derive_from_row", [input])
}

/// Asks the C++ library for a macro it does not have, so that a test can see a
/// fatal condition arrive as the compiler's proc-macro panic.
#[cfg(feature = "bridge-test")]
#[doc(hidden)]
#[proc_macro]
pub fn __bridge_unknown_macro(input: TokenStream) -> TokenStream {
    bridge::expand("__bridge_unknown_macro", [input])
}
