// main() of every fuzz target: the AFL++ adapter when afl-fuzz runs the
// target, the standalone replay-and-mutate driver otherwise.
#include <cstdio>
#include <string>

#include "fuzz/driver/afl.hpp"
#include "fuzz/driver/options.hpp"
#include "fuzz/driver/standalone.hpp"
#include "fuzz/driver/target.hpp"

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  if (vorn_fuzz::driver::afl::requested()) return vorn_fuzz::driver::afl::run(argc > 1 ? argv[1] : nullptr);
  auto options = vorn_fuzz::driver::options::parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "vorn-fuzz: %s\n", options.error().c_str());
    return 2;
  }
  std::string name = argv[0];
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  return vorn_fuzz::driver::standalone::run(name, *options);
}
