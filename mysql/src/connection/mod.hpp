#pragma once
// One open MySQL or MariaDB connection: a boxed inner state, so the
// connection itself is one pointer however much it holds.
//
//   MySqlConnection::establish(options)   opens it: the character set and
//       collation resolved, a TCP or Unix-domain socket opened, the
//       connection phase run on it (establish.hpp); on any error everything
//       opened so far is closed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/src/common/statement_cache.hpp"
#include "core/src/connection.hpp"
#include "core/src/error.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/asio.hpp"
#include "mysql/src/connection/stream.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/src/protocol/response/status.hpp"
#include "mysql/src/statement.hpp"

namespace vorn_mysql::connection {

using stream::MySqlStream;
using vorn_core::net::socket::BoxedSocket;

// A prepared statement kept by the cache: its id on the server and what
// preparing it told.
using CachedStatement = std::pair<std::uint32_t, statement::MySqlStatementMetadata>;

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

  explicit MySqlConnection(std::unique_ptr<MySqlConnectionInner> inner) : inner_(std::move(inner)) {}

  // The options are borrowed until the operation completes.
  [[nodiscard]] static vorn_core::rt::Awaitable<vorn_core::error::Result<MySqlConnection>> establish(
      const options::MySqlConnectOptions& options);

  MySqlConnectionInner& inner() { return *inner_; }
  const MySqlConnectionInner& inner() const { return *inner_; }
  MySqlStream<BoxedSocket>& stream() { return inner_->stream; }

 private:
  std::unique_ptr<MySqlConnectionInner> inner_;
};

}  // namespace vorn_mysql::connection
