//! Stand-in for the `vorn` runtime crate, holding just what generated code
//! refers to by absolute path (`::vorn::...`).
//!
//! Besides the migrator types it has the traits derived code implements and
//! calls (database, row, encoding, decoding, type information, row mapping,
//! errors) and one small database, [`mysql::MySql`], whose rows and argument
//! buffers live in memory and hold values in MySQL's text form, so that
//! derived code can be run: encode values, build a row from them, decode.

/// `vorn::migrate!("./migrations")` embeds a migrations directory as a [`migrate::Migrator`].
pub use vorn_macros::migrate;
/// `#[derive(vorn::Type)]`, `#[derive(vorn::Encode)]`, `#[derive(vorn::Decode)]`,
/// `#[derive(vorn::FromRow)]`, configured with `#[vorn(...)]`.
pub use vorn_macros::{Decode, Encode, FromRow, Type};

/// The query macro the `query!` family calls (see [`query`]).
#[doc(hidden)]
pub use vorn_macros::expand_query as __expand_query;

pub mod arguments;
mod bytes;
pub mod database;
pub mod decode;
pub mod encode;
pub mod error;
pub mod from_row;
pub mod mysql;
pub mod query;
pub mod row;
pub mod testing;
pub mod type_info;
pub mod ty_match;
pub mod types;
pub mod value;

pub use arguments::Arguments;
pub use database::Database;
pub use decode::Decode;
pub use encode::Encode;
pub use error::{Error, Result};
pub use from_row::FromRow;
pub use mysql::MySql;
pub use row::{ColumnIndex, Row};
pub use query::{__query_scalar_with_result, __query_with_result};
pub use types::Type;

/// `#[vorn::test]` turns a function into a test; see [`testing`].
pub use vorn_macros::test;

/// Runs a test's body (an async block) to completion.
pub fn test_block_on<F: std::future::Future>(future: F) -> F::Output {
    testing::block_on(future)
}

pub mod migrate {
    use std::borrow::Cow;

    /// The kind of a migration, given by the suffix of its file name.
    #[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
    pub enum MigrationType {
        /// `<version>_<description>.sql`
        Simple,
        /// `<version>_<description>.up.sql`
        ReversibleUp,
        /// `<version>_<description>.down.sql`
        ReversibleDown,
    }

    /// One migration as embedded by `migrate!`.
    #[derive(Debug, Clone, PartialEq, Eq)]
    pub struct Migration {
        pub version: i64,
        pub description: Cow<'static, str>,
        pub migration_type: MigrationType,
        pub sql: Cow<'static, str>,
        pub no_tx: bool,
        /// SHA-384 of `sql`.
        pub checksum: Cow<'static, [u8]>,
    }

    /// A set of migrations; `migrate!` fills `migrations` and takes the rest from
    /// [`Migrator::DEFAULT`].
    #[derive(Debug, Clone, PartialEq, Eq)]
    pub struct Migrator {
        pub migrations: Cow<'static, [Migration]>,
        /// Accept a database that has applied migrations this set does not know.
        pub ignore_missing: bool,
        /// Take a database lock while applying.
        pub locking: bool,
    }

    impl Migrator {
        pub const DEFAULT: Migrator = Migrator {
            migrations: Cow::Borrowed(&[]),
            ignore_missing: false,
            locking: true,
        };
    }
}
