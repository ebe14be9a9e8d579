//! Encoding a value into a database's argument buffer.

use crate::database::Database;
use crate::error::BoxDynError;

/// Whether an encoded value is SQL `NULL`.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum IsNull {
    Yes,
    No,
}

pub trait Encode<'q, DB: Database> {
    /// Writes the value into `buf`, consuming it.
    fn encode(self, buf: &mut <DB as Database>::ArgumentBuffer<'q>) -> Result<IsNull, BoxDynError>
    where
        Self: Sized,
    {
        self.encode_by_ref(buf)
    }

    fn encode_by_ref(
        &self,
        buf: &mut <DB as Database>::ArgumentBuffer<'q>,
    ) -> Result<IsNull, BoxDynError>;

    /// The type this value is sent as, when it differs from its `Type`.
    fn produces(&self) -> Option<DB::TypeInfo> {
        None
    }

    /// How many bytes the encoded value will take, roughly.
    fn size_hint(&self) -> usize {
        std::mem::size_of_val(self)
    }
}

impl<'q, T: Encode<'q, DB>, DB: Database> Encode<'q, DB> for Option<T> {
    fn encode_by_ref(
        &self,
        buf: &mut <DB as Database>::ArgumentBuffer<'q>,
    ) -> Result<IsNull, BoxDynError> {
        match self {
            Some(v) => v.encode_by_ref(buf),
            None => Ok(IsNull::Yes),
        }
    }
    fn produces(&self) -> Option<DB::TypeInfo> {
        self.as_ref().and_then(Encode::produces)
    }
    fn size_hint(&self) -> usize {
        self.as_ref().map_or(0, Encode::size_hint)
    }
}
