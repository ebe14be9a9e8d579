//! A database driver's family of types.

/// What derived code needs to know of a database: its value, argument and
/// type-information types.
pub trait Database: 'static + Sized + Send + Sync + std::fmt::Debug {
    type Row: crate::row::Row<Database = Self>;
    type TypeInfo: crate::type_info::TypeInfo;
    /// A borrowed column value of a row.
    type ValueRef<'r>: crate::value::ValueRef<'r, Database = Self>;
    /// The arguments of one statement.
    type Arguments<'q>: crate::arguments::Arguments<'q, Database = Self>;
    /// Where one argument's value is encoded.
    type ArgumentBuffer<'q>;

    const NAME: &'static str;
}
