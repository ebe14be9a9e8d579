//! What `#[vorn::test]` expands to: [`crate::test_block_on`] runs a test without
//! parameters; a test with parameters is handed, through [`TestFn::run_test`], a
//! [`TestArgs`] naming the test, the migrator to install and the fixture
//! scripts to apply.
//!
//! This stand-in touches no database: each parameter of the test function gets
//! a copy of the [`TestArgs`] that `run_test` received (a real runtime hands a
//! pool or a connection here), so a test can assert what the attribute passed.

use std::future::Future;

use crate::migrate::Migrator;

/// One fixture script: its path as written in the expansion and its text.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct TestFixture {
    pub path: &'static str,
    pub contents: &'static str,
}

/// The arguments of one test run.
#[derive(Debug, Clone)]
pub struct TestArgs {
    /// `module::path::test_name`.
    pub test_path: &'static str,
    pub migrator: Option<&'static Migrator>,
    pub fixtures: &'static [TestFixture],
}

impl TestArgs {
    pub fn new(test_path: &'static str) -> Self {
        TestArgs { test_path, migrator: None, fixtures: &[] }
    }

    pub fn migrator(&mut self, migrator: &'static Migrator) {
        self.migrator = Some(migrator);
    }

    pub fn fixtures(&mut self, fixtures: &'static [TestFixture]) {
        self.fixtures = fixtures;
    }

    /// The paths of the fixtures, in order.
    pub fn fixture_paths(&self) -> Vec<&'static str> {
        self.fixtures.iter().map(|f| f.path).collect()
    }
}

/// A value `run_test` can give a test function's parameter.
pub trait TestValue {
    fn test_value(args: &TestArgs) -> Self;
}

impl TestValue for TestArgs {
    fn test_value(args: &TestArgs) -> Self {
        args.clone()
    }
}

/// A test function that takes test values: `fn(_) -> _`, `fn(_, _) -> _`, ...
pub trait TestFn {
    type Output;

    fn run_test(self, args: TestArgs) -> Self::Output;
}

impl<A: TestValue, Fut: Future> TestFn for fn(A) -> Fut {
    type Output = Fut::Output;

    fn run_test(self, args: TestArgs) -> Self::Output {
        crate::test_block_on(self(A::test_value(&args)))
    }
}

impl<A: TestValue, B: TestValue, Fut: Future> TestFn for fn(A, B) -> Fut {
    type Output = Fut::Output;

    fn run_test(self, args: TestArgs) -> Self::Output {
        crate::test_block_on(self(A::test_value(&args), B::test_value(&args)))
    }
}

impl<A: TestValue, B: TestValue, C: TestValue, Fut: Future> TestFn for fn(A, B, C) -> Fut {
    type Output = Fut::Output;

    fn run_test(self, args: TestArgs) -> Self::Output {
        crate::test_block_on(self(A::test_value(&args), B::test_value(&args), C::test_value(&args)))
    }
}

/// Runs a future to completion on the calling thread.
pub(crate) fn block_on<F: Future>(future: F) -> F::Output {
    use std::sync::Arc;
    use std::task::{Context, Poll, Wake, Waker};

    struct Unpark(std::thread::Thread);
    impl Wake for Unpark {
        fn wake(self: Arc<Self>) {
            self.0.unpark();
        }
    }

    let waker = Waker::from(Arc::new(Unpark(std::thread::current())));
    let mut cx = Context::from_waker(&waker);
    let mut future = std::pin::pin!(future);
    loop {
        match future.as_mut().poll(&mut cx) {
            Poll::Ready(value) => return value,
            Poll::Pending => std::thread::park(),
        }
    }
}
