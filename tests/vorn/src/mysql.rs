//! An in-memory MySQL: rows and arguments hold values in MySQL's text form,
//! so that derived code can be run without a server.

use std::borrow::Cow;

use crate::arguments::Arguments;
use crate::database::Database;
use crate::decode::Decode;
use crate::encode::{Encode, IsNull};
use crate::error::{BoxDynError, Error, Result};
use crate::row::{ColumnIndex, Row};
use crate::type_info::TypeInfo;
use crate::types::{FromJson, Json, Type};
use crate::value::ValueRef;

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct MySql;

impl Database for MySql {
    type Row = MySqlRow;
    type TypeInfo = MySqlTypeInfo;
    type ValueRef<'r> = MySqlValueRef<'r>;
    type Arguments<'q> = MySqlArguments;
    type ArgumentBuffer<'q> = Vec<u8>;

    const NAME: &'static str = "MySQL";
}

/// A MySQL column type, by its SQL name.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct MySqlTypeInfo {
    name: Cow<'static, str>,
}

impl MySqlTypeInfo {
    pub const fn new(name: &'static str) -> Self {
        MySqlTypeInfo {
            name: Cow::Borrowed(name),
        }
    }

    /// The type of an `ENUM` column, which derived text-valued enums map to.
    #[doc(hidden)]
    pub const fn __enum() -> Self {
        Self::new("ENUM")
    }

    fn is_integer(&self) -> bool {
        self.name.trim_end_matches(" UNSIGNED").ends_with("INT") || self.name == "BOOLEAN"
    }

    fn is_text(&self) -> bool {
        matches!(&*self.name, "VARCHAR" | "CHAR" | "TEXT" | "ENUM")
    }
}

impl TypeInfo for MySqlTypeInfo {
    fn name(&self) -> &str {
        &self.name
    }
}

/// One column value of a [`MySqlRow`]: its text, or `None` for `NULL`.
#[derive(Debug, Clone)]
pub struct MySqlValueRef<'r> {
    text: Option<&'r str>,
    type_info: &'r MySqlTypeInfo,
}

impl<'r> MySqlValueRef<'r> {
    /// The text of a value that is not `NULL`.
    pub fn as_str(&self) -> std::result::Result<&'r str, BoxDynError> {
        self.text.ok_or_else(|| "unexpected null; try decoding as an `Option`".into())
    }
}

impl<'r> ValueRef<'r> for MySqlValueRef<'r> {
    type Database = MySql;

    fn type_info(&self) -> Cow<'_, MySqlTypeInfo> {
        Cow::Borrowed(self.type_info)
    }
    fn is_null(&self) -> bool {
        self.text.is_none()
    }
}

/// A result row held in memory.
#[derive(Debug, Clone, Default)]
pub struct MySqlRow {
    names: Vec<String>,
    types: Vec<MySqlTypeInfo>,
    values: Vec<Option<String>>,
}

impl MySqlRow {
    pub fn new() -> Self {
        Self::default()
    }

    /// Adds a column: its name, its SQL type and its text (`None` for `NULL`).
    pub fn column(mut self, name: &str, type_info: MySqlTypeInfo, value: Option<&str>) -> Self {
        self.names.push(name.to_owned());
        self.types.push(type_info);
        self.values.push(value.map(str::to_owned));
        self
    }

    /// A row whose columns, named by `names`, hold the encoded arguments.
    pub fn from_arguments(names: &[&str], arguments: &MySqlArguments) -> Self {
        let mut row = MySqlRow::new();
        for (i, name) in names.iter().enumerate() {
            let text = arguments.values[i]
                .as_ref()
                .map(|bytes| String::from_utf8_lossy(bytes).into_owned());
            row = row.column(name, arguments.types[i].clone(), text.as_deref());
        }
        row
    }
}

impl Row for MySqlRow {
    type Database = MySql;

    fn len(&self) -> usize {
        self.values.len()
    }

    fn try_get_raw<I>(&self, index: I) -> Result<MySqlValueRef<'_>>
    where
        I: ColumnIndex<Self>,
    {
        let i = index.index(self)?;
        Ok(MySqlValueRef {
            text: self.values[i].as_deref(),
            type_info: &self.types[i],
        })
    }
}

impl ColumnIndex<MySqlRow> for usize {
    fn index(&self, row: &MySqlRow) -> Result<usize> {
        if *self < row.len() {
            Ok(*self)
        } else {
            Err(Error::ColumnIndexOutOfBounds {
                index: *self,
                len: row.len(),
            })
        }
    }
}

impl ColumnIndex<MySqlRow> for str {
    fn index(&self, row: &MySqlRow) -> Result<usize> {
        row.names
            .iter()
            .position(|n| n == self)
            .ok_or_else(|| Error::ColumnNotFound(self.to_owned()))
    }
}

/// The encoded arguments of one statement: each value's text, and its type.
#[derive(Debug, Clone, Default)]
pub struct MySqlArguments {
    values: Vec<Option<Vec<u8>>>,
    types: Vec<MySqlTypeInfo>,
}

impl MySqlArguments {
    /// The text of the argument at `index` (`None` for `NULL`).
    pub fn text(&self, index: usize) -> Option<&str> {
        self.values[index]
            .as_deref()
            .map(|b| std::str::from_utf8(b).unwrap_or("<not UTF-8>"))
    }

    pub fn type_info(&self, index: usize) -> &MySqlTypeInfo {
        &self.types[index]
    }
}

impl<'q> Arguments<'q> for MySqlArguments {
    type Database = MySql;

    fn reserve(&mut self, additional: usize, _size: usize) {
        self.values.reserve(additional);
        self.types.reserve(additional);
    }

    fn add<T>(&mut self, value: T) -> std::result::Result<(), BoxDynError>
    where
        T: 'q + Encode<'q, MySql> + Type<MySql>,
    {
        let mut buf = Vec::with_capacity(value.size_hint());
        let ty = value.produces().unwrap_or_else(T::type_info);
        let is_null = value.encode(&mut buf)?;
        self.values
            .push(if is_null == IsNull::Yes { None } else { Some(buf) });
        self.types.push(ty);
        Ok(())
    }

    fn len(&self) -> usize {
        self.values.len()
    }
}

// ---- value types -------------------------------------------------------

macro_rules! number {
    ($($t:ty => $name:literal, $accepts:ident;)*) => {$(
        impl Type<MySql> for $t {
            fn type_info() -> MySqlTypeInfo {
                MySqlTypeInfo::new($name)
            }
            fn compatible(ty: &MySqlTypeInfo) -> bool {
                ty.$accepts()
            }
        }

        impl<'q> Encode<'q, MySql> for $t {
            fn encode_by_ref(&self, buf: &mut Vec<u8>) -> std::result::Result<IsNull, BoxDynError> {
                buf.extend_from_slice(self.to_string().as_bytes());
                Ok(IsNull::No)
            }
        }

        impl<'r> Decode<'r, MySql> for $t {
            fn decode(value: MySqlValueRef<'r>) -> std::result::Result<Self, BoxDynError> {
                Ok(value.as_str()?.parse()?)
            }
        }
    )*};
}

impl MySqlTypeInfo {
    fn is_float(&self) -> bool {
        matches!(&*self.name, "FLOAT" | "DOUBLE") || self.is_integer()
    }
}

number! {
    i8 => "TINYINT", is_integer;
    i16 => "SMALLINT", is_integer;
    i32 => "INT", is_integer;
    i64 => "BIGINT", is_integer;
    u8 => "TINYINT UNSIGNED", is_integer;
    u16 => "SMALLINT UNSIGNED", is_integer;
    u32 => "INT UNSIGNED", is_integer;
    u64 => "BIGINT UNSIGNED", is_integer;
    f32 => "FLOAT", is_float;
    f64 => "DOUBLE", is_float;
}

impl Type<MySql> for bool {
    fn type_info() -> MySqlTypeInfo {
        MySqlTypeInfo::new("BOOLEAN")
    }
    fn compatible(ty: &MySqlTypeInfo) -> bool {
        ty.is_integer()
    }
}

impl<'q> Encode<'q, MySql> for bool {
    fn encode_by_ref(&self, buf: &mut Vec<u8>) -> std::result::Result<IsNull, BoxDynError> {
        buf.push(if *self { b'1' } else { b'0' });
        Ok(IsNull::No)
    }
}

impl<'r> Decode<'r, MySql> for bool {
    fn decode(value: MySqlValueRef<'r>) -> std::result::Result<Self, BoxDynError> {
        Ok(value.as_str()?.parse::<i64>()? != 0)
    }
}

impl Type<MySql> for str {
    fn type_info() -> MySqlTypeInfo {
        MySqlTypeInfo::new("TEXT")
    }
    fn compatible(ty: &MySqlTypeInfo) -> bool {
        ty.is_text()
    }
}

impl Type<MySql> for String {
    fn type_info() -> MySqlTypeInfo {
        <str as Type<MySql>>::type_info()
    }
    fn compatible(ty: &MySqlTypeInfo) -> bool {
        <str as Type<MySql>>::compatible(ty)
    }
}

impl<'q> Encode<'q, MySql> for &'_ str {
    fn encode_by_ref(&self, buf: &mut Vec<u8>) -> std::result::Result<IsNull, BoxDynError> {
        buf.extend_from_slice(self.as_bytes());
        Ok(IsNull::No)
    }
}

impl<'q> Encode<'q, MySql> for String {
    fn encode_by_ref(&self, buf: &mut Vec<u8>) -> std::result::Result<IsNull, BoxDynError> {
        <&str as Encode<'q, MySql>>::encode_by_ref(&self.as_str(), buf)
    }
}

impl<'r> Decode<'r, MySql> for &'r str {
    fn decode(value: MySqlValueRef<'r>) -> std::result::Result<Self, BoxDynError> {
        value.as_str()
    }
}

impl<'r> Decode<'r, MySql> for String {
    fn decode(value: MySqlValueRef<'r>) -> std::result::Result<Self, BoxDynError> {
        value.as_str().map(str::to_owned)
    }
}

impl<T> Type<MySql> for Json<T> {
    fn type_info() -> MySqlTypeInfo {
        MySqlTypeInfo::new("JSON")
    }
    fn compatible(ty: &MySqlTypeInfo) -> bool {
        ty.name == "JSON" || ty.is_text()
    }
}

impl<'r, T: FromJson> Decode<'r, MySql> for Json<T> {
    fn decode(value: MySqlValueRef<'r>) -> std::result::Result<Self, BoxDynError> {
        T::from_json(value.as_str()?).map(Json)
    }
}
