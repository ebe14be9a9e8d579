//! The arguments of a statement.

use crate::database::Database;
use crate::encode::Encode;
use crate::error::BoxDynError;
use crate::types::Type;

pub trait Arguments<'q>: Send + Sized + Default {
    type Database: Database;

    /// Makes room for `additional` more values taking `size` bytes in all.
    fn reserve(&mut self, additional: usize, size: usize);

    /// Encodes one more value.
    fn add<T>(&mut self, value: T) -> Result<(), BoxDynError>
    where
        T: 'q + Encode<'q, Self::Database> + Type<Self::Database>;

    fn len(&self) -> usize;

    fn is_empty(&self) -> bool {
        self.len() == 0
    }
}
