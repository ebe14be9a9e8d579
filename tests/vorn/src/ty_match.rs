//! Compile-time type matching of query arguments. An expansion emits, for
//! each argument whose parameter type is known, a block that never runs:
//!
//! ```ignore
//! let expr = dupe_value(arg0);                                  // the argument's type U
//! let ty_check = WrapSame::<T, _>::new(&expr).wrap_same();      // T, or Option<T> when U is an Option
//! let (mut _ty_check, match_borrow) = MatchBorrow::new(ty_check, &expr);
//! _ty_check = match_borrow.match_borrow();                      // U, or T where U borrows a T
//! ```
//!
//! The last assignment compiles only when the argument's type is the
//! parameter's Rust type `T` (owned or borrowed, optional or not), so a
//! wrong argument type is reported at the argument. Method resolution picks
//! the by-value impls before the by-reference fallbacks.

use std::marker::PhantomData;

/// A value of the type behind the reference; only ever named, never run.
pub fn dupe_value<U>(_: &U) -> U {
    unreachable!()
}

pub struct WrapSame<T, U>(PhantomData<(T, U)>);

impl<T, U> WrapSame<T, U> {
    pub fn new(_: &U) -> Self {
        WrapSame(PhantomData)
    }
}

pub trait WrapSameExt: Sized {
    type Wrapped;
    fn wrap_same(self) -> Self::Wrapped {
        unreachable!()
    }
}

/// An optional argument: the parameter type, optional too.
impl<T, U> WrapSameExt for WrapSame<T, Option<U>> {
    type Wrapped = Option<T>;
}

/// Any other argument: the parameter type itself.
impl<T, U> WrapSameExt for &'_ WrapSame<T, U> {
    type Wrapped = T;
}

pub struct MatchBorrow<T, U>(PhantomData<(T, U)>);

impl<T, U> MatchBorrow<T, U> {
    pub fn new(t: T, _: &U) -> (T, Self) {
        (t, MatchBorrow(PhantomData))
    }
}

pub trait MatchBorrowExt: Sized {
    type Matched;
    fn match_borrow(self) -> Self::Matched {
        unreachable!()
    }
}

// Borrowed forms of a parameter's owned type are accepted as that type.
impl<'a> MatchBorrowExt for MatchBorrow<String, &'a str> {
    type Matched = String;
}
impl<'a> MatchBorrowExt for MatchBorrow<Option<String>, Option<&'a str>> {
    type Matched = Option<String>;
}
impl<'a> MatchBorrowExt for MatchBorrow<Vec<u8>, &'a [u8]> {
    type Matched = Vec<u8>;
}
impl<'a> MatchBorrowExt for MatchBorrow<Option<Vec<u8>>, Option<&'a [u8]>> {
    type Matched = Option<Vec<u8>>;
}
impl<'a, T> MatchBorrowExt for MatchBorrow<T, &'a T> {
    type Matched = T;
}
impl<'a, T> MatchBorrowExt for MatchBorrow<Option<T>, Option<&'a T>> {
    type Matched = Option<T>;
}

/// Anything else: the argument's own type, which must be the parameter's.
impl<T, U> MatchBorrowExt for &'_ MatchBorrow<T, U> {
    type Matched = U;
}
