//! The runtime error and the boxed error of encoders and decoders.

use std::fmt;

/// Any error, boxed; what encoders, decoders and conversions fail with.
pub type BoxDynError = Box<dyn std::error::Error + 'static + Send + Sync>;

pub type Result<T, E = Error> = std::result::Result<T, E>;

/// The runtime's error, reduced to the variants row mapping produces.
#[derive(Debug)]
#[non_exhaustive]
pub enum Error {
    /// A column index at or past the row's length.
    ColumnIndexOutOfBounds { index: usize, len: usize },
    /// No column of this name in the row.
    ColumnNotFound(String),
    /// A column's value could not be decoded (or converted) into the field's type.
    ColumnDecode { index: String, source: BoxDynError },
    /// A value could not be decoded.
    Decode(BoxDynError),
    /// A value could not be encoded.
    Encode(BoxDynError),
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Error::ColumnIndexOutOfBounds { index, len } => write!(
                f,
                "column index out of bounds: the len is {len}, but the index is {index}"
            ),
            Error::ColumnNotFound(name) => write!(f, "no column found for name: {name}"),
            Error::ColumnDecode { index, source } => {
                write!(f, "error occurred while decoding column {index}: {source}")
            }
            Error::Decode(e) => write!(f, "error occurred while decoding: {e}"),
            Error::Encode(e) => write!(f, "error occurred while encoding a value: {e}"),
        }
    }
}

impl std::error::Error for Error {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        match self {
            Error::ColumnDecode { source, .. } => Some(&**source),
            Error::Decode(e) | Error::Encode(e) => Some(&**e),
            _ => None,
        }
    }
}

/// Boxes an error for the runtime error's `source` fields (derived row
/// mapping uses it for failed `TryFrom` conversions).
#[doc(hidden)]
#[macro_export]
macro_rules! __spec_error {
    ($e:expr) => {
        <$crate::error::BoxDynError as ::std::convert::From<_>>::from($e)
    };
}
