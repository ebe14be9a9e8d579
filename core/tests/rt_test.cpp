/*
 * Exercises the coroutine runtime from outside: early return of errors through the CO_TRY macros,
 * how block_on behaves when a task throws or is nested, where blocking work may be spawned, and
 * whole-file reads. Small coroutines play the tasks, and the tests drive them with block_on on
 * their own thread. Two kinds of failure are kept apart: expected errors come back as values,
 * while fatal ones are thrown as vorn_support::Fatal and compared by text.
 */
#include "core/src/rt/mod.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <string>

#include <asio/post.hpp>

#include "core/src/error.hpp"
#include "core/src/fs.hpp"
#include "support/co_try.hpp"
#include "support/fatal.hpp"
#include "support/testing/temp_dir.hpp"

using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
namespace rt_async = vorn_core::rt::rt_async;

namespace {

using R = std::expected<int, std::string>;

Awaitable<R> step(int x) {
  if (x < 0) co_return std::unexpected("negative " + std::to_string(x));
  co_return x * 2;
}

Awaitable<std::expected<void, std::string>> check(int x) {
  if (x == 0) co_return std::unexpected(std::string("zero"));
  co_return std::expected<void, std::string>{};
}

// Two steps and a check, each failure ending the coroutine at once.
Awaitable<R> chain(int x, int* reached) {
  // The step doubles its input: 7 gives a = 14, which passes the check, while 0 gives a = 0, which
  // the check turns into "zero" with reached still at 1.
  CO_TRY_LET(a, co_await step(x));
  *reached = 1;
  CO_TRY_VOID(co_await check(a));
  *reached = 2;
  int b = 0;
  // Assigns to an existing variable where CO_TRY_LET declares one. Input 7 runs step(4) and ends
  // with 14 + 8; input 2 runs step(-6) and fails with reached at 2.
  CO_TRY_ASSIGN(b, co_await step(a - 10));
  *reached = 3;
  co_return a + b;
}

TEST(CoTry, PropagatesTheFirstErrorAndStops) {
  Runtime rt;
  struct Case {
    int input;
    R expected;
    int reached;
  };
  for (const Case& c : {Case{7, R(14 + 8), 3}, Case{-1, std::unexpected("negative -1"), 0},
                        Case{0, std::unexpected("zero"), 1}, Case{2, std::unexpected("negative -6"), 2}}) {
    // Lives outside the coroutine, so the progress can still be read after an early return.
    int reached = 0;
    EXPECT_EQ(rt.block_on(chain(c.input, &reached)), c.expected) << c.input;
    EXPECT_EQ(reached, c.reached) << c.input;
  }
}

// The error converts to the coroutine's own error type, as with TRY.
Awaitable<vorn_core::error::Result<int>> io_step() {
  auto failing = []() -> Awaitable<std::expected<int, vorn_core::error::IoError>> {
    co_return std::unexpected(vorn_core::error::IoError(std::make_error_code(std::errc::connection_refused)));
  };
  CO_TRY_LET(v, co_await failing());
  co_return v;
}

TEST(CoTry, ConvertsTheError) {
  Runtime rt;
  auto r = rt.block_on(io_step());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<vorn_core::error::Error::Io>());
}

Awaitable<int> throws_fatal() {
  // Suspends once, so the fatal error is raised in a resumed coroutine and has to travel through
  // the event loop.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  vorn_support::fatal("boom inside");
  co_return 1;
}

TEST(Runtime, RethrowsAFatalOnTheCallingThreadAndStaysUsable) {
  Runtime rt;
  try {
    rt.block_on(throws_fatal());
    FAIL() << "no exception";
  } catch (const vorn_support::Fatal& e) {
    EXPECT_STREQ(e.what(), "boom inside");
  }
  // After the exception the thread must count as outside a task again, and the same runtime must
  // still run a new one.
  EXPECT_FALSE(rt_async::available());
  EXPECT_EQ(rt.block_on(step(4)), R(8));
}

Awaitable<bool> inside() { co_return rt_async::available(); }

TEST(Runtime, AvailableOnlyInsideATask) {
  Runtime rt;
  EXPECT_FALSE(rt_async::available());
  EXPECT_TRUE(rt.block_on(inside()));
  EXPECT_FALSE(rt_async::available());
}

Awaitable<void> nested(Runtime& rt) {
  rt.block_on(step(1));
  co_return;
}

TEST(Runtime, BlockOnInsideATaskIsFatal) {
  Runtime rt;
  EXPECT_THROW(
      {
        try {
          // The inner block_on throws inside the outer task. The handler checks the text, then
          // rethrows so that EXPECT_THROW still sees the type.
          rt.block_on(nested(rt));
        } catch (const vorn_support::Fatal& e) {
          EXPECT_STREQ(e.what(), vorn_core::rt::kNestedBlockOn);
          throw;
        }
      },
      vorn_support::Fatal);
}

TEST(Runtime, SpawnBlockingOutsideARuntimeIsFatal) {
  try {
    // The handle is not awaited, so the failure has to come from the call itself.
    auto handle = vorn_core::rt::spawn_blocking([] { return 1; });
    FAIL() << "no exception";
  } catch (const vorn_support::Fatal& e) {
    EXPECT_STREQ(e.what(), vorn_core::rt::kMissingRuntime);
  }
}

Awaitable<int> spawn_ok() { co_return co_await vorn_core::rt::spawn_blocking([] { return 41 + 1; }); }

Awaitable<int> spawn_panics() {
  // The explicit return type is needed: a body that only throws would deduce void.
  co_return co_await vorn_core::rt::spawn_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
}

TEST(Runtime, SpawnBlockingYieldsTheResultOrPanics) {
  Runtime rt;
  EXPECT_EQ(rt.block_on(spawn_ok()), 42);
  try {
    rt.block_on(spawn_panics());
    FAIL() << "no exception";
  } catch (const vorn_support::Fatal& e) {
    EXPECT_STREQ(e.what(), "spawned task panicked: disk on fire");
  }
}

TEST(Fs, ReadsAWholeFileOrYieldsTheOsError) {
  vorn_support::testing::TempDir dir;
  std::string big(100000, 'x');
  // A different last byte catches a buffer of the right length whose tail was not filled from the
  // file.
  big[99999] = 'y';
  auto path = dir.file("cert.pem", big);
  Runtime rt;
  auto bytes = rt.block_on(vorn_core::fs::read(path));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);

  auto missing = rt.block_on(vorn_core::fs::read(dir.path() / "missing.pem"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}

}  // namespace
