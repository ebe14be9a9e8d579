//! Result rows and column indexes.

use std::fmt::Debug;

use crate::database::Database;
use crate::decode::Decode;
use crate::error::{Error, Result};
use crate::type_info::TypeInfo;
use crate::types::Type;
use crate::value::ValueRef;

/// A column index into rows of type `R`: a position or a name.
pub trait ColumnIndex<R: ?Sized>: Debug {
    fn index(&self, row: &R) -> Result<usize>;
}

impl<R: ColumnIndex<R2> + ?Sized, R2: ?Sized> ColumnIndex<R2> for &'_ R {
    fn index(&self, row: &R2) -> Result<usize> {
        (**self).index(row)
    }
}

pub trait Row: Unpin + Send + Sync + 'static {
    type Database: Database<Row = Self>;

    fn len(&self) -> usize;

    fn is_empty(&self) -> bool {
        self.len() == 0
    }

    /// The value at `index`, without decoding it.
    fn try_get_raw<I>(&self, index: I) -> Result<<Self::Database as Database>::ValueRef<'_>>
    where
        I: ColumnIndex<Self>;

    /// The value at `index` decoded as `T`, after checking that the
    /// column's type is one `T` accepts.
    fn try_get<'r, T, I>(&'r self, index: I) -> Result<T>
    where
        I: ColumnIndex<Self>,
        T: Decode<'r, Self::Database> + Type<Self::Database>,
    {
        let value = self.try_get_raw(&index)?;
        if !value.is_null() {
            let ty = value.type_info().into_owned();
            if !T::compatible(&ty) {
                return Err(Error::ColumnDecode {
                    index: format!("{index:?}"),
                    source: format!(
                        "mismatched types; Rust type `{}` (as SQL type `{}`) is not compatible with SQL type `{}`",
                        std::any::type_name::<T>(),
                        T::type_info().name(),
                        ty.name()
                    )
                    .into(),
                });
            }
        }
        T::decode(value).map_err(|source| Error::ColumnDecode {
            index: format!("{index:?}"),
            source,
        })
    }

    /// The value at `index` decoded as `T`, without the type check.
    fn try_get_unchecked<'r, T, I>(&'r self, index: I) -> Result<T>
    where
        I: ColumnIndex<Self>,
        T: Decode<'r, Self::Database>,
    {
        let value = self.try_get_raw(&index)?;
        T::decode(value).map_err(|source| Error::ColumnDecode {
            index: format!("{index:?}"),
            source,
        })
    }
}
