#pragma once
// In-process peers for socket tests: a listener on a loopback address or a Unix
// socket, run as a task on the test's runtime next to the client, so one
// block_on drives both ends.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/write.hpp>

#include "core/src/rt/asio.hpp"

namespace vorn_test {

using vorn_core::rt::Awaitable;
using vorn_core::rt::use_result;

// What a peer does with one accepted connection.
enum class PeerScript {
  Echo,          // sends back everything it reads, until the client closes
  SendThenClose, // sends `payload` and closes
};

template <class Socket>
Awaitable<void> run_peer(Socket socket, PeerScript script, std::vector<std::uint8_t> payload) {
  if (script == PeerScript::SendThenClose) {
    co_await asio::async_write(socket, asio::buffer(payload), use_result);
    co_return;
  }
  std::vector<std::uint8_t> buf(4096);
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf), use_result);
    if (ec) co_return;
    auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(buf.data(), n), use_result);
    if (wec) co_return;
  }
}

template <class Acceptor>
Awaitable<void> accept_one(Acceptor& acceptor, PeerScript script, std::vector<std::uint8_t> payload) {
  auto [ec, socket] = co_await acceptor.async_accept(use_result);
  if (ec) co_return;
  co_await run_peer(std::move(socket), script, std::move(payload));
}

// A TCP listener on `address` port 0 (the system picks a free one). `ok` is
// false where the address cannot be bound (IPv6 switched off, say).
struct TcpPeer {
  asio::ip::tcp::acceptor acceptor;
  bool ok = false;

  TcpPeer(asio::io_context& ctx, const std::string& address) : acceptor(ctx) {
    std::error_code ec;
    auto addr = asio::ip::make_address(address, ec);
    if (ec) return;
    asio::ip::tcp::endpoint ep(addr, 0);
    acceptor.open(ep.protocol(), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    ok = !ec;
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  void serve(PeerScript script, std::vector<std::uint8_t> payload = {}) {
    asio::co_spawn(acceptor.get_executor(), accept_one(acceptor, script, std::move(payload)), asio::detached);
  }
};

struct UnixPeer {
  asio::local::stream_protocol::acceptor acceptor;
  std::filesystem::path path;

  UnixPeer(asio::io_context& ctx, std::filesystem::path p)
      : acceptor(ctx, asio::local::stream_protocol::endpoint(p.string())), path(std::move(p)) {}
  void serve(PeerScript script, std::vector<std::uint8_t> payload = {}) {
    asio::co_spawn(acceptor.get_executor(), accept_one(acceptor, script, std::move(payload)), asio::detached);
  }
};

}  // namespace vorn_test
