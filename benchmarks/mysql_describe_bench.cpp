// The client's own work in a describe, without a network: a connection over
// an in-memory socket that answers every COM_STMT_PREPARE with the same
// reply (one parameter, `columns` result columns, EOF packets deprecated),
// each describe run to completion by block_on as the query macros run it.
// What this costs is what a describe adds to the server's round trip.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/mod.hpp"
#include "mysql/src/connection/mod.hpp"
#include "mysql/src/io/buf_mut.hpp"

namespace {

namespace buf_mut = vorn_mysql::io::buf_mut;
using vorn_core::net::socket::IoResult;
using vorn_core::rt::Awaitable;
using ByteVec = std::vector<std::uint8_t>;

void put_packet(ByteVec& out, std::uint8_t id, const ByteVec& payload) {
  buf_mut::put_uint_le(out, payload.size(), 3);
  out.push_back(id);
  out.insert(out.end(), payload.begin(), payload.end());
}

ByteVec definition(std::string_view name, std::uint8_t type) {
  ByteVec out;
  for (std::string_view s : {std::string_view("def"), std::string_view("app"), std::string_view("users"),
                             std::string_view("users"), name, name}) {
    buf_mut::put_bytes_lenenc(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }
  out.insert(out.end(), {0x0C, 0x2D, 0x00, 0xFC, 0x03, 0x00, 0x00, type, 0x01, 0x10, 0x00, 0x00, 0x00});
  return out;
}

ByteVec prepare_reply(std::size_t columns) {
  ByteVec out;
  ByteVec ok = {0x00, 0x01, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(columns), 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  put_packet(out, 1, ok);
  put_packet(out, 2, definition("?", 0xFD));
  for (std::size_t i = 0; i < columns; ++i) {
    put_packet(out, static_cast<std::uint8_t>(3 + i), definition("column_" + std::to_string(i), 0xFD));
  }
  return out;
}

// Answers each COM_STMT_PREPARE it is sent with `reply`; takes every other write.
struct PreparingServer final : vorn_core::net::socket::Socket {
  ByteVec reply;
  ByteVec pending;
  std::size_t at = 0;

  Awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), pending.size() - at);
    std::memcpy(into.data(), pending.data() + at, n);
    at += n;
    co_return n;
  }
  Awaitable<IoResult<std::size_t>> write_some(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > 4 && bytes[4] == 0x16) {
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
      at = 0;
      pending.insert(pending.end(), reply.begin(), reply.end());
    }
    co_return bytes.size();
  }
  Awaitable<IoResult<void>> shutdown() override { co_return IoResult<void>{}; }
};

void BM_DescribeInMemory(benchmark::State& state) {
  using namespace vorn_mysql;
  PreparingServer server;
  server.reply = prepare_reply(static_cast<std::size_t>(state.range(0)));
  connection::MySqlStream<vorn_core::net::socket::BoxedSocket> stream(
      collation::CharSet::utf8mb4, collation::Collation::utf8mb4_unicode_ci, false,
      vorn_core::net::socket::BoxedSocket(std::move(server)));
  stream.capabilities = protocol::capabilities::Capabilities::requested(false);
  auto inner = std::make_unique<connection::MySqlConnectionInner>(connection::MySqlConnectionInner{
      std::move(stream), 0, {}, vorn_core::common::statement_cache::StatementCache<connection::CachedStatement>(100),
      {}});
  connection::MySqlConnection conn(std::move(inner));
  vorn_core::rt::Runtime rt;
  for (auto _ : state) {
    auto d = rt.block_on(conn.describe("SELECT * FROM users WHERE id = ?"));
    if (!d) {
      state.SkipWithError(d.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(d->columns().size());
  }
}
BENCHMARK(BM_DescribeInMemory)->Arg(1)->Arg(5)->Arg(20);

}  // namespace
