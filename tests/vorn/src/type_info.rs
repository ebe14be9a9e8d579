//! Type information of a database.

pub trait TypeInfo: std::fmt::Debug + Clone + PartialEq + Send + Sync {
    /// The database's name of the type, such as `BIGINT`.
    fn name(&self) -> &str;
}
