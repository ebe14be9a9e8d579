//! Stand-ins for the date and time types the type-checking table names
//! (`vorn::types::chrono::NaiveDate`, ...). Each holds the value's text.

use crate::decode::Decode;
use crate::error::BoxDynError;
use crate::mysql::{MySql, MySqlTypeInfo, MySqlValueRef};
use crate::types::Type;

macro_rules! text_value {
    ($($(#[$doc:meta])* $name:ident => $sql:literal;)*) => {$(
        $(#[$doc])*
        #[derive(Debug, Clone, PartialEq, Eq)]
        pub struct $name(pub String);

        impl Type<MySql> for $name {
            fn type_info() -> MySqlTypeInfo {
                MySqlTypeInfo::new($sql)
            }
        }

        impl<'r> Decode<'r, MySql> for $name {
            fn decode(value: MySqlValueRef<'r>) -> Result<Self, BoxDynError> {
                Ok($name(value.as_str()?.to_owned()))
            }
        }
    )*};
}

text_value! {
    /// `DATE`
    NaiveDate => "DATE";
    /// `TIME`
    NaiveTime => "TIME";
    /// `DATETIME`
    NaiveDateTime => "DATETIME";
}

/// The time zone of a `TIMESTAMP`.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Utc;

/// `TIMESTAMP`, as `DateTime<Utc>`.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct DateTime<Tz>(pub String, pub Tz);

impl Type<MySql> for DateTime<Utc> {
    fn type_info() -> MySqlTypeInfo {
        MySqlTypeInfo::new("TIMESTAMP")
    }
}

impl<'r> Decode<'r, MySql> for DateTime<Utc> {
    fn decode(value: MySqlValueRef<'r>) -> Result<Self, BoxDynError> {
        Ok(DateTime(value.as_str()?.to_owned(), Utc))
    }
}
