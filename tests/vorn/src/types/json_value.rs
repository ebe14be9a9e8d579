//! `vorn::types::JsonValue`: a JSON document, here kept as its text.

use crate::decode::Decode;
use crate::error::BoxDynError;
use crate::mysql::{MySql, MySqlTypeInfo, MySqlValueRef};
use crate::types::Type;

#[derive(Debug, Clone, PartialEq, Eq)]
pub struct JsonValue(pub String);

impl Type<MySql> for JsonValue {
    fn type_info() -> MySqlTypeInfo {
        MySqlTypeInfo::new("JSON")
    }
}

impl<'r> Decode<'r, MySql> for JsonValue {
    fn decode(value: MySqlValueRef<'r>) -> Result<Self, BoxDynError> {
        Ok(JsonValue(value.as_str()?.to_owned()))
    }
}
