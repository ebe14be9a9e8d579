//! Decoding a value from a column of a row.

use crate::database::Database;
use crate::error::BoxDynError;
use crate::value::ValueRef;

pub trait Decode<'r, DB: Database>: Sized {
    fn decode(value: <DB as Database>::ValueRef<'r>) -> Result<Self, BoxDynError>;
}

impl<'r, T: Decode<'r, DB>, DB: Database> Decode<'r, DB> for Option<T> {
    fn decode(value: <DB as Database>::ValueRef<'r>) -> Result<Self, BoxDynError> {
        if value.is_null() {
            Ok(None)
        } else {
            T::decode(value).map(Some)
        }
    }
}
