/*
 * Runs the socket layer over real TCP and Unix sockets against scripted peers. The connect
 * functions take a continuation; here that is EchoOnce, which receives the opened stream, sends,
 * flushes, reads back and reports. Results are therefore nested: the outer one tells whether
 * connecting worked, the inner one whether the exchange did, so the outer is checked first. A peer
 * is told to serve before the client connects, once for each connection.
 */
#include "core/src/net/socket/mod.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/loopback.hpp"
#include "support/testing/temp_dir.hpp"

using vorn_core::error::Error;
using vorn_core::net::socket::BoxedSocket;
using vorn_core::net::socket::Socket;
using vorn_core::net::socket::StreamSocket;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
using vorn_test::PeerScript;

namespace net = vorn_core::net::socket;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Sends `message`, reads until as many bytes came back (or the stream ends),
// and reports what it read and whether Nagle was off.
struct EchoOnce {
  struct Result {
    std::string echoed;
    bool no_delay = false;
    std::string kind;
  };
  using Output = vorn_core::error::Result<Result>;
  std::string message;
  bool boxed = false;
  bool read_to_end = false;

  // The call uses up the continuation, yet the coroutine only refers to the object it was called
  // on, so the caller must keep that object alive until the task ends.
  Awaitable<Output> with_socket(StreamSocket socket) && {
    Result out;
    // A Unix socket has no such option; the error-code form keeps the query from throwing there,
    // and no_delay stays false.
    asio::ip::tcp::no_delay nd;
    std::error_code ec;
    socket.inner().get_option(nd, ec);
    out.no_delay = !ec && nd.value();
    out.kind = socket.inner().local_endpoint().protocol().family() == AF_UNIX ? "unix" : "tcp";
    // The queries above have to come first, because the stream is moved from here.
    BoxedSocket box(std::move(socket));
    // The stream is boxed either way; the flag chooses between calling through the box itself and
    // calling the socket it holds.
    Socket& s = boxed ? static_cast<Socket&>(box) : box.get();
    std::vector<std::uint8_t> data = bytes(message);
    std::size_t sent = 0;
    // A write may accept only part of the data, so each round offers what is left after the first
    // `sent` bytes.
    while (sent < data.size()) {
      auto n = co_await s.write(std::span(data).subspan(sent));
      if (!n) co_return std::unexpected(Error(n.error()));
      sent += *n;
    }
    auto flushed = co_await s.flush();
    if (!flushed) co_return std::unexpected(Error(flushed.error()));
    std::vector<std::uint8_t> got;
    // Each read appends to `got`, so its size is the running total. With read_to_end the size no
    // longer matters and only a read of zero ends the loop.
    while (read_to_end || got.size() < data.size()) {
      auto n = co_await s.read(got);
      if (!n) co_return std::unexpected(Error(n.error()));
      if (*n == 0) break;
    }
    out.echoed.assign(got.begin(), got.end());
    co_return out;
  }
};

TEST(Socket, TrimsBracketsFromBothEndsOnly) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : {Case{"[::1]", "::1"}, Case{"[[::1]]", "::1"}, Case{"localhost", "localhost"},
                        Case{"a[b]c", "a[b]c"}, Case{"[]", ""}, Case{"]x[", "x"}, Case{"[::1", "::1"}}) {
    EXPECT_EQ(net::trim_host(c.in), c.out) << c.in;
  }
}

TEST(Socket, EchoOverTcpV4AndV6WithNagleOff) {
  for (std::string host : {"127.0.0.1", "[::1]", "[[::1]]"}) {
    Runtime rt;
    vorn_test::TcpPeer peer(rt.context(), net::trim_host(host));
    if (!peer.ok) {
      std::cerr << "skipping " << host << ": cannot listen there (IPv6 off?)\n";
      continue;
    }
    peer.serve(PeerScript::Echo);
    for (bool boxed : {false, true}) {
      // One call to serve covers one connection, and the boxed round opens a second.
      if (boxed) peer.serve(PeerScript::Echo);
      auto r = rt.block_on(net::connect_tcp(host, peer.port(), EchoOnce{"hello over tcp", boxed}));
      ASSERT_TRUE(r) << host << ": " << r.error().display();
      ASSERT_TRUE(*r) << host << ": " << r->error().display();
      EXPECT_EQ((*r)->echoed, "hello over tcp");
      EXPECT_TRUE((*r)->no_delay) << host;
      EXPECT_EQ((*r)->kind, "tcp");
    }
  }
}

TEST(Socket, EchoOverAUnixSocket) {
  vorn_support::testing::TempDir dir;
  Runtime rt;
  vorn_test::UnixPeer peer(rt.context(), dir.path() / "peer.sock");
  peer.serve(PeerScript::Echo);
  std::string big(100000, 'u');
  auto r = rt.block_on(net::connect_uds(peer.path.string(), EchoOnce{big}));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_TRUE(*r) << r->error().display();
  EXPECT_EQ((*r)->echoed, big);
  EXPECT_EQ((*r)->kind, "unix");
}

TEST(Socket, PeerCloseIsAReadOfZero) {
  Runtime rt;
  vorn_test::TcpPeer peer(rt.context(), "127.0.0.1");
  ASSERT_TRUE(peer.ok);
  peer.serve(PeerScript::SendThenClose, bytes("abc"));
  // The message is empty, so nothing is sent. Without read_to_end the loop would stop at 0 of 0
  // bytes and never see "abc" or the close.
  auto r = rt.block_on(net::connect_tcp("127.0.0.1", peer.port(), EchoOnce{"", false, true}));
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->echoed, "abc");
}

TEST(Socket, RefusedAndMissingAreIoErrorsNamingNoPeer) {
  Runtime rt;
  // Taken from a listener that really existed, so the number was usable on this machine a moment
  // ago.
  std::uint16_t port;
  {
    vorn_test::TcpPeer probe(rt.context(), "127.0.0.1");
    ASSERT_TRUE(probe.ok);
    port = probe.port();
  }  // closed: nothing listens there now
  auto refused = rt.block_on(net::connect_tcp("127.0.0.1", port, EchoOnce{"x"}));
  ASSERT_FALSE(refused);
  const auto* io = refused.error().get_if<Error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->error.code(), std::errc::connection_refused);
  EXPECT_EQ(refused.error().display(), "error communicating with database: Connection refused (os error 111)");

  vorn_support::testing::TempDir dir;
  auto missing = rt.block_on(net::connect_uds((dir.path() / "none.sock").string(), EchoOnce{"x"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "error communicating with database: No such file or directory (os error 2)");

  // A Unix socket address has room for about a hundred bytes of path, so 200 characters fail
  // before any lookup.
  auto too_long = rt.block_on(net::connect_uds(std::string(200, 'p'), EchoOnce{"x"}));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().get_if<Error::Io>()->error.code(), std::errc::filename_too_long);
}

// A task awaited on a context that is not a runtime of ours (run by hand here).
template <class T>
void run_outside(Awaitable<T> task, std::exception_ptr& failure) {
  asio::io_context ctx;
  // The handler gets the exception first and then the result, if the task has one; the generic
  // tail lets it fit both kinds of task.
  asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e, auto&&...) { failure = e; });
  ctx.run();
}

TEST(Socket, ConnectOutsideARuntimeIsFatal) {
  for (int uds = 0; uds < 2; ++uds) {
    std::exception_ptr failure;
    // The task is made outside the try block, so the fatal error must arrive when it runs, not
    // when it is created.
    auto task = uds ? net::connect_uds("/nowhere", EchoOnce{"x"}) : net::connect_tcp("[::1]", 1, EchoOnce{"x"});
    run_outside(std::move(task), failure);
    ASSERT_TRUE(failure);
    try {
      std::rethrow_exception(failure);
    } catch (const vorn_support::Fatal& e) {
      EXPECT_STREQ(e.what(), vorn_core::rt::kMissingRuntime);
    }
  }
}

}  // namespace
