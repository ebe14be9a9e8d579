// Against the MariaDB server that scripts/with-mariadb.sh starts (scripts/test.sh
// runs every test next to one); skipped when no server is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/src/net/socket/buffered.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/mod.hpp"

using vorn_core::bytes::Bytes;
using vorn_core::net::socket::StreamSocket;
using vorn_core::net::socket::buffered::BufferedSocket;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The server speaks first: its greeting's packet header, then the protocol
// version at the start of the payload.
struct Greeting {
  std::uint32_t length = 0;
  std::uint8_t sequence_id = 0xFF;
  std::uint8_t protocol_version = 0;
};

struct ReadGreeting {
  using Output = vorn_core::error::Result<Greeting>;
  Awaitable<Output> with_socket(StreamSocket socket) && {
    BufferedSocket<StreamSocket> s(std::move(socket));
    CO_TRY_LET(header, co_await s.read(4));
    Greeting g;
    g.length = header.data()[0] | header.data()[1] << 8 | header.data()[2] << 16;
    g.sequence_id = header.data()[3];
    CO_TRY_LET(payload, co_await s.read(g.length));
    CO_TRY_ASSIGN(g.protocol_version, payload.get_u8());
    co_return g;
  }
};

class LiveServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (env("VORN_TEST_MYSQL_PORT").empty()) GTEST_SKIP() << "no test server (run through scripts/test.sh)";
  }
  static void check(const vorn_core::error::Result<vorn_core::error::Result<Greeting>>& r) {
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_TRUE(*r) << r->error().display();
    EXPECT_GT((*r)->length, 0u);
    EXPECT_LT((*r)->length, 0xFFFFFFu);
    EXPECT_EQ((*r)->sequence_id, 0);
    EXPECT_EQ((*r)->protocol_version, 10);
  }
};

TEST_F(LiveServer, GreetingOverTcp) {
  Runtime rt;
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VORN_TEST_MYSQL_PORT")));
  check(rt.block_on(vorn_core::net::socket::connect_tcp(env("VORN_TEST_MYSQL_HOST"), port, ReadGreeting{})));
  // "localhost" goes through the resolver; the server listens on 127.0.0.1.
  check(rt.block_on(vorn_core::net::socket::connect_tcp("localhost", port, ReadGreeting{})));
}

TEST_F(LiveServer, GreetingOverTheUnixSocket) {
  Runtime rt;
  check(rt.block_on(vorn_core::net::socket::connect_uds(env("VORN_TEST_MYSQL_SOCKET"), ReadGreeting{})));
}

}  // namespace
