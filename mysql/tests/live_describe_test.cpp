// Describing and running statements against the MariaDB server of
// scripts/with-mariadb.sh (scripts/test.sh runs every test next to one);
// skipped when no server is given. Connections are opened from the test URL
// the way the query macros open theirs, and every table is a temporary table
// of the test's own connection, so tests running at the same time do not
// meet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/connection.hpp"
#include "core/src/executor.hpp"
#include "core/src/rt/mod.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/type_checking.hpp"
#include "mysql/tests/support/live_server.hpp"

namespace {

using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::executor::Sql;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
using vorn_mysql::connection::MySqlConnection;
using vorn_mysql::connection::executor::Item;
using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;

using vorn_test::live_server::rows_of;
using vorn_test::live_server::Rows;
using vorn_test::live_server::setting;

// Returns the server's error code, or 0 when the error did not come from the server; no server
// error has the number 0, so a comparison with an expected code then fails.
std::uint16_t server_error(const Error& e) {
  const auto* db = e.get_if<Error::Database>();
  if (!db) return 0;
  const auto* my = dynamic_cast<const vorn_mysql::error::MySqlDatabaseError*>(db->error.get());
  return my ? my->number() : 0;
}

// Fixture that opens one connection per test from the test URL and wraps each asynchronous call in
// block_on, so the test bodies read as plain sequences. exec, query, describe and open_statements
// work on conn_ unless given another connection; temporary tables and session counters belong to
// one session, so a test that opens its own must pass it to every call.
class LiveDescribe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (setting("VORN_TEST_MYSQL_URL").empty()) GTEST_SKIP() << "no test server (run through scripts/test.sh)";
    conn_ = open(setting("VORN_TEST_MYSQL_URL"));
    ASSERT_TRUE(conn_) << conn_.error().display();
  }

  Result<MySqlConnection> open(const std::string& url) {
    return rt_.block_on(vorn_core::connection::connect<MySqlConnection>(url));
  }

  // A failing statement marks the test as failed, but ASSERT_TRUE returns only from this helper:
  // the test body carries on with its next line.
  void exec(const std::string& sql, MySqlConnection* on = nullptr) {
    MySqlConnection& c = on ? *on : *conn_;
    auto r = rt_.block_on(vorn_core::executor::execute(c, Sql(sql)));
    ASSERT_TRUE(r) << sql << ": " << r.error().display();
  }

  Result<Rows> query(const std::string& sql, MySqlConnection* on = nullptr) {
    return rt_.block_on(rows_of(on ? *on : *conn_, sql));
  }

  Result<MySqlConnection::Describe> describe(const std::string& sql, MySqlConnection* on = nullptr) {
    return rt_.block_on((on ? *on : *conn_).describe(sql));
  }

  // Statements this session has prepared and not closed.
  long open_statements(MySqlConnection* on = nullptr) {
    // Both counters are kept per session, so statements prepared by tests on other connections do
    // not show up here.
    auto rows = query("SHOW SESSION STATUS WHERE Variable_name IN ('Com_stmt_prepare', 'Com_stmt_close')", on);
    // EXPECT and not ASSERT, because ASSERT cannot return from a function with a result. After a
    // failed query the loop below runs over an empty Rows and the function returns 0.
    EXPECT_TRUE(rows) << rows.error().display();
    long prepared = 0, closed = 0;
    for (const auto& r : rows ? *rows : Rows{}) {
      if (r.size() != 2 || !r[0] || !r[1]) continue;
      (*r[0] == "Com_stmt_prepare" ? prepared : closed) = std::stol(*r[1]);
    }
    // With 7 prepared and 5 closed this gives 2. Callers compare two readings, so statements
    // already open at the first one do not matter.
    return prepared - closed;
  }

  Runtime rt_;  // declared before the connections, so it outlives them
  // Holds an error until SetUp assigns the opened connection, as there is no connection to start
  // with; in a skipped test it stays that way.
  Result<MySqlConnection> conn_ = std::unexpected(Error::PoolClosed{});
};

std::vector<std::string> names_of(const MySqlConnection::Describe& d) {
  std::vector<std::string> out;
  for (const auto& c : d.columns()) out.emplace_back(c.name());
  return out;
}

// Alternative 1 of the variant holds a plain count. With no parameter information, or the other
// alternative, the result is SIZE_MAX, which no case expects, so the comparison fails instead of
// passing as 0.
std::size_t param_count(const MySqlConnection::Describe& d) {
  auto p = d.parameters();
  return p && p->index() == 1 ? std::get<1>(*p) : SIZE_MAX;
}

TEST_F(LiveDescribe, StatementsTheirColumnsParametersAndNullability) {
  exec("CREATE TEMPORARY TABLE parent (id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NOT NULL)");
  // label is NOT NULL here on purpose: the LEFT JOIN case below still expects it to be nullable,
  // since a parent without a child yields NULL for it. Nullability thus has to follow the query
  // and not just the table definition.
  exec("CREATE TEMPORARY TABLE child (id INT NOT NULL PRIMARY KEY, parent_id INT NOT NULL, label TEXT NOT NULL)");
  struct Case {
    std::string sql;
    std::vector<std::string> names;
    std::vector<std::optional<bool>> nullable;
    std::size_t params;
  };
  for (const Case& c : {
           // names and nullable hold one entry per result column in select order, with an alias
           // replacing the column's name. INSERT and UPDATE return no columns, so both lists are
           // empty and only the placeholders are counted.
           Case{"SELECT 1", {"1"}, {false}, 0},
           Case{"SELECT id, name FROM parent WHERE id = ? AND name <> ?", {"id", "name"}, {false, false}, 2},
           Case{"SELECT p.id, c.label FROM parent p LEFT JOIN child c ON c.parent_id = p.id",
                {"id", "label"},
                {false, true},
                0},
           Case{"SELECT id AS parent_key, name AS `display name` FROM parent", {"parent_key", "display name"},
                {false, false}, 0},
           Case{"SELECT COUNT(*) FROM child", {"COUNT(*)"}, {false}, 0},
           Case{"INSERT INTO child (id, parent_id, label) VALUES (?, ?, ?)", {}, {}, 3},
           Case{"UPDATE parent SET name = ? WHERE id = ?", {}, {}, 2},
       }) {
    SCOPED_TRACE(c.sql);
    auto d = describe(c.sql);
    ASSERT_TRUE(d) << d.error().display();
    EXPECT_EQ(names_of(*d), c.names);
    EXPECT_EQ(d->nullable_entries(), c.nullable);
    EXPECT_EQ(param_count(*d), c.params);
  }
}

// Each column type the server reports for a column of that SQL type, with
// the Rust type the query macros then read it into (none: no row of the
// type-checking table takes it).
TEST_F(LiveDescribe, EveryColumnTypeOfTheTypeTable) {
  struct Case {
    std::string sql_type;
    ColumnType type;
    std::optional<std::string_view> rust;
  };
  // The position in this list ties everything together: entry i becomes column c<i> of the table
  // and is compared with column i of the describe. Several entries share a wire type, such as
  // TINYINT and TINYINT UNSIGNED or TEXT and BLOB, so the Rust type cannot follow from the type
  // alone. TIMESTAMP spells out NULL because, depending on a server setting, a plain one is
  // implicitly NOT NULL, which would break the nullability check.
  const std::vector<Case> cases = {
      {"TINYINT", ColumnType::Tiny, "i8"},
      {"TINYINT UNSIGNED", ColumnType::Tiny, "u8"},
      {"SMALLINT", ColumnType::Short, "i16"},
      {"SMALLINT UNSIGNED", ColumnType::Short, "u16"},
      {"MEDIUMINT", ColumnType::Int24, "i32"},
      {"MEDIUMINT UNSIGNED", ColumnType::Int24, "u32"},
      {"INT", ColumnType::Long, "i32"},
      {"INT UNSIGNED", ColumnType::Long, "u32"},
      {"BIGINT", ColumnType::LongLong, "i64"},
      {"BIGINT UNSIGNED", ColumnType::LongLong, "u64"},
      {"FLOAT", ColumnType::Float, "f32"},
      {"DOUBLE", ColumnType::Double, "f64"},
      {"DECIMAL(10,2)", ColumnType::NewDecimal, std::nullopt},
      {"VARCHAR(20)", ColumnType::VarString, "String"},
      {"CHAR(4)", ColumnType::String, "String"},
      {"TEXT", ColumnType::Blob, "String"},
      {"ENUM('a','b')", ColumnType::String, "String"},
      {"VARBINARY(20)", ColumnType::VarString, "Vec<u8>"},
      {"BINARY(4)", ColumnType::String, "Vec<u8>"},
      {"BLOB", ColumnType::Blob, "Vec<u8>"},
      {"DATE", ColumnType::Date, "vorn::types::chrono::NaiveDate"},
      {"TIME", ColumnType::Time, "vorn::types::chrono::NaiveTime"},
      {"DATETIME", ColumnType::Datetime, "vorn::types::chrono::NaiveDateTime"},
      {"TIMESTAMP NULL", ColumnType::Timestamp, "vorn::types::chrono::DateTime<vorn::types::chrono::Utc>"},
      {"YEAR", ColumnType::Year, "u16"},
      {"BIT(8)", ColumnType::Bit, "u64"},
      {"SET('a','b')", ColumnType::String, "String"},
      // MariaDB's JSON is LONGTEXT in a binary collation: BINARY is set.
      {"JSON", ColumnType::Blob, "Vec<u8>"},
  };
  std::string create = "CREATE TEMPORARY TABLE every_type (";
  // Builds "c0 TINYINT, c1 TINYINT UNSIGNED, ..." with the comma placed before every column but
  // the first.
  for (std::size_t i = 0; i < cases.size(); ++i) create += fmt::format("{}c{} {}", i ? ", " : "", i, cases[i].sql_type);
  exec(create + ")");
  auto d = describe("SELECT * FROM every_type");
  ASSERT_TRUE(d) << d.error().display();
  // Fatal, because the loop below indexes the described columns by the length of cases.
  ASSERT_EQ(d->columns().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& column = d->columns()[i];
    SCOPED_TRACE(cases[i].sql_type + ": " + column.type_info().debug());
    EXPECT_EQ(column.name(), fmt::format("c{}", i));
    EXPECT_EQ(column.type_info().type, cases[i].type);
    EXPECT_EQ(vorn_mysql::type_checking::return_type_for_id(column.type_info()), cases[i].rust);
    EXPECT_EQ(d->nullable(i), true);
  }
}

TEST_F(LiveDescribe, ServerErrorsLeaveTheConnectionUsable) {
  struct Case {
    std::string sql;
    std::uint16_t number;
  };
  // One statement fails in the parser (1064, syntax error), the other only when names are resolved
  // (1054, unknown column). Each is followed by a good describe on the same connection, which
  // would read the wrong reply if part of the failed one were left over.
  for (const Case& c : {Case{"SELEC 1", 1064}, Case{"SELECT no_such_column FROM (SELECT 1 AS a) t", 1054}}) {
    SCOPED_TRACE(c.sql);
    auto bad = describe(c.sql);
    ASSERT_FALSE(bad);
    EXPECT_EQ(server_error(bad.error()), c.number) << bad.error().display();
    auto good = describe("SELECT 2 AS two");
    ASSERT_TRUE(good) << good.error().display();
    EXPECT_EQ(names_of(*good), std::vector<std::string>{"two"});
  }
}

TEST_F(LiveDescribe, TheSessionStatementIsInEffect) {
  auto rows = query("SELECT @@session.time_zone, @@session.sql_mode, @@session.character_set_client, "
                    "@@session.character_set_connection, @@session.character_set_results, @@session.collation_connection");
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 1u);
  const auto& r = rows->front();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], "+00:00");
  ASSERT_TRUE(r[1]);
  // Searched for by name, not compared as a whole, because sql_mode is a comma-separated list that
  // may hold the server's other modes too.
  EXPECT_NE(r[1]->find("PIPES_AS_CONCAT"), std::string::npos) << *r[1];
  EXPECT_NE(r[1]->find("NO_ENGINE_SUBSTITUTION"), std::string::npos) << *r[1];
  EXPECT_EQ(r[2], "utf8mb4");
  EXPECT_EQ(r[3], "utf8mb4");
  EXPECT_EQ(r[4], "utf8mb4");
  EXPECT_EQ(r[5], "utf8mb4_unicode_ci");
  // PIPES_AS_CONCAT: || joins texts.
  auto joined = query("SELECT 'a' || 'b'");
  ASSERT_TRUE(joined) << joined.error().display();
  EXPECT_EQ(joined->at(0).at(0), "ab");
}

TEST_F(LiveDescribe, EveryDescribedStatementIsClosed) {
  const long before = open_statements();
  for (int i = 0; i < 50; ++i) {
    // The number makes each of the 50 texts different, so every round describes a new statement.
    // One left open would already raise the difference by 1.
    auto d = describe(fmt::format("SELECT {} AS n, ? AS p", i));
    ASSERT_TRUE(d) << d.error().display();
  }
  EXPECT_EQ(open_statements(), before);
}

// With the results in latin1, the underlying name of a column named café is
// not UTF-8: the describe fails, its reply is read to the end and its
// statement closed, and the next describe returns its own columns.
TEST_F(LiveDescribe, AColumnNameThatIsNotUtf8FailsOnlyItsOwnDescribe) {
  // Appends the query part directly, so the test URL must not have one of its own.
  auto latin1 = open(setting("VORN_TEST_MYSQL_URL") + "?charset=latin1");
  ASSERT_TRUE(latin1) << latin1.error().display();
  // The statements are latin1 text on this connection: é is the byte 0xE9.
  exec("CREATE TEMPORARY TABLE accents (`caf\xe9` INT)", &*latin1);
  const long before = open_statements(&*latin1);
  // The alias is plain ASCII, so only the underlying column name can cause the failure. The second
  // column follows the bad one, so there is still more of the reply to read after the error.
  auto bad = describe("SELECT `caf\xe9` AS cafe, 2 AS two FROM accents", &*latin1);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<Error::Protocol>()) << bad.error().display();
  struct Case {
    std::string sql;
    std::vector<std::string> names;
  };
  // Column names left over from the failed reply would show up here as wrong names or a wrong
  // number of them.
  for (const Case& c : {Case{"SELECT 1 AS one", {"one"}}, Case{"SELECT 'x' AS letter, 3 AS three", {"letter", "three"}}}) {
    auto good = describe(c.sql, &*latin1);
    ASSERT_TRUE(good) << good.error().display();
    EXPECT_EQ(names_of(*good), c.names);
  }
  EXPECT_EQ(open_statements(&*latin1), before);
}

// A row over 16 MiB arrives in split packets.
TEST_F(LiveDescribe, ARowOverSixteenMebibytesThroughRun) {
  // A session takes its packet limit from the global value when it starts, so conn_ keeps the old
  // one and a second connection is needed. Setting a global needs the matching privilege, and it
  // also applies to sessions that other tests open later.
  exec("SET GLOBAL max_allowed_packet = 64 * 1024 * 1024");
  auto big = open(setting("VORN_TEST_MYSQL_URL"));  // the global value applies to new sessions
  ASSERT_TRUE(big) << big.error().display();
  // 17825795 bytes. One packet carries at most 16777215, so at least 1048580 bytes of the row
  // continue in a second packet.
  constexpr std::size_t SIZE = 17 * 1024 * 1024 + 3;
  auto rows = query(fmt::format("SELECT REPEAT('x', {}) AS big, 'after' AS tail", SIZE), &*big);
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 1u);
  // REPEAT gives NULL when its result would exceed max_allowed_packet, so this fails if the raised
  // limit is not in effect.
  ASSERT_TRUE(rows->at(0).at(0));
  EXPECT_EQ(rows->at(0)[0]->size(), SIZE);
  // A packet header left between the joined parts would appear as bytes other than x, even if the
  // length happened to match.
  EXPECT_EQ(rows->at(0)[0]->find_first_not_of('x'), std::string::npos);
  // Lies behind the big value in the row, so it reads correctly only if the length and the join
  // were right.
  EXPECT_EQ(rows->at(0).at(1), "after");
  // Shows that the split reply was consumed to its end and the connection can take another
  // request.
  auto next = describe("SELECT 1 AS one", &*big);
  ASSERT_TRUE(next) << next.error().display();
}

}  // namespace
