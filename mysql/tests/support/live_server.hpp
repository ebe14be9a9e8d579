#pragma once
// For tests against the MariaDB server of scripts/with-mariadb.sh: its
// settings from the environment, and the rows of a plain statement as text.
//
//   if (setting("VORN_TEST_MYSQL_URL").empty()) GTEST_SKIP() << "no test server";
//   auto rows = rt.block_on(rows_of(conn, "SELECT ID FROM information_schema.PROCESSLIST"));
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/executor.hpp"
#include "core/src/rt/awaitable.hpp"
#include "mysql/src/connection/mod.hpp"

namespace vorn_test::live_server {

// A setting of the test server; empty when unset.
inline std::string setting(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Each row's values, NULL as none.
using Rows = std::vector<std::vector<std::optional<std::string>>>;

inline vorn_core::rt::Awaitable<vorn_core::error::Result<Rows>> rows_of(vorn_mysql::connection::MySqlConnection& conn,
                                                                       std::string sql) {
  Rows rows;
  std::optional<vorn_core::error::Error> failed;
  auto sink = [&](vorn_core::error::Result<vorn_mysql::connection::executor::Item> item) {
    if (!item) {
      failed.emplace(std::move(item).error());
      return false;
    }
    if (const auto* row = std::get_if<1>(&*item)) {
      auto& out = rows.emplace_back();
      for (std::size_t i = 0; i < row->row.len(); ++i) {
        auto v = row->row.get(i);
        out.push_back(v ? std::optional<std::string>(std::string(v->begin(), v->end())) : std::nullopt);
      }
    }
    return true;
  };
  auto stream = conn.fetch_many(vorn_core::executor::Sql(sql));
  auto run = std::move(stream).for_each(sink);
  co_await std::move(run);
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return rows;
}

}  // namespace vorn_test::live_server
