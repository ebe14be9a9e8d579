//! Type information of Rust types, and the JSON wrapper.

use crate::database::Database;

/// The database type a Rust type maps to.
pub trait Type<DB: Database> {
    fn type_info() -> DB::TypeInfo;

    /// Whether a column of type `ty` can be decoded into this type.
    fn compatible(ty: &DB::TypeInfo) -> bool {
        *ty == Self::type_info()
    }
}

impl<T: Type<DB> + ?Sized, DB: Database> Type<DB> for &'_ T {
    fn type_info() -> DB::TypeInfo {
        T::type_info()
    }
    fn compatible(ty: &DB::TypeInfo) -> bool {
        T::compatible(ty)
    }
}

impl<T: Type<DB>, DB: Database> Type<DB> for Option<T> {
    fn type_info() -> DB::TypeInfo {
        T::type_info()
    }
    fn compatible(ty: &DB::TypeInfo) -> bool {
        T::compatible(ty)
    }
}

/// A value stored in a JSON column.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Default)]
pub struct Json<T: ?Sized>(pub T);

/// Reading a value from its JSON text. The real runtime deserializes; this
/// stand-in has no serializer, so test types parse their own text.
pub trait FromJson: Sized {
    fn from_json(text: &str) -> Result<Self, crate::error::BoxDynError>;
}

impl<T: FromJson> FromJson for Option<T> {
    fn from_json(text: &str) -> Result<Self, crate::error::BoxDynError> {
        if text.trim() == "null" {
            Ok(None)
        } else {
            T::from_json(text).map(Some)
        }
    }
}

impl FromJson for i64 {
    fn from_json(text: &str) -> Result<Self, crate::error::BoxDynError> {
        Ok(text.trim().parse()?)
    }
}

pub mod chrono;
mod json_value;
pub use json_value::JsonValue;
