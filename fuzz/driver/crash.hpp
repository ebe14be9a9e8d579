#pragma once
// What the standalone driver does when an input kills the process: the input
// is written to an artifact file (crash-HASH, timeout-HASH) so that it can be
// replayed and committed as a seed. Works with and without the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn_fuzz::driver::crash {

// Installs the handlers. Artifacts go to `prefix` + "crash-…"; an input that
// runs longer than `timeout_seconds` (0: never) is a timeout.
void install(const std::string& prefix, unsigned timeout_seconds);

// The input about to run (kept by pointer: it must stay alive while it runs).
void set_current(const std::uint8_t* data, std::size_t size);
// Called after each execution (the watchdog's progress count).
void finished_one();

// Writes `data` to prefix + kind + "-HASH" and returns that path.
std::string write_input(const std::string& prefix, const char* kind, const std::uint8_t* data,
                        std::size_t size);

}  // namespace vorn_fuzz::driver::crash
