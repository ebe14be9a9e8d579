/*
 * Turns SQL text into MySQL command packets and the server's replies into prepared metadata,
 * descriptions or a stream of results and rows. `run` first drains what earlier commands left
 * unread, then hands a `RunState` to `run_routine`, which sends the command through `send_command`
 * and yields one item per row and one per finished result. Preparing, describing and result
 * headers all read their column definitions through `read_section`, so the rule of reading a
 * section to its end is kept in one place. The shared state is the connection's stream with its
 * `waiting` queue, the statement cache and `server_status`. Since replies carry no mark of the
 * command they belong to, commands on one connection must run strictly one after another.
 */
#include "mysql/src/connection/executor.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "core/src/logger.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/src/io/buf.hpp"
#include "mysql/src/protocol/response/status.hpp"
#include "mysql/src/protocol/statement/execute.hpp"
#include "mysql/src/protocol/statement/prepare.hpp"
#include "mysql/src/protocol/statement/prepare_ok.hpp"
#include "mysql/src/protocol/statement/row.hpp"
#include "mysql/src/protocol/statement/stmt_close.hpp"
#include "mysql/src/protocol/text/query.hpp"
#include "mysql/src/protocol/text/row.hpp"
#include "support/co_try.hpp"

// g++ 12 takes the release of an Asio coroutine frame (aligned allocation,
// sized delete) for a mismatched pair when it inlines a coroutine.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn_mysql::connection::executor {

using column::MySqlColumn;
using protocol::capabilities::Capabilities;
using protocol::response::status::Status;
using protocol::text::column::ColumnDefinition;
using query_result::MySqlQueryResult;
using row::MySqlRow;
using row::RowFormat;
using stream::Packet;
using stream::Waiting;
using vorn_core::ext::async_stream::Yielder;

namespace {

// Where the definitions of a reply section go: nowhere (parameters, decoded
// and dropped), into a column list, and into a name map as well.
struct SectionSink {
  Columns* columns = nullptr;
  // Has an effect only together with `columns`: without a list, a definition is dropped before a
  // column is built from it.
  ColumnNames* names = nullptr;
};

// One reply section: `count` definitions, then the EOF packet when
// `with_eof` and the connection still has EOF packets. The outer error is a
// failure to read, which ends the section at once; the inner one is the first
// packet that did not decode, returned only once the whole section is read.
Awaitable<Result<std::optional<Error>>> read_section(BoxedStream& stream, std::uint64_t count, bool with_eof,
                                                     SectionSink sink) {
  std::optional<Error> failed;
  for (std::uint64_t ordinal = 0; ordinal < count; ++ordinal) {
    // A packet that `poll_packet` already yields is used without suspending; the coroutine awaits
    // `recv_packet` only when there is none. The other read loops below follow the same pattern.
    auto next = stream.poll_packet();
    if (!next) {
      auto read = stream.recv_packet();
      next.emplace(co_await std::move(read));
    }
    CO_TRY_LET(packet, std::move(*next));
    // After a failure the remaining packets are still taken off the stream, but no longer decoded.
    // With count 3 and a fault in the second definition, the third is read and dropped, and the
    // list keeps one column.
    if (failed) continue;
    auto definition = std::move(packet).decode_with<ColumnDefinition>(stream.capabilities);
    if (!definition) {
      failed.emplace(std::move(definition).error());
      continue;
    }
    if (!sink.columns) continue;
    auto column = recv_next_result_column(*definition, static_cast<std::size_t>(ordinal));
    if (!column) {
      failed.emplace(std::move(column).error());
      continue;
    }
    // Has to come before the push, which moves the column away. For `SELECT 1 AS a, 2 AS a` the
    // map ends with a -> 1, while the list still holds both columns.
    if (sink.names) sink.names->insert_or_assign(column->name_ustr(), column->ordinal());
    sink.columns->push_back(std::move(*column));
  }
  if (with_eof && !stream.capabilities.contains(Capabilities::DEPRECATE_EOF)) {
    auto next = stream.poll_packet();
    if (!next) {
      auto read = stream.recv_packet();
      next.emplace(co_await std::move(read));
    }
    CO_TRY_LET(packet, std::move(*next));
    auto eof = std::move(packet).decode_with<protocol::response::eof::EofPacket>(stream.capabilities);
    // An earlier definition's failure wins over that of the EOF packet, so the caller sees the
    // first cause.
    if (!eof && !failed) failed.emplace(std::move(eof).error());
  }
  co_return failed;
}

// A result-set section into a cleared list (and map).
Awaitable<Result<void>> read_result_section(BoxedStream& stream, std::size_t count, bool with_eof, Columns& columns,
                                            ColumnNames* names) {
  columns.clear();
  // The cap limits only the reservation, not the result: a count of 10 reserves 10, a count of
  // 100000 reserves 4096 and the list grows from there as definitions arrive.
  columns.reserve(std::min(count, RESERVED_COLUMNS));
  if (names) names->reserve(std::min(count, RESERVED_COLUMNS));
  auto read = read_section(stream, count, with_eof, SectionSink{&columns, names});
  // The two error levels merge here: a failed read returns from this line, a decoding fault from
  // the next one. After the latter the stream stands just behind the section, so it can still be
  // drained.
  CO_TRY_LET(failed, co_await std::move(read));
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return Result<void>{};
}

// Sets the front of the queue (which holds the running statement's entry).
void set_front(BoxedStream& stream, Waiting state) {
  // The check matters because `recv_packet` removes the front entry itself on an ERR packet, and
  // `front()` on an empty deque is undefined behaviour.
  if (!stream.waiting.empty()) stream.waiting.front() = state;
}

void pop_front(BoxedStream& stream) {
  if (!stream.waiting.empty()) stream.waiting.pop_front();
}

// What a prepare reply told.
struct PreparedReply {
  std::uint32_t id = 0;
  Columns columns;
  ColumnNames names;  // filled only when asked for
  std::size_t params = 0;
};

// COM_STMT_PREPARE and its whole reply. Both sections are read to their end
// before a decoding fault is reported (see executor.hpp), and the statement
// the server then holds is closed.
Awaitable<Result<PreparedReply>> prepare(BoxedStream& s, std::string_view sql, bool with_names) {
  // Nothing is pushed to `waiting` for a prepare, as its reply is read right here. The caller must
  // have drained older replies first, or one of their packets would be decoded as the `PrepareOk`.
  auto send = s.send_packet(protocol::statement::prepare::Prepare{sql});
  CO_TRY_VOID(co_await std::move(send));
  auto reply = s.recv<protocol::statement::prepare_ok::PrepareOk>();
  CO_TRY_LET(ok, co_await std::move(reply));

  // The empty sink means that parameter definitions are decoded only to notice faults; just their
  // number is kept. A statement without parameters has no such section, hence no EOF packet to
  // wait for either.
  auto params = read_section(s, ok.params, ok.params != 0, {});
  CO_TRY_LET(failed, co_await std::move(params));
  PreparedReply prepared{ok.statement_id, {}, {}, ok.params};
  if (ok.columns != 0) {
    prepared.columns.reserve(std::min<std::size_t>(ok.columns, RESERVED_COLUMNS));
    if (with_names) prepared.names.reserve(std::min<std::size_t>(ok.columns, RESERVED_COLUMNS));
    auto definitions =
        read_section(s, ok.columns, true, {&prepared.columns, with_names ? &prepared.names : nullptr});
    CO_TRY_LET(columns_failed, co_await std::move(definitions));
    // Both sections have been read by now; a fault among the parameters takes precedence over one
    // among the columns.
    if (!failed) failed = std::move(columns_failed);
  }
  if (failed) {
    auto close = s.send_packet(protocol::statement::stmt_close::StmtClose{ok.statement_id});
    (void)co_await std::move(close);  // the decoding fault is what the caller needs to see
    co_return std::unexpected(std::move(*failed));
  }
  co_return prepared;
}

}  // namespace

Result<MySqlColumn> recv_next_result_column(const ColumnDefinition& definition, std::size_t ordinal) {
  const auto name = TRY(definition.name());
  const auto alias = TRY(definition.alias());
  // For `SELECT id AS user_id` the name is "id" and the alias "user_id", so the column is called
  // "user_id".
  const std::string_view chosen = alias.empty() ? name : alias;
  return MySqlColumn(ordinal, vorn_core::ext::ustr::UStr::make(chosen),
                     type_info::MySqlTypeInfo::from_column(definition), definition.flags);
}

Awaitable<Result<ColumnNames>> recv_result_metadata(BoxedStream& stream, std::size_t count, Columns& columns) {
  ColumnNames names;
  auto read = read_result_section(stream, count, true, columns, &names);
  CO_TRY_VOID(co_await std::move(read));
  co_return names;
}

Awaitable<Result<void>> recv_result_columns(BoxedStream& stream, std::size_t count, Columns& columns) {
  auto read = read_result_section(stream, count, count != 0, columns, nullptr);
  co_return co_await std::move(read);
}

namespace {

// What one run holds while its stream is read: the logger reports the
// statement when this goes away (the routine ended or the stream was dropped).
struct RunState {
  // The connection and the SQL text are only borrowed, so both must outlive the stream that `run`
  // returns.
  MySqlConnectionInner* connection;
  std::string_view sql;
  std::optional<arguments::MySqlArguments> arguments;
  bool persistent;
  vorn_core::logger::QueryLogger logger;
};

// Sends the command of a run. Returns the name map for binary rows (the
// prepared statement's), or none for a text query.
Awaitable<Result<std::optional<std::shared_ptr<const ColumnNames>>>> send_command(RunState& state) {
  MySqlConnectionInner& connection = *state.connection;
  BoxedStream& stream = connection.stream;
  // The mere presence of an argument list selects the protocol: an engaged but empty one still
  // goes through prepare and execute and gives binary rows.
  if (!state.arguments) {
    stream.waiting.push_back(Waiting::Result);
    auto send = stream.send_packet(protocol::text::query::Query{state.sql});
    CO_TRY_VOID(co_await std::move(send));
    co_return std::optional<std::shared_ptr<const ColumnNames>>();
  }
  // A statement that is not persistent bypasses the cache even when the cache is enabled, so it
  // neither displaces an entry nor stays open on the server.
  const bool cached = state.persistent && connection.statement_cache.is_enabled();
  CachedStatement prepared;
  if (cached) {
    auto get = get_or_prepare_statement(connection, state.sql);
    CO_TRY_ASSIGN(prepared, co_await std::move(get));
  } else {
    auto prepare = prepare_statement(connection, state.sql);
    CO_TRY_ASSIGN(prepared, co_await std::move(prepare));
  }
  // Comes after preparing, whose reply is not tracked in the queue. An entry pushed earlier would
  // survive a decoding fault in that reply, and the next `wait_until_ready` would wait for an
  // execution that was never sent.
  stream.waiting.push_back(Waiting::Result);
  auto execute = stream.send_packet(protocol::statement::execute::Execute{prepared.first, *state.arguments});
  CO_TRY_VOID(co_await std::move(execute));
  // The values are already encoded and flushed, so they need not stay in memory while a long
  // result is read. The choice between text and binary was made above and must not be derived from
  // this field again.
  state.arguments.reset();
  if (!cached) {
    // Closed at once: the server keeps it until the execution is done.
    auto close = stream.send_packet(protocol::statement::stmt_close::StmtClose{prepared.first});
    CO_TRY_VOID(co_await std::move(close));
  }
  // The map is held by a shared pointer, so it outlives the local `prepared` and a cached
  // statement that is displaced later.
  co_return std::optional<std::shared_ptr<const ColumnNames>>(prepared.second.column_names);
}

Awaitable<Result<void>> run_routine(RunState state, Yielder<Item> out) {
  MySqlConnectionInner& connection = *state.connection;
  BoxedStream& stream = connection.stream;
  // `send_command` takes the state by reference, which holds across suspensions because `state` is
  // a parameter and so lives in this coroutine's frame.
  auto sent = send_command(state);
  CO_TRY_LET(prepared_names, co_await std::move(sent));

  const RowFormat format = prepared_names ? RowFormat::Binary : RowFormat::Text;
  std::shared_ptr<const ColumnNames> names =
      prepared_names ? std::move(*prepared_names) : std::make_shared<const ColumnNames>();
  // A prepared statement's first result set has the names already.
  bool read_names = !prepared_names;
  // The current result set's columns; rows share them, and a later result
  // set gets a new list while rows of this one are still alive.
  auto columns = std::make_shared<Columns>();

  // Each pass handles one response of the command. For `UPDATE ...; SELECT ...` the first pass
  // reads an OK packet with MORE_RESULTS_EXISTS and yields its counts; the second reads a column
  // count, the definitions and the rows, and ends at the closing packet without that flag.
  for (;;) {
    auto next = stream.poll_packet();
    if (!next) {
      auto read = stream.recv_packet();
      next.emplace(co_await std::move(read));
    }
    CO_TRY_LET(packet, std::move(*next));
    // A leading 0x00 is an OK packet, since a result set has at least one column and its count
    // can't be zero. ERR packets don't get this far: `recv_packet` turns them into errors.
    if (packet.byte_at(0) == 0x00) {
      CO_TRY_LET(ok, std::move(packet).ok());
      connection.server_status = ok.status;
      state.logger.increase_rows_affected(ok.affected_rows);
      const bool more = ok.status.contains(Status::MORE_RESULTS_EXISTS);
      // When more results follow, the entry stays at the front as `Waiting::Result`, which is just
      // what the server sends next. The queue must be settled before the yield, as the consumer
      // may stop there.
      if (!more) pop_front(stream);
      if (!out.yield(Item(std::in_place_index<0>, MySqlQueryResult{ok.affected_rows, ok.last_insert_id}))) {
        co_return Result<void>{};
      }
      if (more) continue;
      co_return Result<void>{};
    }

    // From here on the server owes definitions and rows. If a definition then fails to decode, its
    // section has still been read whole, so `wait_until_ready` continues with the rows and finds
    // their end.
    set_front(stream, Waiting::Row);
    CO_TRY_LET(count, io::buf::get_uint_lenenc(packet.buf()));
    // Compiled in only where `size_t` is narrower than 64 bits; there the casts below would
    // otherwise cut the count down silently.
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
      if (count > std::numeric_limits<std::size_t>::max()) {
        co_return std::unexpected(VORN_PROTOCOL_ERROR(EXECUTOR_MODULE, "column count overflows usize: {}", count));
      }
    }
    // A use count of 1 means that no row refers to the list any more, so it is reused; reading the
    // section clears it.
    if (columns.use_count() > 1) columns = std::make_shared<Columns>();
    if (read_names) {
      auto metadata = recv_result_metadata(stream, static_cast<std::size_t>(count), *columns);
      CO_TRY_LET(map, co_await std::move(metadata));
      names = std::make_shared<const ColumnNames>(std::move(map));
    } else {
      read_names = true;  // every later result set reads its own
      auto definitions = recv_result_columns(stream, static_cast<std::size_t>(count), *columns);
      CO_TRY_VOID(co_await std::move(definitions));
    }

    for (;;) {
      auto next_row = stream.poll_packet();
      if (!next_row) {
        auto read_row = stream.recv_packet();
        next_row.emplace(co_await std::move(read_row));
      }
      CO_TRY_LET(row_packet, std::move(*next_row));
      // The size test is needed because 0xFE also introduces an 8-byte length. A text row whose
      // first value is 16 MiB or longer starts with that byte too, but its packet is far longer
      // than 9 bytes.
      if (row_packet.byte_at(0) == 0xFE && row_packet.size() < 9) {
        CO_TRY_LET(eof, std::move(row_packet).eof(stream.capabilities));
        connection.server_status = eof.status;
        const bool more = eof.status.contains(Status::MORE_RESULTS_EXISTS);
        if (more) {
          // Another response follows, so the next packet due is an OK or a column count rather
          // than a row.
          set_front(stream, Waiting::Result);
        } else {
          pop_front(stream);
        }
        // Each result set ends with an empty query result, which lets the consumer tell where one
        // set stops and the next begins.
        if (!out.yield(Item(std::in_place_index<0>, MySqlQueryResult{}))) co_return Result<void>{};
        // Leaves only the row loop; the outer loop then reads the next response.
        if (more) break;
        co_return Result<void>{};
      }
      const std::span<const MySqlColumn> definitions(*columns);
      protocol::row::Row decoded;
      if (format == RowFormat::Binary) {
        CO_TRY_LET(binary, std::move(row_packet).decode_with<protocol::statement::row::BinaryRow>(definitions));
        decoded = std::move(binary.row);
      } else {
        CO_TRY_LET(text, std::move(row_packet).decode_with<protocol::text::row::TextRow>(definitions));
        decoded = std::move(text.row);
      }
      state.logger.increment_rows_returned();
      // `columns` and `names` are passed on without a move, because the following rows of this set
      // need them as well.
      MySqlRow row{std::move(decoded), format, columns, names};
      if (!out.yield(Item(std::in_place_index<1>, std::move(row)))) co_return Result<void>{};
    }
  }
}

}  // namespace

Awaitable<Result<void>> fetch_routine(MySqlConnectionInner& connection, std::string_view sql,
                                      std::expected<std::optional<arguments::MySqlArguments>, BoxDynError> arguments,
                                      bool persistent, Yielder<Item> out) {
  // A failure to encode the arguments is reported before anything is sent, so the connection is
  // left untouched.
  if (!arguments) co_return std::unexpected(Error(Error::Encode{std::move(arguments).error()}));
  auto started = run(connection, sql, std::move(*arguments), persistent);
  CO_TRY_LET(results, co_await std::move(started));
  std::optional<Error> failed;
  // Returning false ends the forwarding, either after an error or when the consumer of `out` wants
  // no more. Only the first case sets `failed`, so an early stop counts as success.
  auto sink = [&out, &failed](Result<Item> item) {
    if (!item) {
      failed.emplace(std::move(item).error());
      return false;
    }
    return out.yield(std::move(*item));
  };
  auto forward = std::move(results).for_each(sink);
  co_await std::move(forward);
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return Result<void>{};
}

Awaitable<Result<CachedStatement>> prepare_statement(MySqlConnectionInner& connection, std::string_view sql) {
  // Does not wait for older replies itself: `run` does that before `send_command` gets here, and
  // any other caller has to do the same.
  auto reading = prepare(connection.stream, sql, true);
  CO_TRY_LET(prepared, co_await std::move(reading));
  co_return CachedStatement{
      prepared.id, statement::MySqlStatementMetadata{std::make_shared<const Columns>(std::move(prepared.columns)),
                                                     std::make_shared<const ColumnNames>(std::move(prepared.names)),
                                                     prepared.params}};
}

Awaitable<Result<CachedStatement>> get_or_prepare_statement(MySqlConnectionInner& connection, std::string_view sql) {
  auto& cache = connection.statement_cache;
  // Returns a copy of the entry, so a later insert that displaces it does not affect the caller. A
  // hit involves no traffic with the server.
  if (CachedStatement* found = cache.get_mut(sql)) co_return *found;
  auto preparing = prepare_statement(connection, sql);
  CO_TRY_LET(prepared, co_await std::move(preparing));
  auto displaced = cache.insert(sql, prepared);
  // The displaced id is no longer reachable through the cache, so this is the last chance to
  // release the statement on the server.
  if (displaced) {
    auto close = connection.stream.send_packet(protocol::statement::stmt_close::StmtClose{displaced->first});
    CO_TRY_VOID(co_await std::move(close));
  }
  co_return prepared;
}

Awaitable<Result<Describe>> describe(MySqlConnectionInner& connection, std::string_view sql) {
  BoxedStream& stream = connection.stream;
  // Rows left by an abandoned stream must be read off first, because `prepare` takes the very next
  // packet as its own reply.
  auto ready = stream.wait_until_ready();
  CO_TRY_VOID(co_await std::move(ready));
  // What prepare_statement reads, without the name map nobody asks for here.
  auto reading = prepare(stream, sql, false);
  CO_TRY_LET(prepared, co_await std::move(reading));
  auto close = stream.send_packet(protocol::statement::stmt_close::StmtClose{prepared.id});
  CO_TRY_VOID(co_await std::move(close));

  std::vector<column::MySqlColumn> columns = std::move(prepared.columns);
  std::vector<std::optional<bool>> nullable;
  nullable.reserve(columns.size());
  for (const auto& c : columns) {
    // Three outcomes: no flags gives an unknown, flags with NOT_NULL give false, flags without it
    // give true. The list stays parallel to `columns`.
    nullable.push_back(c.flags() ? std::optional<bool>(!c.flags()->contains(column::ColumnFlags::NOT_NULL))
                                 : std::nullopt);
  }
  // Only the number of parameters is reported, as their definitions were dropped while reading.
  Describe::Parameters parameters(std::in_place_index<1>, prepared.params);
  co_return Describe(std::move(columns), std::move(parameters), std::move(nullable));
}

Awaitable<Result<ResultStream>> run(MySqlConnectionInner& connection, std::string_view sql,
                                    std::optional<arguments::MySqlArguments> arguments, bool persistent) {
  vorn_core::logger::QueryLogger logger(sql, connection.log_settings);
  // Only the draining of older replies happens here, so its errors come from `run` itself; errors
  // of this statement arrive through the stream.
  auto ready = connection.stream.wait_until_ready();
  CO_TRY_VOID(co_await std::move(ready));
  RunState state{&connection, sql, std::move(arguments), persistent, std::move(logger)};
  // The state is moved on into the routine's frame, so the lambda can be called only once.
  co_return ResultStream([state = std::move(state)](Yielder<Item> out) mutable {
    return run_routine(std::move(state), std::move(out));
  });
}

}  // namespace vorn_mysql::connection::executor

#pragma GCC diagnostic pop
