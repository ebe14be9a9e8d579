#pragma once
// The command phase of a connection: describing statements and running them
// (the operations themselves are members of MySqlConnection, mod.hpp; their
// bodies are in executor.cpp).
//
//   describe(sql)            COM_STMT_PREPARE, its parameter and column
//                            definitions, COM_STMT_CLOSE; the statement cache
//                            is not used and nothing is logged
//   prepare_statement(sql)   the statement id and its metadata
//   get_or_prepare_statement(sql)   the same through the statement cache; a
//                            statement the cache displaces is closed
//   run(sql, args, persistent)      a stream of results and rows: COM_QUERY
//                            without arguments (text rows), COM_STMT_EXECUTE
//                            with them (binary rows)
//   fetch_many(statement)    run over an Execute statement (the core's
//                            execute and execute_many stand on it)
//
// Reading a reply section (the definitions a PrepareOk or a result-set
// header announced, and their EOF packet): every packet of it is read even
// after one fails to decode, and only then is the first failure returned. The
// connection is kept for later statements, and a packet left unread would be
// taken for the first packet of the next reply (another statement's columns).
// A failure to read (I/O, a server error) ends the section at once.
//
// The queue of owed replies (MySqlStream::waiting) is updated before an item
// is handed to the consumer, and the entry of a run is pushed only when its
// command is sent: whichever item the consumer stops at, and whatever failed
// before the command went out, the queue matches what the server still owes,
// so the next command's wait_until_ready neither skips a reply nor waits for
// one that never comes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/describe.hpp"
#include "core/src/error.hpp"
#include "core/src/executor.hpp"
#include "core/src/ext/async_stream.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/asio.hpp"
#include "mysql/src/arguments.hpp"
#include "mysql/src/column.hpp"
#include "mysql/src/connection/stream.hpp"
#include "mysql/src/protocol/text/column.hpp"
#include "mysql/src/query_result.hpp"
#include "mysql/src/row.hpp"
#include "mysql/src/statement.hpp"
#include "mysql/src/type_info.hpp"

namespace vorn_mysql::connection {

struct MySqlConnectionInner;

// A prepared statement kept by the cache: its id on the server and what
// preparing it told.
using CachedStatement = std::pair<std::uint32_t, statement::MySqlStatementMetadata>;

}  // namespace vorn_mysql::connection

namespace vorn_mysql::connection::executor {

using vorn_core::error::BoxDynError;
using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::rt::Awaitable;
using BoxedStream = stream::MySqlStream<vorn_core::net::socket::BoxedSocket>;
using Columns = std::vector<column::MySqlColumn>;
using statement::ColumnNames;

inline constexpr std::string_view EXECUTOR_MODULE = "vorn_mysql::connection::executor";

// An item of a statement's result stream: a query result or a row.
using Item = vorn_core::executor::Either<query_result::MySqlQueryResult, row::MySqlRow>;
using ResultStream = vorn_core::ext::async_stream::TryAsyncStream<Item>;

// Room reserved ahead for a result's columns: a count the server sent is not
// trusted with an allocation before its definitions arrive (MySQL allows
// 4096 columns per table).
inline constexpr std::size_t RESERVED_COLUMNS = 4096;

// Reads `count` column definitions into `columns` (cleared first), then the
// EOF packet (always, also for 0 definitions); returns the name map, a
// repeated name mapped to its later ordinal. On error `columns` keeps what
// was built before the first failure.
[[nodiscard]] Awaitable<Result<ColumnNames>> recv_result_metadata(BoxedStream& stream, std::size_t count,
                                                                  Columns& columns);
// The same without the name map; the EOF packet only after at least one definition.
[[nodiscard]] Awaitable<Result<void>> recv_result_columns(BoxedStream& stream, std::size_t count, Columns& columns);
// The column of a decoded definition: named by its client-side name, or by
// its underlying name when that is empty (both must be UTF-8, the underlying
// name checked first); the definition's type information and flags.
[[nodiscard]] Result<column::MySqlColumn> recv_next_result_column(
    const protocol::text::column::ColumnDefinition& definition, std::size_t ordinal);

using Describe = vorn_core::describe::Describe<column::MySqlColumn, type_info::MySqlTypeInfo>;

// The operations of MySqlConnection (mod.hpp), over its inner state, which
// stays where it is when the connection object itself is moved.
[[nodiscard]] Awaitable<Result<Describe>> describe(MySqlConnectionInner& connection, std::string_view sql);
[[nodiscard]] Awaitable<Result<CachedStatement>> prepare_statement(MySqlConnectionInner& connection,
                                                                   std::string_view sql);
[[nodiscard]] Awaitable<Result<CachedStatement>> get_or_prepare_statement(MySqlConnectionInner& connection,
                                                                          std::string_view sql);
[[nodiscard]] Awaitable<Result<ResultStream>> run(MySqlConnectionInner& connection, std::string_view sql,
                                                  std::optional<arguments::MySqlArguments> arguments,
                                                  bool persistent);
// The routine of fetch_many's stream: takes the arguments' failure as
// Error::Encode, runs the statement and hands its items on.
Awaitable<Result<void>> fetch_routine(MySqlConnectionInner& connection, std::string_view sql,
                                      std::expected<std::optional<arguments::MySqlArguments>, BoxDynError> arguments,
                                      bool persistent, vorn_core::ext::async_stream::Yielder<Item> out);

}  // namespace vorn_mysql::connection::executor
