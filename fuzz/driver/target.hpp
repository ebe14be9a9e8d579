#pragma once
// What a fuzz target provides: the libFuzzer-style entry the driver calls
// once per input, and an optional one-time setup.
#include <cstddef>
#include <cstdint>

extern "C" {
// Runs one input. Returns 0; a violated property aborts (see fuzz/support/check.hpp).
int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Called once before the first input, when the target defines it.
int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
}
