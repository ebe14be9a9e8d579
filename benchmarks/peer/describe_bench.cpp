// Describing statements on an open connection to the MariaDB server of
// scripts/with-mariadb.sh: vorn's MySqlConnection::describe next to Debian's
// C client library (libmariadb, a benchmark peer only, linked into nothing
// else) doing the same exchange (mysql_stmt_prepare, mysql_stmt_result_metadata,
// mysql_stmt_param_count, mysql_stmt_close), over plain TCP, on the same
// statements; and COM_PING through the C client, one round trip, as the
// floor (and COM_PING through vorn's packet stream, vorn's own floor). Each
// statement is described by both sides, each side followed by its ping, the
// side that goes first alternating; the counters give the mean times per
// statement and the ratios.
// Run through scripts/describe-bench.sh.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/connection.hpp"
#include "core/src/executor.hpp"
#include "core/src/rt/mod.hpp"
#include "mysql/src/connection/mod.hpp"

namespace {

using vorn_mysql::connection::MySqlConnection;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS bench_users (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
    "email VARCHAR(255) NOT NULL UNIQUE, name VARCHAR(100) NOT NULL, bio TEXT NULL, age TINYINT UNSIGNED NULL, "
    "balance DECIMAL(12,2) NOT NULL DEFAULT 0, active BOOLEAN NOT NULL DEFAULT TRUE, created_at DATETIME NOT NULL, "
    "updated_at TIMESTAMP NULL, avatar BLOB NULL, settings JSON NULL)",
    "CREATE TABLE IF NOT EXISTS bench_orders (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
    "user_id BIGINT UNSIGNED NOT NULL, total DOUBLE NOT NULL, status ENUM('new','paid','sent') NOT NULL, "
    "placed DATE NOT NULL, note VARCHAR(200) NULL, KEY (user_id))",
};

// About twenty statements of the kinds a program's queries have.
const char* const STATEMENTS[] = {
    "SELECT 1",
    "SELECT id, email, name FROM bench_users WHERE id = ?",
    "SELECT * FROM bench_users",
    "SELECT * FROM bench_users WHERE email = ? AND active",
    "SELECT id AS user_id, name AS `display name`, age FROM bench_users ORDER BY name LIMIT ?",
    "SELECT COUNT(*) FROM bench_users",
    "SELECT COUNT(*) AS n, MAX(age) AS oldest, AVG(balance) AS mean FROM bench_users WHERE active = ?",
    "SELECT u.id, u.name, o.id AS order_id, o.total FROM bench_users u JOIN bench_orders o ON o.user_id = u.id",
    "SELECT u.id, o.total, o.status FROM bench_users u LEFT JOIN bench_orders o ON o.user_id = u.id WHERE u.id = ?",
    "SELECT user_id, SUM(total) AS spent FROM bench_orders GROUP BY user_id HAVING SUM(total) > ?",
    "SELECT * FROM bench_orders WHERE placed BETWEEN ? AND ? ORDER BY placed DESC",
    "SELECT name FROM bench_users WHERE id IN (SELECT user_id FROM bench_orders WHERE status = 'paid')",
    "SELECT NOW(), CURRENT_DATE, ? + 1, CONCAT(?, 'x')",
    "INSERT INTO bench_users (email, name, created_at) VALUES (?, ?, NOW())",
    "INSERT INTO bench_orders (user_id, total, status, placed, note) VALUES (?, ?, ?, ?, ?)",
    "UPDATE bench_users SET name = ?, bio = ?, updated_at = NOW() WHERE id = ?",
    "UPDATE bench_orders SET status = 'sent' WHERE id = ? AND status = 'paid'",
    "DELETE FROM bench_orders WHERE id = ?",
    "DELETE FROM bench_users WHERE active = FALSE AND created_at < ?",
    "SELECT id, settings, avatar, balance, updated_at FROM bench_users WHERE id > ? LIMIT 10",
};

// The statements described: the ones above, or, when
// VORN_DESCRIBE_BENCH_STATEMENTS names a file, its lines (so that another
// measurement can have the same statements described, such as the live query
// macro's benchmark, scripts/live-check-ratio.sh).
std::vector<std::string> statements() {
  std::vector<std::string> out;
  if (const std::string file = env("VORN_DESCRIBE_BENCH_STATEMENTS"); !file.empty()) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(line);
  } else {
    out.assign(std::begin(STATEMENTS), std::end(STATEMENTS));
  }
  return out;
}

// COM_PING through vorn's packet stream: one round trip on vorn's side.
struct Ping {
  std::expected<void, vorn_core::error::Error> encode_with(std::vector<std::uint8_t>& out,
                                                           vorn_mysql::protocol::capabilities::Capabilities) const {
    out.push_back(0x0E);
    return {};
  }
};

vorn_core::rt::Awaitable<bool> vorn_ping(MySqlConnection& conn) {
  auto send = conn.stream().send_packet(Ping{});
  if (!co_await std::move(send)) co_return false;
  auto read = conn.stream().recv_packet();
  auto ok = co_await std::move(read);
  co_return ok.has_value();
}

struct CClient {
  MYSQL* m = nullptr;
  CClient() {
    m = mysql_init(nullptr);
    const unsigned port = static_cast<unsigned>(std::stoi(env("VORN_TEST_MYSQL_PORT")));
    if (m && !mysql_real_connect(m, env("VORN_TEST_MYSQL_HOST").c_str(), env("VORN_TEST_MYSQL_USER").c_str(),
                                 env("VORN_TEST_MYSQL_PASSWORD").c_str(), env("VORN_TEST_MYSQL_DATABASE").c_str(),
                                 port, nullptr, 0)) {
      mysql_close(m);
      m = nullptr;
    }
  }
  ~CClient() {
    if (m) mysql_close(m);
  }
  bool plain() const { return m && mysql_get_ssl_cipher(m) == nullptr; }

  bool describe(const char* sql) {
    MYSQL_STMT* stmt = mysql_stmt_init(m);
    if (!stmt) return false;
    bool ok = mysql_stmt_prepare(stmt, sql, static_cast<unsigned long>(std::strlen(sql))) == 0;
    if (ok) {
      MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
      benchmark::DoNotOptimize(mysql_stmt_param_count(stmt));
      if (meta) {
        benchmark::DoNotOptimize(mysql_num_fields(meta));
        mysql_free_result(meta);
      }
    }
    mysql_stmt_close(stmt);
    return ok;
  }
  bool ping() { return mysql_ping(m) == 0; }
};

void BM_DescribeAgainstTheCClient(benchmark::State& state) {
  if (env("VORN_TEST_MYSQL_URL").empty()) {
    state.SkipWithError("no server: run through scripts/describe-bench.sh");
    return;
  }
  vorn_core::rt::Runtime rt;
  // Plain TCP on both sides: the C client does not ask for TLS.
  auto opened = rt.block_on(vorn_core::connection::connect<MySqlConnection>(env("VORN_TEST_MYSQL_URL") +
                                                                          "?sslmode=disabled"));
  if (!opened) {
    state.SkipWithError(("vorn failed to connect: " + opened.error().display()).c_str());
    return;
  }
  MySqlConnection& conn = *opened;
  for (const char* sql : SCHEMA) {
    auto made = rt.block_on(vorn_core::executor::execute(conn, vorn_core::executor::Sql(sql)));
    if (!made) {
      state.SkipWithError(("schema: " + made.error().display()).c_str());
      return;
    }
  }
  CClient c;
  if (!c.plain()) {
    state.SkipWithError("the C client failed to connect over plain TCP");
    return;
  }

  const std::vector<std::string> to_describe = statements();
  if (to_describe.empty()) {
    state.SkipWithError("no statements to describe");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double vorn_s = 0, c_s = 0, ping_s = 0, vorn_ping_s = 0;
  for (auto _ : state) {
    double iteration = 0;
    bool vorn_first = true;
    for (const std::string& statement : to_describe) {
      const char* sql = statement.c_str();
      // Each side's describe and round trip, timed.
      auto vorn_side = [&] {
        const auto t0 = Clock::now();
        auto d = rt.block_on(conn.describe(sql));
        const auto t1 = Clock::now();
        const bool pinged = rt.block_on(vorn_ping(conn));
        const auto t2 = Clock::now();
        if (!d) return std::optional<std::string>("vorn failed: " + d.error().display());
        if (!pinged) return std::optional<std::string>("vorn's ping failed");
        benchmark::DoNotOptimize(d->columns().size());
        iteration += std::chrono::duration<double>(t1 - t0).count();
        vorn_s += std::chrono::duration<double>(t1 - t0).count();
        vorn_ping_s += std::chrono::duration<double>(t2 - t1).count();
        return std::optional<std::string>();
      };
      auto c_side = [&] {
        const auto t0 = Clock::now();
        const bool described = c.describe(sql);
        const auto t1 = Clock::now();
        const bool pinged = c.ping();
        const auto t2 = Clock::now();
        if (!described || !pinged) return std::optional<std::string>("the C client failed");
        c_s += std::chrono::duration<double>(t1 - t0).count();
        ping_s += std::chrono::duration<double>(t2 - t1).count();
        return std::optional<std::string>();
      };
      // The two alternate which goes first, so neither always finds its
      // server thread just woken.
      auto first = vorn_first ? vorn_side() : c_side();
      auto second = vorn_first ? c_side() : vorn_side();
      vorn_first = !vorn_first;
      if (first || second) {
        state.SkipWithError((first ? *first : *second).c_str());
        return;
      }
    }
    state.SetIterationTime(iteration);
  }
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(to_describe.size());
  state.counters["statements"] = static_cast<double>(to_describe.size());
  state.counters["vorn_us"] = vorn_s / n * 1e6;
  state.counters["c_client_us"] = c_s / n * 1e6;
  state.counters["ping_us"] = ping_s / n * 1e6;
  state.counters["vorn_ping_us"] = vorn_ping_s / n * 1e6;
  state.counters["vorn/c"] = c_s > 0 ? vorn_s / c_s : 0;
  state.counters["vorn/ping"] = ping_s > 0 ? vorn_s / ping_s : 0;
  state.counters["c/ping"] = ping_s > 0 ? c_s / ping_s : 0;
}

BENCHMARK(BM_DescribeAgainstTheCClient)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
