// The connection cache of the blocking describe, over a connection type whose
// connects and describes do what the test tells them (by URL and by SQL
// text), so every road through the cache is seen without a server.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/rt/awaitable.hpp"
#include "macros-core/src/database/caching.hpp"
#include "macros-core/src/database/impls.hpp"
#include "support/fatal.hpp"

namespace {

using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::rt::Awaitable;
using vorn_macros_core::database::CachingDescribeBlocking;

// What the fake connections did, in order.
struct Log {
  int connect_attempts = 0;
  int connections = 0;                // successful connects; each connection's id is the count
  std::vector<int> described_on;      // the id of the connection of each describe
};
Log LOG;

struct FakeConnection {
  using Describe = vorn_macros_core::database::DatabaseExt<vorn_mysql::database::MySql>::Describe;

  struct Options {
    using Connection = FakeConnection;
    std::string url;

    // "bad:..." does not parse.
    static Result<Options> from_str(std::string_view text) {
      if (text.starts_with("bad:")) return std::unexpected(Error::config(std::string("no URL")));
      return Options{std::string(text)};
    }
    // A URL naming "refused" fails to connect.
    Awaitable<Result<FakeConnection>> connect() const {
      ++LOG.connect_attempts;
      if (url.find("refused") != std::string::npos) {
        co_return std::unexpected(Error(std::error_code(ECONNREFUSED, std::system_category())));
      }
      co_return FakeConnection{++LOG.connections};
    }
  };

  int id = 0;
  bool broken = false;

  // "refused by the server": an error on a sound connection; "connection
  // lost": an I/O failure that breaks it for good; "driver fatal": a fatal condition
  // in the middle of the describe; anything else describes.
  Awaitable<Result<Describe>> describe(std::string_view sql) {
    LOG.described_on.push_back(id);
    // Like the driver's stream: once broken, everything fails at once.
    if (broken) co_return std::unexpected(Error(std::error_code(EPIPE, std::system_category())));
    if (sql == "refused by the server") co_return std::unexpected(Error::invalid_argument("syntax error"));
    if (sql == "connection lost") {
      broken = true;
      co_return std::unexpected(Error(std::error_code(ECONNRESET, std::system_category())));
    }
    if (sql == "driver fatal") vorn_support::fatal("driver fatal");
    co_return Describe({}, Describe::Parameters(std::in_place_index<1>, 0), {});
  }
  bool is_broken() const { return broken; }
};

class DescribeCache : public ::testing::Test {
 protected:
  void SetUp() override { LOG = {}; }
  bool ok(std::string_view sql, std::string_view url) { return cache_.describe(sql, url).has_value(); }

  CachingDescribeBlocking<FakeConnection> cache_;
};

TEST_F(DescribeCache, OneConnectionPerUrlText) {
  EXPECT_TRUE(ok("SELECT 1", "mysql://a/db"));
  EXPECT_TRUE(ok("SELECT 2", "mysql://a/db"));
  EXPECT_TRUE(ok("SELECT 3", "mysql://a/db"));
  EXPECT_EQ(LOG.connections, 1);
  // One server, spelt two ways: two texts, two connections.
  EXPECT_TRUE(ok("SELECT 1", "mysql://a/db?charset=utf8mb4&ssl-mode=disabled"));
  EXPECT_TRUE(ok("SELECT 1", "mysql://a/db?ssl-mode=disabled&charset=utf8mb4"));
  EXPECT_TRUE(ok("SELECT 4", "mysql://a/db"));
  EXPECT_EQ(LOG.connections, 3);
  EXPECT_EQ(LOG.described_on, (std::vector<int>{1, 1, 1, 2, 3, 1}));
}

TEST_F(DescribeCache, AFailedConnectInsertsNothing) {
  for (int i = 0; i < 2; ++i) {
    auto r = cache_.describe("SELECT 1", "mysql://refused/db");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "error communicating with database: Connection refused (os error 111)");
  }
  EXPECT_EQ(LOG.connect_attempts, 2);  // tried again, not remembered
  auto bad = cache_.describe("SELECT 1", "bad:url");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "error with configuration: no URL");
  EXPECT_EQ(LOG.connect_attempts, 2);  // a text that does not parse never connects
  EXPECT_TRUE(LOG.described_on.empty());
}

// A refused statement keeps its connection; a connection broken under a
// describe is dropped, and the next describe connects again (instead of
// failing with the same error for the rest of the process).
TEST_F(DescribeCache, ABrokenConnectionIsReplacedAndARefusedStatementKeepsIt) {
  struct Case {
    const char* failing;
    std::string message;
    int connections_after;
  };
  const Case cases[] = {
      {"refused by the server", "syntax error", 1},
      {"connection lost", "error communicating with database: Connection reset by peer (os error 104)", 2},
  };
  for (const Case& c : cases) {
    LOG = {};
    CachingDescribeBlocking<FakeConnection> cache;
    ASSERT_TRUE(cache.describe("SELECT 1", "mysql://a/db"));
    auto failed = cache.describe(c.failing, "mysql://a/db");
    ASSERT_FALSE(failed) << c.failing;
    EXPECT_EQ(failed.error().display(), c.message);
    ASSERT_TRUE(cache.describe("SELECT 1", "mysql://a/db")) << c.failing;
    ASSERT_TRUE(cache.describe("SELECT 2", "mysql://a/db")) << c.failing;
    EXPECT_EQ(LOG.connections, c.connections_after) << c.failing;
    EXPECT_EQ(LOG.described_on.back(), c.connections_after) << c.failing;
  }
}

TEST_F(DescribeCache, AFatalConditionUnderTheLockRefusesEveryLaterDescribe) {
  ASSERT_TRUE(ok("SELECT 1", "mysql://a/db"));
  try {
    (void)cache_.describe("driver fatal", "mysql://a/db");
    ADD_FAILURE() << "no fatal condition";
  } catch (const vorn_support::Fatal& f) {
    EXPECT_STREQ(f.what(), "driver fatal");
  }
  for (const char* url : {"mysql://a/db", "mysql://b/db"}) {
    try {
      (void)cache_.describe("SELECT 1", url);
      ADD_FAILURE() << "no fatal condition for " << url;
    } catch (const vorn_support::Fatal& f) {
      EXPECT_STREQ(f.what(), "previous panic in describe call: PoisonError { .. }");
    }
  }
  EXPECT_EQ(LOG.connect_attempts, 1);
  EXPECT_EQ(LOG.described_on.size(), 2u);
}

}  // namespace
