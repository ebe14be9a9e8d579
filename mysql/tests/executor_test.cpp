// The command phase against the scripted MySQL peer: the bytes a describe
// sends, what it makes of the server's definitions, a reply that fails to
// decode part-way (the rest is read, the statement closed), result streams
// with several results, the queue of owed replies when a consumer stops
// early, the statement cache, and the statement log.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/executor.hpp"
#include "core/src/log.hpp"
#include "core/src/logger.hpp"
#include "core/src/rt/mod.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/tests/support/command_replies.hpp"
#include "mysql/tests/support/mysql_peer.hpp"
#include "mysql/tests/wire_support.hpp"

namespace {

using namespace vorn_test::mysql_peer;
using vorn_core::error::BoxDynError;
using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::executor::Sql;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
using vorn_mysql::arguments::MySqlArguments;
using vorn_mysql::connection::MySqlConnection;
using vorn_mysql::connection::executor::Item;
using vorn_mysql::connection::executor::ResultStream;
using vorn_mysql::connection::stream::Waiting;
using vorn_mysql::options::MySqlConnectOptions;
using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using wire_test::protocol_text;

// The two ways a server ends a result. With DEPRECATE_EOF cleared, EOF packets close the
// definitions and the rows; with it set, the definitions have no end packet and an OK-style packet
// closes the rows. Tests that loop over both check that the reader counts packets correctly in
// either form.
constexpr std::uint32_t WITH_EOF = caps::MYSQL8 & ~caps::DEPRECATE_EOF;
constexpr std::uint32_t DEPRECATED_EOF = caps::MYSQL8;
constexpr std::uint16_t MORE = 0x0008;  // another result follows

std::string caps_name(std::uint32_t capabilities) {
  return capabilities & caps::DEPRECATE_EOF ? "EOF deprecated" : "EOF packets";
}

// The payload of a command is its code followed directly by the text, with no length and no
// terminator: 0x03 is a query, 0x16 a prepare.
ByteVec command(std::uint8_t code, std::string_view body) {
  ByteVec out = {code};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The id follows the code as four little-endian bytes, so id 9 gives 19 09 00 00 00. The server
// sends no reply to a close, which is why the scripts go straight on to the next command.
ByteVec stmt_close(std::uint32_t id) {
  ByteVec out = {0x19};
  put_u32(out, id);
  return out;
}

// The next command, which must start a new sequence.
ByteVec recv_command(PeerConn& c) {
  auto p = c.recv();
  EXPECT_EQ(p.sequence_id, 0);
  return p.payload;
}

// A client connection to the peer; the runtime outlives it.
struct Session {
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
  // Empty after a failed connect or after close(). The tests assert it before use, because
  // describe and fetch dereference it unchecked.
  std::optional<MySqlConnection> conn;

  explicit Session(const MySqlPeer& peer, std::size_t cache_capacity = 100) {
    MySqlConnectOptions o;
    o.host("127.0.0.1").port(peer.port()).username("vorn").password("pw");
    o.ssl_mode(vorn_mysql::options::MySqlSslMode::Disabled).statement_cache_capacity(cache_capacity);
    auto opened = rt->block_on(MySqlConnection::establish(o));
    if (opened) {
      conn.emplace(std::move(*opened));
    } else {
      // A constructor cannot hold a fatal gtest assertion, so the failure is recorded here and the
      // test stops at its own ASSERT_TRUE(s.conn).
      ADD_FAILURE() << "connect: " << opened.error().display();
    }
  }
  ~Session() { conn.reset(); }

  // Runs the task to its end inside this call, so sql outlives it.
  Result<MySqlConnection::Describe> describe(std::string sql) { return rt->block_on(conn->describe(sql)); }
  // Drops the connection while the Session still exists. Scripts that wait in closed_by_client
  // need this before peer.finish(); the reset in the destructor then finds nothing left to do.
  void close() { conn.reset(); }
};

// What a stream handed out, one line per item: "result AFFECTED ID",
// "row v|v|NULL" (values as text, other bytes as \xNN), "error TEXT".
std::string render(const Result<Item>& item) {
  if (!item) return "error " + item.error().display();
  // Alternative 0 of an Item is the end of one result with its counts, alternative 1 a row. A set
  // of rows therefore renders as its rows and then a result line.
  if (const auto* r = std::get_if<0>(&*item)) return fmt::format("result {} {}", r->rows_affected, r->last_insert_id);
  const auto& row = std::get<1>(*item);
  std::string out = "row ";
  for (std::size_t i = 0; i < row.row.len(); ++i) {
    if (i) out += "|";
    auto v = row.row.get(i);
    // A missing value is NULL, whereas an empty value adds nothing between the bars, so the two
    // stay apart in the expected text.
    if (!v) {
      out += "NULL";
      continue;
    }
    for (std::uint8_t b : *v) out += (b >= 0x20 && b < 0x7F) ? std::string(1, static_cast<char>(b)) : fmt::format("\\x{:02x}", b);
  }
  return out;
}

// Runs a stream, taking at most `take` items.
Awaitable<std::vector<std::string>> drain(ResultStream s, std::size_t take = SIZE_MAX) {
  std::vector<std::string> seen;
  auto sink = [&](Result<Item> item) {
    seen.push_back(render(item));
    // The item is stored before the count is compared, so the one that reaches the limit is kept:
    // with take 1 the first item is stored and the sink then returns false to stop the stream.
    return seen.size() < take;
  };
  auto run = std::move(s).for_each(sink);
  co_await std::move(run);
  co_return seen;
}

// Runs the statement through fetch_many and blocks until the stream ends or take is reached. The
// statement is moved in, so a fresh one is needed for each call.
template <class S>
std::vector<std::string> fetch(Session& s, S statement, std::size_t take = SIZE_MAX) {
  return s.rt->block_on(drain(s.conn->fetch_many(std::move(statement)), take));
}

std::vector<std::string> names_of(const MySqlConnection::Describe& d) {
  std::vector<std::string> out;
  for (const auto& c : d.columns()) out.emplace_back(c.name());
  return out;
}

// ---- describing: the bytes sent, the columns, names and nullability

TEST(Describe, SendsPrepareThenCloseAndReadsTheDefinitions) {
  struct Case {
    std::string name;
    std::vector<ColumnDef> params, columns;
    std::vector<std::string> expected_names;
    std::vector<std::optional<bool>> nullable;
  };
  // Flag 0x0001 is NOT NULL, so a column without it is reported as nullable. The last case shows
  // the choice of name: the alias b wins over the name a, and an empty alias falls back to the
  // name, 1 + 1.
  const std::vector<Case> cases = {
      {"one NOT NULL column", {}, {{.alias = "id", .name = "id", .type = 0x03, .flags = 0x0001}}, {"id"}, {false}},
      {"two placeholders, no columns", {{.alias = "?"}, {.alias = "?"}}, {}, {}, {}},
      {"a AS b, a computed column without client-side name",
       {{.alias = "?"}},
       {{.alias = "b", .name = "a", .type = 0x03}, {.alias = "", .name = "1 + 1", .type = 0x08, .flags = 0x0001}},
       {"b", "1 + 1"},
       {true, false}},
  };
  for (const std::uint32_t capabilities : {WITH_EOF, DEPRECATED_EOF}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", " + caps_name(capabilities));
      // The text need not be valid SQL, since the peer does not parse it and just compares the
      // bytes.
      const std::string sql = "SELECT " + c.name;
      MySqlPeer peer([&](PeerConn& p) {
        serve_login(p, capabilities);
        EXPECT_EQ(recv_command(p), command(0x16, sql));
        // Id 9 is picked by the server side; the close that follows has to repeat it.
        send_prepare_reply(p, 9, c.params, c.columns, capabilities);
        EXPECT_EQ(recv_command(p), stmt_close(9));
        EXPECT_TRUE(p.closed_by_client()) << "the client sent more than prepare and close";
      });
      Session s(peer);
      ASSERT_TRUE(s.conn);
      auto d = s.describe(sql);
      ASSERT_TRUE(d) << d.error().display();
      EXPECT_EQ(names_of(*d), c.expected_names);
      EXPECT_EQ(d->nullable_entries(), c.nullable);
      ASSERT_TRUE(d->parameters());
      // Alternative 1 of the parameters is a bare count: the test compares it with the number of
      // definitions sent and expects no types.
      EXPECT_EQ(std::get<1>(*d->parameters()), c.params.size());
      for (std::size_t i = 0; i < d->columns().size(); ++i) {
        const auto& col = d->columns()[i];
        EXPECT_EQ(col.ordinal(), i);
        EXPECT_EQ(col.type_info().type, static_cast<ColumnType>(c.columns[i].type));
        EXPECT_EQ(col.type_info().max_size, c.columns[i].max_size);
        EXPECT_EQ(col.flags(), ColumnFlags::from_bits_truncate(c.columns[i].flags));
      }
      // An empty queue means that no reply is still owed, so the definitions were read through to
      // their end packets.
      EXPECT_TRUE(s.conn->stream().waiting.empty());
      s.close();
      peer.finish();
    }
  }
}

TEST(Describe, DuplicateNamesBothListedAndTheMapPointsToTheLater) {
  MySqlPeer peer([&](PeerConn& p) {
    serve_login(p, WITH_EOF);
    (void)recv_command(p);
    send_prepare_reply(p, 3, {}, {{.alias = "x", .name = "x", .type = 0x03}, {.alias = "x", .name = "y", .type = 0x08}},
                       WITH_EOF);
  });
  Session s(peer);
  ASSERT_TRUE(s.conn);
  // Prepares without describe, because the map from name to position is part of the statement's
  // metadata and that is what is checked here.
  auto prepared = s.rt->block_on(s.conn->prepare_statement("SELECT x, y AS x FROM t"));
  ASSERT_TRUE(prepared) << prepared.error().display();
  const auto& metadata = prepared->second;
  ASSERT_EQ(metadata.columns->size(), 2u);
  EXPECT_EQ((*metadata.columns)[0].name(), "x");
  EXPECT_EQ((*metadata.columns)[1].name(), "x");
  // Two columns but one key: the second x overwrites the first, so a lookup by name gives position
  // 1, while position 0 can still be reached by its index.
  ASSERT_EQ(metadata.column_names->size(), 1u);
  EXPECT_EQ(metadata.column_names->find(std::string_view("x"))->second, 1u);
  s.close();
  peer.finish();
}

// A reply that fails to decode part-way: the rest of it is read, the
// statement closed, the first fault reported, and the next describe on the
// same connection gets its own columns, not the leftovers.
TEST(Describe, AReplyThatFailsPartWayIsReadToItsEndAndTheStatementClosed) {
  struct Case {
    std::string name;
    std::vector<ColumnDef> params, columns;
    std::string error;
  };
  // The faults sit at different depths. In the first case a parameter and both columns still
  // follow the bad definition; in the second the later 0x0F must not replace the 0x0E already
  // found; in the third, 0xE9 opens a three-byte UTF-8 sequence at index 3 and the name ends
  // there.
  const std::vector<Case> cases = {
      {"unknown type in a parameter",
       {{.alias = "?", .type = 0x0E}, {.alias = "?"}},
       {{.alias = "a"}, {.alias = "b"}},
       "unknown column type 0x0e"},
      {"unknown type in a column", {{.alias = "?"}}, {{.alias = "a", .type = 0x0E}, {.alias = "b", .type = 0x0F}},
       "unknown column type 0x0e"},
      {"underlying name not UTF-8", {}, {{.alias = "cafe", .name = "caf\xe9"}, {.alias = "two"}},
       "incomplete utf-8 byte sequence from index 3"},
  };
  for (const std::uint32_t capabilities : {WITH_EOF, DEPRECATED_EOF}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", " + caps_name(capabilities));
      MySqlPeer peer([&](PeerConn& p) {
        serve_login(p, capabilities);
        EXPECT_EQ(recv_command(p), command(0x16, "SELECT bad"));
        send_prepare_reply(p, 1, c.params, c.columns, capabilities);
        // The close has to come before the next prepare, though the describe failed: the server
        // did create statement 1 and would otherwise keep it.
        EXPECT_EQ(recv_command(p), stmt_close(1));
        EXPECT_EQ(recv_command(p), command(0x16, "SELECT good"));
        send_prepare_reply(p, 2, {}, {{.alias = "good", .type = 0x03, .flags = 0x0001}}, capabilities);
        EXPECT_EQ(recv_command(p), stmt_close(2));
      });
      Session s(peer);
      ASSERT_TRUE(s.conn);
      auto bad = s.describe("SELECT bad");
      ASSERT_FALSE(bad);
      // Position 0 makes this a test of the beginning of the message, so more detail may follow
      // the expected text.
      EXPECT_EQ(bad.error().display().find("encountered unexpected or invalid data: " + c.error), 0u)
          << bad.error().display();
      auto good = s.describe("SELECT good");
      ASSERT_TRUE(good) << good.error().display();
      EXPECT_EQ(names_of(*good), std::vector<std::string>{"good"});
      s.close();
      peer.finish();
    }
  }
}

TEST(Describe, ServerErrorsAreDatabaseErrorsAndTheConnectionStaysUsable) {
  MySqlPeer peer([&](PeerConn& p) {
    serve_login(p, DEPRECATED_EOF);
    (void)recv_command(p);
    // An ERR in answer to a prepare creates no statement, so no close is due and the next command
    // received is the second prepare.
    p.send(1, err_packet(1064, "42000", "You have an error in your SQL syntax"));
    (void)recv_command(p);
    send_prepare_reply(p, 4, {}, {{.alias = "one", .type = 0x08}}, DEPRECATED_EOF);
    EXPECT_EQ(recv_command(p), stmt_close(4));
  });
  Session s(peer);
  ASSERT_TRUE(s.conn);
  auto bad = s.describe("SELEC 1");
  ASSERT_FALSE(bad);
  const auto* db = bad.error().get_if<Error::Database>();
  ASSERT_TRUE(db) << bad.error().display();
  // code() gives the five-character SQLSTATE, not the MySQL number 1064.
  EXPECT_EQ(db->error->code(), "42000");
  auto good = s.describe("SELECT 1 AS one");
  ASSERT_TRUE(good) << good.error().display();
  EXPECT_EQ(names_of(*good), std::vector<std::string>{"one"});
  s.close();
  peer.finish();
}

// ---- running plain SQL: results, rows, several results in one reply

TEST(Run, ResultsAndRowsInServerOrder) {
  struct Case {
    std::string name;
    // Sends the reply (the command already read); `caps` chooses the end packets.
    std::function<void(PeerConn&, std::uint32_t caps)> reply;
    std::vector<std::string> items;
    // The status flags that the connection must hold after the reply, taken from the last packet
    // that carried any.
    std::uint16_t final_status;
  };
  const std::vector<Case> cases = {
      {"one OK", [](PeerConn& p, std::uint32_t) { p.send(1, ok_packet(3, 7, 0x0022)); }, {"result 3 7"}, 0x0022},
      {"OK with more results, then two rows",
       [](PeerConn& p, std::uint32_t cp) {
         p.send(1, ok_packet(1, 0, 0x0002 | MORE));
         // A result set begins with its column count, here with id 2, since the OK before it used
         // 1. The sequence runs on through all results of one reply.
         p.send(2, {0x01});
         // Takes the id of the first definition and returns the next free one. The caller cannot
         // use a fixed number, because an EOF packet after the definitions uses up one id more.
         std::uint8_t id = send_definitions(p, 3, {{.alias = "x"}}, cp);
         p.send(id++, text_row({"a"}));
         p.send(id++, text_row({std::nullopt}));
         p.send(id++, end_of_rows(cp, 0x0002));
       },
       {"result 1 0", "row a", "row NULL", "result 0 0"},
       0x0002},
      {"rows ended with more results, then OK",
       [](PeerConn& p, std::uint32_t cp) {
         p.send(1, {0x02});
         std::uint8_t id = send_definitions(p, 2, {{.alias = "x"}, {.alias = "y"}}, cp);
         p.send(id++, text_row({"a", "b"}));
         // MORE on the end of the rows keeps the reply open, so the reader must expect another
         // result and not a new command.
         p.send(id++, end_of_rows(cp, 0x0002 | MORE));
         p.send(id++, ok_packet(2, 5, 0x0003));
       },
       {"row a|b", "result 0 0", "result 2 5"},
       0x0003},
      {"a text value whose length prefix starts with 0xFE",
       [](PeerConn& p, std::uint32_t cp) {
         p.send(1, {0x01});
         std::uint8_t id = send_definitions(p, 2, {{.alias = "x"}}, cp);
         // 0xFE announces an 8-byte length, here 3, followed by abc. The same byte also begins the
         // packet that ends the rows, so the reader cannot go by the first byte alone: this packet
         // of 12 bytes must come out as a row in both capability sets.
         p.send(id++, {0xFE, 0x03, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'});
         p.send(id++, end_of_rows(cp));
       },
       {"row abc", "result 0 0"},
       0x0002},
      {"a server error first",
       [](PeerConn& p, std::uint32_t) { p.send(1, err_packet(1146, "42S02", "Table 'db.nope' doesn't exist")); },
       {"error error returned from database: 1146 (42S02): Table 'db.nope' doesn't exist"},
       0x0000},  // unchanged: an ERR packet carries no status
  };
  for (const std::uint32_t capabilities : {WITH_EOF, DEPRECATED_EOF}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", " + caps_name(capabilities));
      MySqlPeer peer([&](PeerConn& p) {
        serve_login(p, capabilities);
        EXPECT_EQ(recv_command(p), command(0x03, "SELECT it"));
        c.reply(p, capabilities);
        // The connection is in step: the next statement is answered alone.
        EXPECT_EQ(recv_command(p), command(0x03, "DO 1"));
        p.send(1, ok_packet(0, 0));
      });
      Session s(peer);
      ASSERT_TRUE(s.conn);
      EXPECT_EQ(fetch(s, Sql("SELECT it")), c.items);
      EXPECT_TRUE(s.conn->stream().waiting.empty());
      // Read before the next statement, whose OK brings a status of its own.
      EXPECT_EQ(s.conn->inner().server_status.bits(), c.final_status);
      EXPECT_EQ(fetch(s, Sql("DO 1")), std::vector<std::string>{"result 0 0"});
      s.close();
      peer.finish();
    }
  }
}

TEST(Run, RowsOfOneResultShareTheirColumnsAndNames) {
  MySqlPeer peer([&](PeerConn& p) {
    serve_login(p, DEPRECATED_EOF);
    (void)recv_command(p);
    p.send(1, {0x02});
    std::uint8_t id = send_definitions(p, 2, {{.alias = "a"}, {.alias = "b"}}, DEPRECATED_EOF);
    p.send(id++, text_row({"1", "2"}));
    p.send(id++, text_row({"3", "4"}));
    p.send(id++, end_of_rows(DEPRECATED_EOF));
  });
  Session s(peer);
  ASSERT_TRUE(s.conn);
  std::vector<vorn_mysql::row::MySqlRow> rows;
  auto sink = [&](Result<Item> item) {
    // Keeps the rows and drops the closing result. Returning true throughout lets the stream run
    // to its end.
    if (item && item->index() == 1) rows.push_back(std::get<1>(std::move(*item)));
    return true;
  };
  // A coroutine lambda reaches its captures through the closure object and not through its own
  // frame, so collect is a named local that lives until block_on has returned.
  auto collect = [&]() -> Awaitable<void> {
    auto stream = s.conn->fetch_many(Sql("SELECT a, b FROM t"));
    auto run = std::move(stream).for_each(sink);
    co_await std::move(run);
  };
  s.rt->block_on(collect());
  ASSERT_EQ(rows.size(), 2u);
  // Compares the pointers and not the contents: rows of one result must share a single list of
  // columns and a single name map, so that a large result does not build them again per row.
  EXPECT_EQ(rows[0].columns.get(), rows[1].columns.get());
  EXPECT_EQ(rows[0].column_names.get(), rows[1].column_names.get());
  EXPECT_EQ(rows[0].format, vorn_mysql::row::RowFormat::Text);
  EXPECT_EQ(rows[1].column_names->at(vorn_core::ext::ustr::UStr::make("b")), 1u);
  s.close();
  peer.finish();
}

// A consumer that stops early leaves the rest of the reply owed; the next
// command reads it first. Wherever it stops (a row, the result that ends a
// result set, an OK), the next statement gets its own answer.
TEST(Run, AConsumerThatStopsEarlyLeavesTheRestForTheNextCommand) {
  struct Case {
    std::string name;
    std::size_t take;
  };
  // The reply makes four items: row a, row b, the result that ends the set, and the OK. Taking 1
  // leaves rows and a result behind, 3 leaves the OK, and 4 leaves nothing, which must work just
  // as well.
  for (const Case& c : {Case{"after the first row", 1}, Case{"at the end of the result set", 3},
                        Case{"at the OK that ends the reply", 4}}) {
    for (const std::uint32_t capabilities : {WITH_EOF, DEPRECATED_EOF}) {
      SCOPED_TRACE(c.name + ", " + caps_name(capabilities));
      MySqlPeer peer([&](PeerConn& p) {
        serve_login(p, capabilities);
        (void)recv_command(p);
        p.send(1, {0x01});
        std::uint8_t id = send_definitions(p, 2, {{.alias = "x"}}, capabilities);
        p.send(id++, text_row({"a"}));
        p.send(id++, text_row({"b"}));
        p.send(id++, end_of_rows(capabilities, 0x0002 | MORE));
        p.send(id++, ok_packet(1, 0));
        EXPECT_EQ(recv_command(p), command(0x16, "SELECT next"));
        send_prepare_reply(p, 5, {}, {{.alias = "next"}}, capabilities);
        EXPECT_EQ(recv_command(p), stmt_close(5));
      });
      Session s(peer);
      ASSERT_TRUE(s.conn);
      // Dropping the stream reads nothing more here; the leftover packets stay with the connection
      // until the describe below.
      EXPECT_EQ(fetch(s, Sql("SELECT x FROM t; DO 1"), c.take).size(), c.take);
      auto d = s.describe("SELECT next");
      ASSERT_TRUE(d) << d.error().display();
      EXPECT_EQ(names_of(*d), std::vector<std::string>{"next"});
      // Both the abandoned reply and the describe's own have been read off the queue.
      EXPECT_TRUE(s.conn->stream().waiting.empty());
      s.close();
      peer.finish();
    }
  }
}

// The operations hold the connection's inner state, not the connection
// object: moving the object between making a task or stream and running it
// is harmless.
TEST(Run, AConnectionMovedBeforeItsTaskOrStreamRuns) {
  MySqlPeer peer([&](PeerConn& p) {
    serve_login(p, DEPRECATED_EOF);
    EXPECT_EQ(recv_command(p), command(0x16, "SELECT one"));
    send_prepare_reply(p, 1, {}, {{.alias = "one"}}, DEPRECATED_EOF);
    EXPECT_EQ(recv_command(p), stmt_close(1));
    EXPECT_EQ(recv_command(p), command(0x03, "DO 1"));
    p.send(1, ok_packet(0, 0));
  });
  Session s(peer);
  ASSERT_TRUE(s.conn);
  auto task = s.conn->describe("SELECT one");
  // The task already exists but has not run. It must not point at the object in s.conn, which is
  // moved from after this line.
  MySqlConnection moved = std::move(*s.conn);
  auto d = s.rt->block_on(std::move(task));
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(names_of(*d), std::vector<std::string>{"one"});
  auto stream = moved.fetch_many(Sql("DO 1"));
  // The same order for a stream: made from moved, run once the connection lives in again.
  MySqlConnection again = std::move(moved);
  EXPECT_EQ(s.rt->block_on(drain(std::move(stream))), std::vector<std::string>{"result 0 0"});
  // This destroys just the moved-from object that the optional still holds. The live connection is
  // in again and closes in the next block, before the peer is finished.
  s.close();
  { MySqlConnection closing = std::move(again); }
  peer.finish();
}

// ---- statements with arguments: the statement cache

// A persistent (or not) statement with one INT argument.
struct WithArgument {
  std::string text;
  // Reported by persistent(): true lets the executor keep the prepared statement in its cache,
  // false has it closed after use.
  bool keep = true;
  std::string_view sql() const { return text; }
  template <class Args>
  std::expected<std::optional<Args>, BoxDynError> take_arguments() {
    // Fills the three parts of a binary argument list by hand: one type, one null bit that is not
    // set, and the value. A Long is four little-endian bytes, so 2A 00 00 00 is 42.
    Args a;
    a.types.push_back(vorn_mysql::type_info::MySqlTypeInfo::binary(ColumnType::Long));
    a.null_bitmap.push(false);
    a.values = {0x2A, 0, 0, 0};
    return std::optional<Args>(std::move(a));
  }
  bool persistent() const { return keep; }
};

// Has the same interface as WithArgument, but its arguments fail to encode, so the executor gets
// the text and never a value to send.
struct ArgumentsThatFail {
  std::string_view sql() const { return "SELECT ?"; }
  template <class Args>
  std::expected<std::optional<Args>, BoxDynError> take_arguments() {
    return std::unexpected(vorn_core::error::box_error("cannot encode"));
  }
  bool persistent() const { return true; }
};

// The server side of a prepare and an execute of `sql` as statement `id`:
// one INT column, one binary row holding 42.
void serve_prepare(PeerConn& p, const std::string& sql, std::uint32_t id) {
  // The reply is framed for WITH_EOF, so a script that uses this helper must log in with the same
  // capabilities.
  EXPECT_EQ(recv_command(p), command(0x16, sql));
  send_prepare_reply(p, id, {{.alias = "?", .type = 0x08}}, {{.alias = "v", .type = 0x03}}, WITH_EOF);
}

void serve_execute(PeerConn& p, std::uint32_t id) {
  ByteVec expected = {0x17};
  put_u32(expected, id);
  const ByteVec got = recv_command(p);
  // Compares the code 0x17 and the statement id, and leaves flags and arguments unchecked. The
  // minimum keeps the range inside a packet shorter than 5 bytes, which then fails the comparison
  // and does not read past its end.
  EXPECT_EQ(ByteVec(got.begin(), got.begin() + std::min<std::size_t>(5, got.size())), expected);
  p.send(1, {0x01});
  std::uint8_t next = send_definitions(p, 2, {{.alias = "v", .type = 0x03}}, WITH_EOF);
  // A binary row: the 0x00 header, one byte of null bitmap, since (1 + 7 + 2) / 8 is 1, and the
  // INT 42 in four little-endian bytes.
  p.send(next++, {0x00, 0x00, 0x2A, 0x00, 0x00, 0x00});
  p.send(next++, eof_packet());
}

// render shows printable bytes as they are, so the 0x2A of 42 appears as an asterisk and the three
// zero bytes as escapes.
const std::vector<std::string> ONE_BINARY_ROW = {"row *\\x00\\x00\\x00", "result 0 0"};

TEST(StatementCache, CapacityOneClosesTheDisplacedStatement) {
  MySqlPeer peer([&](PeerConn& p) {
    serve_login(p, WITH_EOF);
    serve_prepare(p, "SELECT A", 1);
    serve_execute(p, 1);
    serve_execute(p, 1);  // A again: found in the cache
    serve_prepare(p, "SELECT B", 2);
    // The new statement is prepared first, and putting it into the full cache pushes out statement
    // 1. The close therefore arrives after the prepare of B and before its execute.
    EXPECT_EQ(recv_command(p), stmt_close(1));
    serve_execute(p, 2);
    serve_prepare(p, "SELECT A", 3);  // A was displaced: prepared anew
    EXPECT_EQ(recv_command(p), stmt_close(2));
    serve_execute(p, 3);
  });
  Session s(peer, 1);
  ASSERT_TRUE(s.conn);
  for (const char* sql : {"SELECT A", "SELECT A", "SELECT B", "SELECT A"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(fetch(s, WithArgument{sql}), ONE_BINARY_ROW);
  }
  // Four executions and three prepares leave one entry, the second A with id 3.
  EXPECT_EQ(s.conn->inner().statement_cache.len(), 1u);
  s.close();
  peer.finish();
}

TEST(StatementCache, WithoutCacheOrPersistenceEveryExecutionPreparesExecutesAndCloses) {
  for (const bool cache_off : {true, false}) {
    SCOPED_TRACE(cache_off ? "capacity 0" : "not persistent");
    MySqlPeer peer([&](PeerConn& p) {
      serve_login(p, WITH_EOF);
      for (std::uint32_t id : {1u, 2u}) {
        serve_prepare(p, "SELECT A", id);
        // The close follows the execute at once, before any reply is read.
        ByteVec execute = recv_command(p);
        EXPECT_EQ(execute.front(), 0x17);
        // The script takes both commands before it answers. A client that waited for the reply to
        // the execute before sending the close would leave both sides waiting.
        EXPECT_EQ(recv_command(p), stmt_close(id));
        p.send(1, ok_packet(1, 0));
      }
    });
    Session s(peer, cache_off ? 0 : 100);
    ASSERT_TRUE(s.conn);
    // The flag is used for persistence too, so that one cause is tested at a time: with capacity 0
    // the statement is persistent, and with capacity 100 it is not.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(fetch(s, WithArgument{"SELECT A", cache_off}), std::vector<std::string>{"result 1 0"});
    EXPECT_EQ(s.conn->inner().statement_cache.len(), 0u);
    s.close();
    peer.finish();
  }
}

TEST(Run, ArgumentsThatCannotBeEncodedAreTheOnlyItem) {
  MySqlPeer peer([&](PeerConn& p) {
    serve_login(p, WITH_EOF);
    // Any command sent to the peer would make this fail: the arguments are taken before the
    // statement is prepared.
    EXPECT_TRUE(p.closed_by_client()) << "nothing is sent";
  });
  Session s(peer);
  ASSERT_TRUE(s.conn);
  const auto items = fetch(s, ArgumentsThatFail{});
  ASSERT_EQ(items.size(), 1u);
  // The first word comes from render and the second begins the error's own text, hence the doubled
  // error.
  EXPECT_EQ(items[0], "error error occurred while encoding a value: cannot encode");
  s.close();
  peer.finish();
}

// ---- the statement log

struct CaptureSink : vorn_core::log::Sink {
  std::vector<vorn_core::logger::QueryEvent> events;
  // Lets through just the target of the statement log, so events of other targets cannot disturb
  // the count.
  bool enabled(vorn_core::log::Level, std::string_view target) const override { return target == "vorn::query"; }
  void query_event(const vorn_core::logger::QueryEvent& e) override { events.push_back(e); }
};

TEST(Run, EachStatementIsLoggedOnceWithItsCountsAndDescribeIsNot) {
  auto sink = std::make_shared<CaptureSink>();
  // The sink is set for the logger as a whole and not for one connection, so it is taken out again
  // with nullptr once the statements have run.
  vorn_core::log::set_sink(sink);
  MySqlPeer peer([&](PeerConn& p) {
    serve_login(p, DEPRECATED_EOF);
    (void)recv_command(p);
    p.send(1, ok_packet(3, 0, 0x0002 | MORE));
    p.send(2, {0x01});
    std::uint8_t id = send_definitions(p, 3, {{.alias = "x"}}, DEPRECATED_EOF);
    p.send(id++, text_row({"a"}));
    p.send(id++, text_row({"b"}));
    p.send(id++, end_of_rows(DEPRECATED_EOF));
    (void)recv_command(p);
    send_prepare_reply(p, 1, {}, {{.alias = "x"}}, DEPRECATED_EOF);
    (void)recv_command(p);
  });
  Session s(peer);
  ASSERT_TRUE(s.conn);
  // Four items: the result of the UPDATE, two rows, and the result that ends them.
  EXPECT_EQ(fetch(s, Sql("UPDATE t SET x = 1; SELECT x FROM t")).size(), 4u);
  ASSERT_TRUE(s.describe("SELECT x FROM t"));
  vorn_core::log::set_sink(nullptr);
  // One event for the whole text, though it gave two results, and none for the describe that
  // followed.
  ASSERT_EQ(sink->events.size(), 1u);
  // Counts are added up over the reply: 3 rows affected by the UPDATE, and 2 rows returned by the
  // SELECT.
  EXPECT_EQ(sink->events[0].rows_affected, 3u);
  EXPECT_EQ(sink->events[0].rows_returned, 2u);
  // The summary keeps the first four words and puts an ellipsis in place of the rest.
  EXPECT_EQ(sink->events[0].summary, "UPDATE t SET x \u2026");
  s.close();
  peer.finish();
}

}  // namespace
