#pragma once
// For targets that play a server's side from the fuzzer's bytes:
//
//   ServerBytes            an in-memory socket: reads deliver `rest`, `chunk`
//                          bytes at most per read, then the end of the stream;
//                          writes are taken and dropped
//   largest_allocation()   with VORN_FUZZ_WATCH_ALLOCATIONS defined before the
//                          include (in the target's one file: it replaces the
//                          global operator new and delete): the largest single
//                          allocation made while watch_allocations(true) was on
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "core/src/net/socket/mod.hpp"

// Named (not anonymous): coroutine frames of the layers above hold it.
namespace vorn_fuzz::support::server_bytes {

struct ServerBytes final : vorn_core::net::socket::Socket {
  std::span<const std::uint8_t> rest;
  std::size_t chunk = 1;

  vorn_core::rt::Awaitable<vorn_core::net::socket::IoResult<std::size_t>> read_some(
      std::span<std::uint8_t> into) override {
    const std::size_t n = std::min({into.size(), rest.size(), chunk});
    if (n) std::memcpy(into.data(), rest.data(), n);
    rest = rest.subspan(n);
    co_return n;
  }
  vorn_core::rt::Awaitable<vorn_core::net::socket::IoResult<std::size_t>> write_some(
      std::span<const std::uint8_t> bytes) override {
    co_return bytes.size();
  }
  vorn_core::rt::Awaitable<vorn_core::net::socket::IoResult<void>> shutdown() override {
    co_return vorn_core::net::socket::IoResult<void>{};
  }
};

namespace detail {
inline std::size_t largest = 0;
inline bool watching = false;
inline void* allocate(std::size_t n) {
  if (watching && n > largest) largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace detail

// Starts (resetting the figure) or stops watching.
inline void watch_allocations(bool on) {
  if (on) detail::largest = 0;
  detail::watching = on;
}
inline std::size_t largest_allocation() { return detail::largest; }

}  // namespace vorn_fuzz::support::server_bytes

#ifdef VORN_FUZZ_WATCH_ALLOCATIONS
void* operator new(std::size_t n) { return vorn_fuzz::support::server_bytes::detail::allocate(n); }
void* operator new[](std::size_t n) { return vorn_fuzz::support::server_bytes::detail::allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
