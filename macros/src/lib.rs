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

/// Asks the C++ library for a macro it does not have, so that a test can see a
/// fatal condition arrive as the compiler's proc-macro panic.
#[cfg(feature = "bridge-test")]
#[doc(hidden)]
#[proc_macro]
pub fn __bridge_unknown_macro(input: TokenStream) -> TokenStream {
    bridge::expand("__bridge_unknown_macro", [input])
}
