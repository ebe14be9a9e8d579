#pragma once
// One open MySQL or MariaDB connection: a boxed inner state, so the
// connection itself is one pointer however much it holds.
//
//   MySqlConnection::establish(options)   opens it: the character set and
//       collation resolved, a TCP or Unix-domain socket opened, the
//       connection phase run on it (establish.hpp); on any error everything
//       opened so far is closed.
//   describe, prepare_statement, get_or_prepare_statement, run, fetch_many
//       the command phase (executor.hpp); a mutable connection is the core's
//       Executor, so the core's execute runs plain SQL on it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/src/common/statement_cache.hpp"
#include "core/src/connection.hpp"
#include "core/src/describe.hpp"
#include "core/src/error.hpp"
#include "core/src/executor.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/asio.hpp"
#include "mysql/src/arguments.hpp"
#include "mysql/src/column.hpp"
#include "mysql/src/connection/executor.hpp"
#include "mysql/src/connection/stream.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/src/protocol/response/status.hpp"
#include "mysql/src/query_result.hpp"
#include "mysql/src/row.hpp"
#include "mysql/src/statement.hpp"
#include "mysql/src/type_info.hpp"

namespace vorn_mysql::connection {

using stream::MySqlStream;
using vorn_core::net::socket::BoxedSocket;

struct MySqlConnectionInner {
  MySqlStream<BoxedSocket> stream;
  std::size_t transaction_depth = 0;
  protocol::response::status::Status server_status;
  vorn_core::common::statement_cache::StatementCache<CachedStatement> statement_cache;
  vorn_core::connection::LogSettings log_settings;
};

class MySqlConnection {
 public:
  using Options = options::MySqlConnectOptions;
  using QueryResult = query_result::MySqlQueryResult;
  using Row = row::MySqlRow;
  using Describe = executor::Describe;

  explicit MySqlConnection(std::unique_ptr<MySqlConnectionInner> inner) : inner_(std::move(inner)) {}

  // The options are borrowed until the operation completes.
  [[nodiscard]] static vorn_core::rt::Awaitable<vorn_core::error::Result<MySqlConnection>> establish(
      const options::MySqlConnectOptions& options);

  MySqlConnectionInner& inner() { return *inner_; }
  const MySqlConnectionInner& inner() const { return *inner_; }
  MySqlStream<BoxedSocket>& stream() { return inner_->stream; }
  // The stream failed at the I/O level (its peer is gone): every later
  // operation fails at once, so a holder that keeps connections drops it.
  bool is_broken() const { return inner_->stream.broken().has_value(); }

  // Every operation below keeps the connection's inner state (and the SQL
  // text) borrowed until its task completes or its stream has run; the
  // connection object may move meanwhile, it must not be dropped.

  // The statement's columns, its parameter count (no parameter types) and
  // each column's nullability (not NOT_NULL).
  [[nodiscard]] vorn_core::rt::Awaitable<vorn_core::error::Result<Describe>> describe(std::string_view sql) {
    return executor::describe(*inner_, sql);
  }
  [[nodiscard]] vorn_core::rt::Awaitable<vorn_core::error::Result<CachedStatement>> prepare_statement(
      std::string_view sql) {
    return executor::prepare_statement(*inner_, sql);
  }
  [[nodiscard]] vorn_core::rt::Awaitable<vorn_core::error::Result<CachedStatement>> get_or_prepare_statement(
      std::string_view sql) {
    return executor::get_or_prepare_statement(*inner_, sql);
  }
  // Waits until earlier replies are read, then returns the statement's
  // stream, which sends the command when it runs.
  [[nodiscard]] vorn_core::rt::Awaitable<vorn_core::error::Result<executor::ResultStream>> run(
      std::string_view sql, std::optional<arguments::MySqlArguments> arguments, bool persistent) {
    return executor::run(*inner_, sql, std::move(arguments), persistent);
  }

  // The stream keeps the statement, so its text lives as long as the stream.
  template <class S>
    requires vorn_core::executor::Execute<S, arguments::MySqlArguments>
  executor::ResultStream fetch_many(S statement) {
    return executor::ResultStream(
        [inner = inner_.get(), statement = std::move(statement)](
            vorn_core::ext::async_stream::Yielder<executor::Item> out) mutable {
          auto taken = statement.template take_arguments<arguments::MySqlArguments>();
          return executor::fetch_routine(*inner, statement.sql(), std::move(taken), statement.persistent(),
                                         std::move(out));
        });
  }

 private:
  std::unique_ptr<MySqlConnectionInner> inner_;
};

static_assert(vorn_core::executor::Executor<MySqlConnection>);
static_assert(vorn_core::connection::Connection<MySqlConnection>);

}  // namespace vorn_mysql::connection
