//! Byte strings (`Vec<u8>`, `&[u8]`) and references as values of the
//! in-memory MySQL, for query arguments and results.

use crate::database::Database;
use crate::decode::Decode;
use crate::encode::{Encode, IsNull};
use crate::error::BoxDynError;
use crate::mysql::{MySql, MySqlTypeInfo, MySqlValueRef};
use crate::types::Type;

impl Type<MySql> for [u8] {
    fn type_info() -> MySqlTypeInfo {
        MySqlTypeInfo::new("BLOB")
    }
}

impl Type<MySql> for Vec<u8> {
    fn type_info() -> MySqlTypeInfo {
        <[u8] as Type<MySql>>::type_info()
    }
}

impl<'q> Encode<'q, MySql> for Vec<u8> {
    fn encode_by_ref(&self, buf: &mut Vec<u8>) -> Result<IsNull, BoxDynError> {
        buf.extend_from_slice(self);
        Ok(IsNull::No)
    }
}

impl<'q> Encode<'q, MySql> for &'_ [u8] {
    fn encode_by_ref(&self, buf: &mut Vec<u8>) -> Result<IsNull, BoxDynError> {
        buf.extend_from_slice(self);
        Ok(IsNull::No)
    }
}

impl<'r> Decode<'r, MySql> for Vec<u8> {
    fn decode(value: MySqlValueRef<'r>) -> Result<Self, BoxDynError> {
        Ok(value.as_str()?.as_bytes().to_vec())
    }
}

/// Query arguments are bound by reference (`let arg0 = &(expr);`).
impl<'q, T, DB> Encode<'q, DB> for &'_ T
where
    T: Encode<'q, DB> + ?Sized,
    DB: Database,
{
    fn encode_by_ref(&self, buf: &mut <DB as Database>::ArgumentBuffer<'q>) -> Result<IsNull, BoxDynError> {
        (**self).encode_by_ref(buf)
    }
    fn produces(&self) -> Option<DB::TypeInfo> {
        (**self).produces()
    }
    fn size_hint(&self) -> usize {
        (**self).size_hint()
    }
}
