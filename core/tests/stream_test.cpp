/*
 * Tests an asynchronous stream and the layers built on it without a real database. A routine hands
 * items to a Yielder, whose yield returns false once the consumer wants no more; for_each passes
 * them to a sink and try_collect gathers them. FakeConnection turns a script into such a stream
 * for execute, which sums the results, and for execute_many, which drops the rows. FakeOptions and
 * FakeConn stand in for a driver when connecting from a URL.
 */
#include "core/src/ext/async_stream.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/src/connection.hpp"
#include "core/src/executor.hpp"
#include "core/src/rt/mod.hpp"

using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::ext::async_stream::TryAsyncStream;
using vorn_core::ext::async_stream::Yielder;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
namespace executor = vorn_core::executor;

namespace {

// What a sink saw: items as text, errors as "E:" + display.
struct Seen {
  std::vector<std::string> items;
  int ran = 0;  // how far the routine got
};

// A routine that yields `items` in order (waiting on the runtime before each
// when `wait`), then fails with `error` if given.
TryAsyncStream<int> producer(std::vector<int> items, std::optional<std::string> error, bool wait,
                             std::shared_ptr<Seen> seen) {
  // Captures by value, because the routine runs only when the stream is consumed, after producer
  // has returned. The shared Seen lets the test watch its progress.
  return TryAsyncStream<int>([=](Yielder<int> y) -> Awaitable<Result<void>> {
    for (int item : items) {
      if (wait) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      // Being stopped is not a failure: the routine ends with success and skips its error. The
      // item just delivered is not counted, so a consumer that stops at the first item leaves ran
      // at 0.
      if (!y.yield(item)) co_return Result<void>{};
      ++seen->ran;
    }
    if (error) co_return std::unexpected(Error::protocol(*error));
    co_return Result<void>{};
  });
}

Awaitable<void> consume(TryAsyncStream<int> s, std::shared_ptr<Seen> seen, int stop_after) {
  int taken = 0;
  auto sink = [&](Result<int> item) {
    seen->items.push_back(item ? std::to_string(*item) : "E:" + item.error().display());
    // The count starts at 1 for the first item, so a stop_after of 0 never matches and the sink
    // takes everything.
    return ++taken != stop_after;
  };
  // Copied before the move below. Both copies must share one ended state; if the copy started the
  // routine afresh, the items would show up twice.
  auto copy = s;
  co_await std::move(s).for_each(sink);
  // Run again: the stream has ended and delivers nothing more.
  co_await std::move(copy).for_each(sink);
}

TEST(TryAsyncStream, ItemsInOrderAndAnErrorAlwaysLast) {
  struct Case {
    const char* name;
    std::vector<int> items;
    std::optional<std::string> error;
    bool wait;
    int stop_after;  // 0: never
    std::vector<std::string> expected;
    int ran;
  };
  const std::string e = "E:encountered unexpected or invalid data: boom";
  // In the last case the sink accepts item 1, so ran becomes 1, and refuses at the error, when
  // taken reaches 2. The error is delivered all the same, being what the sink was given at that
  // moment.
  const std::vector<Case> cases = {
      {"two items then success", {1, 2}, std::nullopt, false, 0, {"1", "2"}, 2},
      {"one item then an error", {1}, "boom", false, 0, {"1", e}, 1},
      {"waits on the runtime before each item", {1, 2, 3}, std::nullopt, true, 0, {"1", "2", "3"}, 3},
      {"success without items", {}, std::nullopt, false, 0, {}, 0},
      {"only an error", {}, "boom", true, 0, {e}, 0},
      {"stopped after the first item", {1, 2, 3}, "boom", false, 1, {"1"}, 0},
      {"stopped at the error", {1}, "boom", false, 2, {"1", e}, 1},
  };
  for (const Case& c : cases) {
    Runtime rt;
    auto seen = std::make_shared<Seen>();
    auto stream = producer(c.items, c.error, c.wait, seen);
    EXPECT_EQ(seen->ran, 0) << c.name << ": nothing runs before the stream is consumed";
    rt.block_on(consume(std::move(stream), seen, c.stop_after));
    EXPECT_EQ(seen->items, c.expected) << c.name;
    EXPECT_EQ(seen->ran, c.ran) << c.name;
  }
}

TEST(TryAsyncStream, TryCollectStopsAtTheFirstError) {
  Runtime rt;
  auto seen = std::make_shared<Seen>();
  auto ok = rt.block_on(producer({4, 5}, std::nullopt, false, seen).try_collect());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<int>{4, 5}));
  // Items 4 and 5 arrive before the error but are not returned with it.
  auto failed = rt.block_on(producer({4, 5}, "boom", false, seen).try_collect());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "encountered unexpected or invalid data: boom");
}

// A move-only capture lives as long as the routine runs.
TEST(TryAsyncStream, RoutineKeepsItsCaptures) {
  Runtime rt;
  auto owned = std::make_unique<std::string>("kept");
  // The captured unique_ptr makes this closure move-only, so the stream must store it without
  // asking for a copy.
  TryAsyncStream<std::string> s([p = std::move(owned)](Yielder<std::string> y) -> Awaitable<Result<void>> {
    // Suspending first means *p is read after the initial call has returned, when a closure that
    // was not kept would be gone.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    (void)y.yield(*p);
    co_return Result<void>{};
  });
  auto all = rt.block_on(std::move(s).try_collect());
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, std::vector<std::string>{"kept"});
}

// --- executor fold over a fake driver

struct FakeResult {
  std::uint64_t rows_affected = 0;
  std::uint64_t last_insert_id = 0;
  // Row counts add up, but the insert id is that of the later result, even when that is 0.
  void extend(FakeResult other) {
    rows_affected += other.rows_affected;
    last_insert_id = other.last_insert_id;
  }
};
struct FakeRow {
  std::string value;
};
using Item = executor::Either<FakeResult, FakeRow>;

// Plays a script of items; a null optional is an error at that point.
struct FakeConnection {
  using QueryResult = FakeResult;
  using Row = FakeRow;
  std::vector<std::optional<Item>> script;
  // Shared with the routine in the stream, so the count can be read here after the routine has
  // run.
  std::shared_ptr<int> produced = std::make_shared<int>(0);
  std::string last_sql;

  TryAsyncStream<Item> fetch_many(executor::Sql sql) {
    // Recorded when fetch_many is called, not when the stream runs.
    last_sql = std::string(sql.sql());
    // Takes a copy of the script, so the stream holds nothing that points back into the
    // connection.
    return TryAsyncStream<Item>([script = script, produced = produced](Yielder<Item> y) -> Awaitable<Result<void>> {
      for (const auto& step : script) {
        if (!step) co_return std::unexpected(Error::protocol("server went away"));
        // Counted before the yield, so an item at which the consumer stops is included; an error
        // step is not.
        ++*produced;
        if (!y.yield(*step)) co_return Result<void>{};
      }
      co_return Result<void>{};
    });
  }
  Awaitable<Result<int>> describe(std::string_view) { co_return 0; }
};
// Makes a mismatch between the fake and the concept fail to compile here, not deep inside a
// template.
static_assert(executor::Executor<FakeConnection>);

TEST(Executor, ExecuteCombinesResultsAndSkipsRows) {
  Runtime rt;
  FakeConnection c;
  // Gives 2 + 3 = 5 affected rows and the later insert id, 7; the row in between adds nothing.
  c.script = {Item(FakeResult{2, 5}), Item(FakeRow{"r"}), Item(FakeResult{3, 7})};
  auto r = rt.block_on(executor::execute(c, executor::Sql("UPDATE t SET a = 1")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rows_affected, 5u);
  EXPECT_EQ(r->last_insert_id, 7u);
  EXPECT_EQ(c.last_sql, "UPDATE t SET a = 1");

  // An empty script is still a success, with a result of zeros.
  FakeConnection empty;
  auto d = rt.block_on(executor::execute(empty, executor::Sql("DO 1")));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->rows_affected, 0u);
  EXPECT_EQ(d->last_insert_id, 0u);
}

TEST(Executor, TheFirstErrorEndsExecute) {
  Runtime rt;
  FakeConnection c;
  c.script = {Item(FakeResult{1, 1}), std::nullopt, Item(FakeResult{9, 9})};
  auto r = rt.block_on(executor::execute(c, executor::Sql("x")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "encountered unexpected or invalid data: server went away");
  // Only the first step was counted: the error ended the routine before it reached the third.
  EXPECT_EQ(*c.produced, 1);
}

TEST(Executor, ExecuteManyDropsRowsAndPassesErrorsOn) {
  Runtime rt;
  FakeConnection c;
  c.script = {Item(FakeRow{"a"}), Item(FakeResult{1, 0}), Item(FakeRow{"b"}), Item(FakeResult{2, 0}), std::nullopt};
  auto stream = executor::execute_many(c, executor::Sql("x"));
  std::vector<std::string> seen;
  // Stream and output are passed as parameters, so the stream is moved into the coroutine's own
  // frame; `out` refers to `seen`, which outlives the blocking call.
  rt.block_on([](auto s, std::vector<std::string>& out) -> Awaitable<void> {
    auto sink = [&out](Result<FakeResult> item) {
      out.push_back(item ? std::to_string(item->rows_affected) : "error");
      return true;
    };
    co_await std::move(s).for_each(sink);
  }(std::move(stream), seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "error"}));
}

TEST(Executor, PlainSqlHasNoArgumentsAndIsPersistent) {
  executor::Sql sql("SELECT 1");
  static_assert(executor::Execute<executor::Sql, std::vector<int>>);
  // Two layers: the outer tells whether taking the arguments worked, the inner whether there are
  // any. Plain text has none, which differs from an empty list.
  auto args = sql.take_arguments<std::vector<int>>();
  ASSERT_TRUE(args);
  EXPECT_FALSE(args->has_value());
  EXPECT_TRUE(sql.persistent());
  EXPECT_EQ(sql.sql(), "SELECT 1");
}

// --- connect from a URL

struct FakeConn;
struct FakeOptions {
  using Connection = FakeConn;
  std::string url;
  // Shared by all instances, so the test sets it to zero before it counts.
  static inline int connects = 0;
  static Result<FakeOptions> from_str(std::string_view text) {
    if (!text.starts_with("fake://")) return std::unexpected(Error::config("bad url"));
    return FakeOptions{std::string(text)};
  }
  // Defined further down, where FakeConn is a complete type.
  Awaitable<Result<FakeConn>> connect() const;
};
struct FakeConn {
  using Options = FakeOptions;
  std::string url;
};
Awaitable<Result<FakeConn>> FakeOptions::connect() const {
  ++connects;
  co_return FakeConn{url};
}
static_assert(vorn_core::connection::Connection<FakeConn>);

TEST(Connection, ConnectParsesAtOnceAndFailsWithoutConnecting) {
  Runtime rt;
  FakeOptions::connects = 0;
  std::string url = "nope://x";
  // The parse error does not surface here; it is kept in the task and comes out when the task
  // runs.
  auto task = vorn_core::connection::connect<FakeConn>(url);
  url = "garbage";  // the text was parsed when connect was called
  auto r = rt.block_on(std::move(task));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "error with configuration: bad url");
  EXPECT_EQ(FakeOptions::connects, 0);

  auto ok = rt.block_on(vorn_core::connection::connect<FakeConn>("fake://db"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->url, "fake://db");
  EXPECT_EQ(FakeOptions::connects, 1);
}

}  // namespace
