// Opening a connection (connect and authenticate) to the MariaDB server of
// scripts/with-mariadb.sh: vorn's MySqlConnection::establish next to
// Debian's C client library (libmariadb, a benchmark peer only, linked into
// nothing else), plain over TCP and with TLS in the required mode (any
// certificate accepted, on both sides). The two alternate within each
// iteration; the counters report each one's mean time and the ratio
// vorn / C client. Both close the connection after it is authenticated.
// Run through scripts/connect-bench.sh.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/src/rt/mod.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/src/options/mod.hpp"

namespace {

using vorn_mysql::options::MySqlConnectOptions;
using vorn_mysql::options::MySqlSslMode;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool vorn_connect(vorn_core::rt::Runtime& rt, const MySqlConnectOptions& options) {
  auto c = rt.block_on(vorn_mysql::connection::MySqlConnection::establish(options));
  return c.has_value();
}

bool c_client_connect(bool tls) {
  MYSQL* m = mysql_init(nullptr);
  if (!m) return false;
  if (tls) {
    const my_bool yes = 1, no = 0;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
  }
  const unsigned port = static_cast<unsigned>(std::stoi(env("VORN_TEST_MYSQL_PORT")));
  const bool ok = mysql_real_connect(m, env("VORN_TEST_MYSQL_HOST").c_str(), env("VORN_TEST_MYSQL_USER").c_str(),
                                     env("VORN_TEST_MYSQL_PASSWORD").c_str(), env("VORN_TEST_MYSQL_DATABASE").c_str(),
                                     port, nullptr, 0) != nullptr;
  mysql_close(m);
  return ok;
}

void run(benchmark::State& state, bool tls) {
  if (env("VORN_TEST_MYSQL_PORT").empty()) {
    state.SkipWithError("no server: run through scripts/connect-bench.sh");
    return;
  }
  MySqlConnectOptions options;
  options.host(env("VORN_TEST_MYSQL_HOST"))
      .port(static_cast<std::uint16_t>(std::stoi(env("VORN_TEST_MYSQL_PORT"))))
      .username(env("VORN_TEST_MYSQL_USER"))
      .password(env("VORN_TEST_MYSQL_PASSWORD"))
      .database(env("VORN_TEST_MYSQL_DATABASE"))
      .ssl_mode(tls ? MySqlSslMode::Required : MySqlSslMode::Disabled);
  vorn_core::rt::Runtime rt;
  using Clock = std::chrono::steady_clock;
  double vorn_s = 0, c_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!vorn_connect(rt, options)) state.SkipWithError("vorn failed to connect");
    const auto t1 = Clock::now();
    if (!c_client_connect(tls)) state.SkipWithError("the C client failed to connect");
    const auto t2 = Clock::now();
    vorn_s += std::chrono::duration<double>(t1 - t0).count();
    c_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["vorn_us"] = vorn_s / n * 1e6;
  state.counters["c_client_us"] = c_s / n * 1e6;
  state.counters["ratio"] = c_s > 0 ? vorn_s / c_s : 0;
}

void BM_ConnectPlainTcp(benchmark::State& state) { run(state, false); }
void BM_ConnectTlsRequired(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ConnectPlainTcp)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ConnectTlsRequired)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
