#pragma once
// Edge coverage from g++'s -fsanitize-coverage=trace-pc: every instrumented
// basic block calls __sanitizer_cov_trace_pc, which counts the edge (previous
// block, this block) in a byte map, the way AFL++ lays its map out. The map
// is the driver's own, or AFL++'s shared memory when AFL++ runs the target.
#include <cstddef>
#include <cstdint>

namespace vorn_fuzz::driver::coverage {

inline constexpr std::size_t default_map_size = 1 << 16;

// The map the callback writes into (its size is a power of two).
std::uint8_t* map();
std::size_t map_size();
// Redirects the callback to `map` (size rounded down to a power of two).
void use_map(std::uint8_t* map, std::size_t size);
// Starts a new execution: clears the map and forgets the previous block.
void reset();
// Forgets the previous block only (the caller clears the map).
void reset_previous();

}  // namespace vorn_fuzz::driver::coverage
