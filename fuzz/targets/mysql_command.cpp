// The command phase against a server whose bytes come from the fuzzer.
// Input: byte 0 picks the capabilities and the first operation (bit 0: EOF
// packets deprecated; bits 1-2: a describe, a plain-SQL run, a run with an
// argument through a statement cache of one, a run with an argument that is
// not kept; bit 3: the consumer of a run stops after its first item), byte 1
// the size of the socket reads (1 + byte1 % 64 bytes), the rest is
// everything the server sends, through an in-memory socket (writes are taken
// and dropped; after the input the stream ends). A describe follows the
// first operation on the same connection, so what the first one leaves owed
// is read by the second. Properties: both end, with an error or a result,
// never a crash or a hang; and no single allocation is larger than 1 MiB, so
// no count the bytes chose is trusted with an allocation.
#define VORN_FUZZ_WATCH_ALLOCATIONS
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/src/executor.hpp"
#include "core/src/rt/mod.hpp"
#include "fuzz/support/check.hpp"
#include "fuzz/support/server_bytes.hpp"
#include "mysql/src/connection/mod.hpp"

// Named (not anonymous): coroutine frames hold these.
namespace fuzz_mysql_command {

using vorn_core::error::BoxDynError;
using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::rt::Awaitable;
using vorn_mysql::connection::MySqlConnection;
using vorn_mysql::connection::executor::Item;

// A statement with one INT argument.
struct WithArgument {
  bool keep;
  std::string_view sql() const { return "SELECT ?"; }
  template <class Args>
  std::expected<std::optional<Args>, BoxDynError> take_arguments() {
    Args a;
    a.types.push_back(vorn_mysql::type_info::MySqlTypeInfo::binary(vorn_mysql::protocol::text::column::ColumnType::Long));
    a.null_bitmap.push(false);
    a.values = {1, 0, 0, 0};
    return std::optional<Args>(std::move(a));
  }
  bool persistent() const { return keep; }
};

template <class S>
Awaitable<void> consume(MySqlConnection& conn, S statement, bool stop_early) {
  auto stream = conn.fetch_many(std::move(statement));
  auto sink = [stop_early](Result<Item> item) {
    if (!item) VORN_FUZZ_CHECK(!item.error().display().empty(), "an error without a message");
    return !stop_early;
  };
  auto run = std::move(stream).for_each(sink);
  co_await std::move(run);
}

Awaitable<void> session(MySqlConnection& conn, std::uint8_t choice) {
  const bool stop_early = choice & 8;
  switch ((choice >> 1) & 3) {
    case 0: {
      auto d = conn.describe("SELECT 1");
      (void)co_await std::move(d);
      break;
    }
    case 1: {
      auto run = consume(conn, vorn_core::executor::Sql("SELECT 1"), stop_early);
      co_await std::move(run);
      break;
    }
    default: {
      auto run = consume(conn, WithArgument{((choice >> 1) & 3) == 2}, stop_early);
      co_await std::move(run);
      break;
    }
  }
  auto next = conn.describe("SELECT 2");
  auto described = co_await std::move(next);
  if (!described) VORN_FUZZ_CHECK(!described.error().display().empty(), "an error without a message");
}

}  // namespace fuzz_mysql_command

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using namespace vorn_mysql;
  vorn_fuzz::support::server_bytes::ServerBytes socket;
  socket.chunk = 1 + data[1] % 64;
  socket.rest = std::span<const std::uint8_t>(data + 2, size - 2);

  vorn_core::rt::Runtime rt;
  {
    connection::MySqlStream<vorn_core::net::socket::BoxedSocket> stream(
        collation::CharSet::utf8mb4, collation::Collation::utf8mb4_unicode_ci, false,
        vorn_core::net::socket::BoxedSocket(std::move(socket)));
    stream.capabilities = protocol::capabilities::Capabilities::requested(false);
    if (!(data[0] & 1)) stream.capabilities.remove(protocol::capabilities::Capabilities::DEPRECATE_EOF);
    auto inner = std::make_unique<connection::MySqlConnectionInner>(connection::MySqlConnectionInner{
        std::move(stream), 0, {}, vorn_core::common::statement_cache::StatementCache<connection::CachedStatement>(1),
        {}});
    connection::MySqlConnection conn(std::move(inner));
    using namespace vorn_fuzz::support::server_bytes;
    watch_allocations(true);
    rt.block_on(fuzz_mysql_command::session(conn, data[0]));
    watch_allocations(false);
  }
  VORN_FUZZ_CHECK(vorn_fuzz::support::server_bytes::largest_allocation() <= (std::size_t{1} << 20),
                  "an allocation of {} bytes", vorn_fuzz::support::server_bytes::largest_allocation());
  return 0;
}
