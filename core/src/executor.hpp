#pragma once
// Running and describing statements, generic over the driver.
//
//   Execute<S, Args>   a statement: `sql()`, `take_arguments<Args>()` (the bound
//                      arguments, none, or a BoxDynError when one could not be
//                      encoded; the driver reports that as Error::Encode) and
//                      `persistent()` (may be prepared once and cached)
//   Sql                plain SQL text as a statement: no arguments, persistent
//   Either<L, R>       an item of fetch_many: index 0 a query result, 1 a row
//   Executor<E>        what a driver supplies on its connection: `typename
//                      E::QueryResult`, `typename E::Row`, `e.fetch_many(Sql)` (a
//                      TryAsyncStream<Either<QueryResult, Row>>) and `e.describe(sql)`
//   execute_many(e, s) the query results of fetch_many: rows dropped, errors passed on
//   execute(e, s)      one query result: the default one extended by every result in
//                      order (QueryResult::extend); the first error ends it and is its
//                      result, the rest of the stream is not run
#include <concepts>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "core/src/error.hpp"
#include "core/src/ext/async_stream.hpp"
#include "core/src/rt/awaitable.hpp"

namespace vorn_core::executor {

using error::BoxDynError;
using error::Error;
using error::Result;
using ext::async_stream::TryAsyncStream;
using ext::async_stream::Yielder;
using rt::Awaitable;

template <class L, class R>
using Either = std::variant<L, R>;

template <class S, class Args>
concept Execute = requires(S& s) {
  { s.sql() } -> std::convertible_to<std::string_view>;
  { s.template take_arguments<Args>() } -> std::same_as<std::expected<std::optional<Args>, BoxDynError>>;
  { s.persistent() } -> std::same_as<bool>;
};

class Sql {
 public:
  explicit Sql(std::string_view text) : text_(text) {}
  std::string_view sql() const { return text_; }
  template <class Args>
  std::expected<std::optional<Args>, BoxDynError> take_arguments() {
    return std::optional<Args>();
  }
  bool persistent() const { return true; }

 private:
  std::string_view text_;
};

template <class Q>
concept QueryResult = std::default_initializable<Q> && std::movable<Q> && requires(Q& q, Q other) {
  q.extend(std::move(other));
};

template <class E>
concept Executor = QueryResult<typename E::QueryResult> && requires(E& e, std::string_view sql) {
  typename E::Row;
  { e.fetch_many(Sql(sql)) } -> std::same_as<TryAsyncStream<Either<typename E::QueryResult, typename E::Row>>>;
  e.describe(sql);
};

template <class Q, class Row>
TryAsyncStream<Q> results_of(TryAsyncStream<Either<Q, Row>> stream) {
  return TryAsyncStream<Q>([inner = std::move(stream)](Yielder<Q> out) mutable -> Awaitable<Result<void>> {
    std::optional<Error> failed;
    auto sink = [&out, &failed](Result<Either<Q, Row>> item) {
      if (!item) {
        failed.emplace(std::move(item).error());
        return false;
      }
      if (auto* result = std::get_if<0>(&*item)) return out.yield(std::move(*result));
      return true;  // a row: dropped
    };
    auto run = std::move(inner).for_each(sink);
    co_await std::move(run);
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return Result<void>{};
  });
}

template <class Q, class Row>
Awaitable<Result<Q>> fold_results(TryAsyncStream<Either<Q, Row>> stream) {
  Q total{};
  std::optional<Error> failed;
  auto sink = [&total, &failed](Result<Either<Q, Row>> item) {
    if (!item) {
      failed.emplace(std::move(item).error());
      return false;
    }
    if (auto* result = std::get_if<0>(&*item)) total.extend(std::move(*result));
    return true;
  };
  auto run = std::move(stream).for_each(sink);
  co_await std::move(run);
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return total;
}

template <class E, class S>
  requires Executor<E>
TryAsyncStream<typename E::QueryResult> execute_many(E& e, S statement) {
  return results_of<typename E::QueryResult, typename E::Row>(e.fetch_many(std::move(statement)));
}

template <class E, class S>
  requires Executor<E>
Awaitable<Result<typename E::QueryResult>> execute(E& e, S statement) {
  return fold_results<typename E::QueryResult, typename E::Row>(e.fetch_many(std::move(statement)));
}

}  // namespace vorn_core::executor
