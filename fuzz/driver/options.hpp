#pragma once
// Command line of a fuzz target's standalone driver (libFuzzer-like flags):
//   TARGET [-runs=N] [-max_total_time=S] [-seed=N] [-max_len=N] [-timeout=S]
//          [-dict=FILE] [-save=DIR] [-artifact_prefix=PATH] PATH...
// Every PATH (a file, or a folder whose files are read, not recursively) is
// run once; then, when -runs or -max_total_time is given, mutants of those
// inputs run until either limit is reached.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vorn_fuzz::driver::options {

struct Options {
  std::uint64_t runs = 0;            // mutated executions; 0 with no time limit: replay only
  std::uint64_t max_total_time = 0;  // seconds of mutation; 0: no limit
  std::uint64_t seed = 1;
  std::size_t max_len = 4096;       // of a mutant (replayed inputs run whole)
  unsigned timeout = 20;             // seconds per input
  std::string dict;
  std::string save;                  // where inputs with new coverage are written
  std::string artifact_prefix = "./";
  std::vector<std::string> paths;
};

std::expected<Options, std::string> parse(int argc, char** argv);

}  // namespace vorn_fuzz::driver::options
