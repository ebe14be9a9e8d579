//! Building a value from one result row.

use crate::error::Result;
use crate::row::Row;

pub trait FromRow<'r, R: Row>: Sized {
    fn from_row(row: &'r R) -> Result<Self>;
}
