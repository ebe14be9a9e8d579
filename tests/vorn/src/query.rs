//! The query values that `expand_query!` expansions build, and the
//! user-facing macros (`query!` and friends) that call it, as the real
//! runtime offers them.
//!
//! Nothing here talks to a database: a query holds its SQL and its bound
//! arguments, and maps rows that a test builds in memory, so that a test can
//! check what an expansion bound and how it reads a row.

use std::marker::PhantomData;

use crate::arguments::Arguments;
use crate::database::Database;
use crate::decode::Decode;
use crate::error::{BoxDynError, Result};
use crate::row::{ColumnIndex, Row};
use crate::types::Type;

/// A statement and its arguments.
pub struct Query<'q, DB: Database, A> {
    sql: &'q str,
    arguments: std::result::Result<A, BoxDynError>,
    database: PhantomData<DB>,
}

/// The query value of an expansion.
#[doc(hidden)]
pub fn __query_with_result<'q, DB, A>(
    sql: &'q str,
    arguments: std::result::Result<A, BoxDynError>,
) -> Query<'q, DB, A>
where
    DB: Database,
    A: Arguments<'q, Database = DB>,
{
    Query {
        sql,
        arguments,
        database: PhantomData,
    }
}

impl<'q, DB: Database, A> Query<'q, DB, A> {
    pub fn sql(&self) -> &'q str {
        self.sql
    }

    /// The bound arguments, or the error binding them failed with.
    pub fn arguments(&self) -> std::result::Result<&A, &BoxDynError> {
        self.arguments.as_ref()
    }

    /// Maps every result row with `f`.
    pub fn try_map<F, O>(self, f: F) -> Map<'q, DB, F, A>
    where
        F: FnMut(DB::Row) -> Result<O>,
    {
        Map {
            query: self,
            mapper: f,
        }
    }
}

/// A query whose rows are mapped into records.
pub struct Map<'q, DB: Database, F, A> {
    query: Query<'q, DB, A>,
    mapper: F,
}

impl<'q, DB, F, O, A> Map<'q, DB, F, A>
where
    DB: Database,
    F: FnMut(DB::Row) -> Result<O>,
{
    pub fn sql(&self) -> &'q str {
        self.query.sql
    }

    pub fn arguments(&self) -> std::result::Result<&A, &BoxDynError> {
        self.query.arguments.as_ref()
    }

    /// One result row as the program would get it.
    pub fn map_row(&mut self, row: DB::Row) -> Result<O> {
        (self.mapper)(row)
    }

    /// Never a value: lets a test name the record's field types at compile
    /// time (`if let Some(r) = q.record() { let _: i64 = r.id; }`).
    pub fn record(&self) -> Option<O> {
        None
    }
}

/// A query whose rows are one value of type `O`.
pub struct QueryScalar<'q, DB: Database, O, A> {
    query: Query<'q, DB, A>,
    output: PhantomData<O>,
}

/// The scalar query value of an expansion.
#[doc(hidden)]
pub fn __query_scalar_with_result<'q, DB, O, A>(
    sql: &'q str,
    arguments: std::result::Result<A, BoxDynError>,
) -> QueryScalar<'q, DB, O, A>
where
    DB: Database,
    A: Arguments<'q, Database = DB>,
{
    QueryScalar {
        query: __query_with_result(sql, arguments),
        output: PhantomData,
    }
}

impl<'q, DB: Database, O, A> QueryScalar<'q, DB, O, A> {
    pub fn sql(&self) -> &'q str {
        self.query.sql
    }

    pub fn arguments(&self) -> std::result::Result<&A, &BoxDynError> {
        self.query.arguments.as_ref()
    }

    /// The value of a result row's one column.
    pub fn map_row(&self, row: &DB::Row) -> Result<O>
    where
        O: for<'r> Decode<'r, DB> + Type<DB>,
        usize: ColumnIndex<DB::Row>,
    {
        row.try_get(0usize)
    }

    /// Never a value; names the output type at compile time.
    pub fn value(&self) -> Option<O> {
        None
    }
}

/// `query!("SQL", args...)`: a checked statement whose rows are anonymous
/// records.
#[macro_export]
macro_rules! query {
    ($query:expr) => ({ $crate::__expand_query!(source = $query) });
    ($query:expr, $($args:tt)*) => ({ $crate::__expand_query!(source = $query, args = [$($args)*]) });
}

/// `query_unchecked!`: as `query!`, reading columns without type checks.
#[macro_export]
macro_rules! query_unchecked {
    ($query:expr) => ({ $crate::__expand_query!(source = $query, checked = false) });
    ($query:expr, $($args:tt)*) => ({ $crate::__expand_query!(source = $query, args = [$($args)*], checked = false) });
}

/// `query_file!("path.sql", args...)`: the statement read from a file.
#[macro_export]
macro_rules! query_file {
    ($path:literal) => ({ $crate::__expand_query!(source_file = $path) });
    ($path:literal, $($args:tt)*) => ({ $crate::__expand_query!(source_file = $path, args = [$($args)*]) });
}

#[macro_export]
macro_rules! query_file_unchecked {
    ($path:literal) => ({ $crate::__expand_query!(source_file = $path, checked = false) });
    ($path:literal, $($args:tt)*) => ({ $crate::__expand_query!(source_file = $path, args = [$($args)*], checked = false) });
}

/// `query_as!(Record, "SQL", args...)`: rows mapped into an existing type.
#[macro_export]
macro_rules! query_as {
    ($out:path, $query:expr) => ({ $crate::__expand_query!(record = $out, source = $query) });
    ($out:path, $query:expr, $($args:tt)*) => ({ $crate::__expand_query!(record = $out, source = $query, args = [$($args)*]) });
}

#[macro_export]
macro_rules! query_as_unchecked {
    ($out:path, $query:expr) => ({ $crate::__expand_query!(record = $out, source = $query, checked = false) });
    ($out:path, $query:expr, $($args:tt)*) => ({ $crate::__expand_query!(record = $out, source = $query, args = [$($args)*], checked = false) });
}

#[macro_export]
macro_rules! query_file_as {
    ($out:path, $path:literal) => ({ $crate::__expand_query!(record = $out, source_file = $path) });
    ($out:path, $path:literal, $($args:tt)*) => ({ $crate::__expand_query!(record = $out, source_file = $path, args = [$($args)*]) });
}

#[macro_export]
macro_rules! query_file_as_unchecked {
    ($out:path, $path:literal) => ({ $crate::__expand_query!(record = $out, source_file = $path, checked = false) });
    ($out:path, $path:literal, $($args:tt)*) => ({ $crate::__expand_query!(record = $out, source_file = $path, args = [$($args)*], checked = false) });
}

/// `query_scalar!("SQL", args...)`: the one column of each row.
#[macro_export]
macro_rules! query_scalar {
    ($query:expr) => ({ $crate::__expand_query!(scalar = _, source = $query) });
    ($query:expr, $($args:tt)*) => ({ $crate::__expand_query!(scalar = _, source = $query, args = [$($args)*]) });
}

#[macro_export]
macro_rules! query_scalar_unchecked {
    ($query:expr) => ({ $crate::__expand_query!(scalar = _, source = $query, checked = false) });
    ($query:expr, $($args:tt)*) => ({ $crate::__expand_query!(scalar = _, source = $query, args = [$($args)*], checked = false) });
}

#[macro_export]
macro_rules! query_file_scalar {
    ($path:literal) => ({ $crate::__expand_query!(scalar = _, source_file = $path) });
    ($path:literal, $($args:tt)*) => ({ $crate::__expand_query!(scalar = _, source_file = $path, args = [$($args)*]) });
}

#[macro_export]
macro_rules! query_file_scalar_unchecked {
    ($path:literal) => ({ $crate::__expand_query!(scalar = _, source_file = $path, checked = false) });
    ($path:literal, $($args:tt)*) => ({ $crate::__expand_query!(scalar = _, source_file = $path, args = [$($args)*], checked = false) });
}
