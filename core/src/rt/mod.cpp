#include "core/src/rt/mod.hpp"

namespace vorn_core::rt {

void Runtime::run_until(const bool& finished) {
  // A context that ran out of work is stopped until restarted.
  context_.restart();
  while (!finished) {
    // No handler left to run: the task waits on nothing that can ever wake it.
    if (context_.run_one() == 0) break;
  }
}

}  // namespace vorn_core::rt
