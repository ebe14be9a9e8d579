/// outer doc
//! inner doc
/** block doc */ /*! inner block */ /* plain /* nested */ */ x