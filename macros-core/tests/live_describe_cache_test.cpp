// The MySQL blocking describe (the process-wide connection cache) against the
// MariaDB server of scripts/with-mariadb.sh; skipped when no server is given.
// Each test logs in as a user of its own, so its connections can be told apart
// in the server's process list from those of tests running at the same time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/src/connection.hpp"
#include "core/src/executor.hpp"
#include "core/src/rt/mod.hpp"
#include "macros-core/src/database/impls.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/tests/support/live_server.hpp"

namespace {

using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::executor::Sql;
using vorn_core::rt::Runtime;
using vorn_macros_core::database::DatabaseExt;
using vorn_mysql::connection::MySqlConnection;
using vorn_mysql::database::MySql;
using vorn_test::live_server::rows_of;
using vorn_test::live_server::setting;
using vorn_test::live_server::Rows;

std::string percent_encode(std::string_view s) {
  std::string out;
  for (const unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

class LiveDescribeCache : public ::testing::Test {
 protected:
  void SetUp() override {
    if (setting("VORN_TEST_MYSQL_URL").empty()) GTEST_SKIP() << "no test server (run through scripts/test.sh)";
    auto admin = rt_.block_on(vorn_core::connection::connect<MySqlConnection>(setting("VORN_TEST_MYSQL_URL")));
    ASSERT_TRUE(admin) << admin.error().display();
    admin_.emplace(std::move(*admin));
    user_ = fmt::format("vorn_cache_{}_{}", ::getpid(), std::random_device()() % 100000);
    exec(fmt::format("CREATE USER '{0}'@'%' IDENTIFIED BY '{1}', '{0}'@'localhost' IDENTIFIED BY '{1}'", user_,
                     PASSWORD));
    exec(fmt::format("GRANT SELECT ON {0}.* TO '{1}'@'%', '{1}'@'localhost'", setting("VORN_TEST_MYSQL_DATABASE"), user_));
  }
  void TearDown() override {
    if (admin_) exec(fmt::format("DROP USER IF EXISTS '{0}'@'%', '{0}'@'localhost'", user_));
  }

  void exec(const std::string& sql) {
    auto r = rt_.block_on(vorn_core::executor::execute(*admin_, Sql(sql)));
    ASSERT_TRUE(r) << sql << ": " << r.error().display();
  }
  // The first value of each row.
  std::vector<std::string> values(const std::string& sql) {
    auto r = rt_.block_on(rows_of(*admin_, sql));
    EXPECT_TRUE(r) << sql << ": " << r.error().display();
    std::vector<std::string> out;
    for (const auto& row : r ? *r : Rows{}) out.push_back(row.empty() || !row[0] ? "NULL" : *row[0]);
    return out;
  }
  // The server's ids of this test user's connections.
  std::vector<std::string> sessions() {
    return values(fmt::format("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '{}' ORDER BY ID", user_));
  }
  // The user's URL over TCP; `password` percent-encoded into it.
  std::string url(std::string_view password, std::string_view query = "") const {
    return fmt::format("mysql://{}:{}@{}:{}/{}{}", user_, percent_encode(password), setting("VORN_TEST_MYSQL_HOST"),
                       setting("VORN_TEST_MYSQL_PORT"), setting("VORN_TEST_MYSQL_DATABASE"), query);
  }

  // Needs percent-escapes in a URL, and shows if any message repeats it.
  static constexpr std::string_view PASSWORD = "S3cret-p@ss:w/rd?#%x";

  Runtime rt_;
  std::optional<MySqlConnection> admin_;
  std::string user_;
};

// One connection for every describe of the URL; a server error keeps it;
// when the server drops it, the describe that finds out fails, and the next
// one connects again.
TEST_F(LiveDescribeCache, OneConnectionKeptUntilTheServerDropsIt) {
  const std::string u = url(PASSWORD);
  for (int i = 0; i < 5; ++i) {
    auto d = DatabaseExt<MySql>::describe_blocking("SELECT ? AS n", u);
    ASSERT_TRUE(d) << d.error().display();
  }
  auto refused = DatabaseExt<MySql>::describe_blocking("SELECT * FROM no_such_table", u);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("1146"), std::string::npos) << refused.error().display();
  const auto first = sessions();
  ASSERT_EQ(first.size(), 1u);

  exec("KILL CONNECTION " + first[0]);
  for (int i = 0; i < 100 && !sessions().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto lost = DatabaseExt<MySql>::describe_blocking("SELECT 1", u);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().get_if<Error::Io>()) << lost.error().display();

  auto again = DatabaseExt<MySql>::describe_blocking("SELECT 1", u);
  ASSERT_TRUE(again) << again.error().display();
  const auto second = sessions();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
}

// Whatever fails, no message shows the password of the URL (as written or
// percent-encoded).
TEST_F(LiveDescribeCache, NoMessageShowsThePassword) {
  const std::string host = setting("VORN_TEST_MYSQL_HOST");
  struct Case {
    const char* what;
    std::string url;
    const char* sql;
  };
  const Case cases[] = {
      {"wrong password", url("not-" + std::string(PASSWORD)), "SELECT 1"},
      {"refused connection", fmt::format("mysql://{}:{}@127.0.0.1:1/db", user_, percent_encode(PASSWORD)), "SELECT 1"},
      {"TLS failure", url(PASSWORD, "?ssl-mode=verify_identity"), "SELECT 1"},
      {"bad URL", url(PASSWORD, "?ssl-mode=sometimes"), "SELECT 1"},
      {"port out of range", fmt::format("mysql://{}:{}@{}:99999/db", user_, percent_encode(PASSWORD), host),
       "SELECT 1"},
      {"server error", url(PASSWORD), "SELEC 1"},
  };
  for (const Case& c : cases) {
    auto r = DatabaseExt<MySql>::describe_blocking(c.sql, c.url);
    ASSERT_FALSE(r) << c.what;
    for (const std::string& text : {r.error().display(), r.error().debug()}) {
      EXPECT_EQ(text.find(PASSWORD), std::string::npos) << c.what << ": " << text;
      EXPECT_EQ(text.find(percent_encode(PASSWORD)), std::string::npos) << c.what << ": " << text;
      EXPECT_EQ(text.find("S3cret"), std::string::npos) << c.what << ": " << text;
    }
  }
}

}  // namespace
