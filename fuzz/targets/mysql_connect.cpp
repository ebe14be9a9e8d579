// The connection phase against a server whose bytes come from the fuzzer.
// Input: byte 0 picks the options (bits 0-1: TLS mode disabled, preferred,
// required, verify_identity; bit 2: a password; bit 3: a database), byte 1 the
// size of the socket reads (1 + byte1 % 64 bytes), the rest is everything the
// server sends, through an in-memory socket (its writes are taken and
// dropped; after the input the stream ends). Properties: the phase ends with
// an error or a connection, never a crash or a hang; and no single allocation
// is larger than 1 MiB, so nothing is allocated from a length the bytes chose
// (the input is at most a few KiB).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/mod.hpp"
#include "fuzz/support/check.hpp"
#include "mysql/src/connection/establish.hpp"
#include "mysql/src/options/mod.hpp"

namespace {

std::size_t largest_allocation = 0;
bool tracking = false;

void* allocate(std::size_t n) {
  if (tracking && n > largest_allocation) largest_allocation = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Named (not anonymous): coroutine frames of the TLS layer hold it.
namespace fuzz_mysql_connect {

using vorn_core::net::socket::IoResult;
using vorn_core::rt::Awaitable;

struct ServerBytes final : vorn_core::net::socket::Socket {
  std::span<const std::uint8_t> rest;
  std::size_t chunk = 1;

  Awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min({into.size(), rest.size(), chunk});
    if (n) std::memcpy(into.data(), rest.data(), n);
    rest = rest.subspan(n);
    co_return n;
  }
  Awaitable<IoResult<std::size_t>> write_some(std::span<const std::uint8_t> bytes) override {
    co_return bytes.size();
  }
  Awaitable<IoResult<void>> shutdown() override { co_return IoResult<void>{}; }
};

}  // namespace fuzz_mysql_connect

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using vorn_mysql::options::MySqlSslMode;
  constexpr MySqlSslMode modes[] = {MySqlSslMode::Disabled, MySqlSslMode::Preferred, MySqlSslMode::Required,
                                    MySqlSslMode::VerifyIdentity};
  vorn_mysql::options::MySqlConnectOptions options;
  options.username("fuzz").ssl_mode(modes[data[0] & 3]);
  if (data[0] & 4) options.password("fuzz password");
  if (data[0] & 8) options.database("fuzz_db");
  fuzz_mysql_connect::ServerBytes socket;
  socket.chunk = 1 + data[1] % 64;
  socket.rest = std::span<const std::uint8_t>(data + 2, size - 2);

  auto handshake = vorn_mysql::connection::establish::DoHandshake::create(options);
  VORN_FUZZ_CHECK(handshake.has_value(), "the default options are valid");
  vorn_core::rt::Runtime rt;
  largest_allocation = 0;
  tracking = true;
  auto result = rt.block_on(std::move(*handshake).do_handshake(std::move(socket)));
  tracking = false;
  // Either way it ended; an error names what went wrong.
  if (!result) VORN_FUZZ_CHECK(!result.error().display().empty(), "an error without a message");
  VORN_FUZZ_CHECK(largest_allocation <= (std::size_t{1} << 20), "an allocation of {} bytes", largest_allocation);
  return 0;
}
