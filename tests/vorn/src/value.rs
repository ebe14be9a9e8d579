//! Column values.

use std::borrow::Cow;

use crate::database::Database;

/// A borrowed column value.
pub trait ValueRef<'r>: Sized {
    type Database: Database;

    fn type_info(&self) -> Cow<'_, <Self::Database as Database>::TypeInfo>;
    fn is_null(&self) -> bool;
}
