#pragma once
// The driver that needs nothing but the target: replays a corpus, then runs
// seeded mutants of it. When the libraries are built with coverage
// instrumentation it keeps every mutant that reaches a new edge (or a new hit
// count bucket of one), so the corpus grows towards unexplored code.
#include <string>

#include "fuzz/driver/options.hpp"

namespace vorn_fuzz::driver::standalone {

int run(const std::string& name, const options::Options& options);

}  // namespace vorn_fuzz::driver::standalone
