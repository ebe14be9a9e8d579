#include "fuzz/driver/coverage.hpp"

#include <cstring>

namespace vorn_fuzz::driver::coverage {
namespace {

std::uint8_t own_map[default_map_size];
std::uint8_t* current = own_map;
std::size_t mask = default_map_size - 1;
// Shifted id of the previous block; per thread, so threads do not mix edges.
thread_local std::uintptr_t previous __attribute__((tls_model("initial-exec"))) = 0;

}  // namespace

std::uint8_t* map() { return current; }
std::size_t map_size() { return mask + 1; }

void use_map(std::uint8_t* m, std::size_t size) {
  std::size_t pow = 1;
  while (pow * 2 <= size) pow *= 2;
  current = m;
  mask = pow - 1;
}

void reset() {
  std::memset(current, 0, mask + 1);
  previous = 0;
}

void reset_previous() { previous = 0; }

}  // namespace vorn_fuzz::driver::coverage

// Called by every instrumented basic block; the return address names the block.
extern "C" void __sanitizer_cov_trace_pc() {
  using namespace vorn_fuzz::driver::coverage;
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = (pc * 0x9E3779B97F4A7C15ull) >> 40;
  std::uint8_t& count = current[(block ^ previous) & mask];
  count = static_cast<std::uint8_t>(count + 1);
  count = static_cast<std::uint8_t>(count + (count == 0));  // a hot edge never reads as unseen
  previous = block >> 1;
}
