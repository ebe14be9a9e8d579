#include "core/src/rt/mod.hpp"

namespace vorn_core::rt {

void Runtime::run_to_completion(Awaitable<void> task) {
  if (rt_async::available()) vorn_support::fatal(kNestedBlockOn);
  std::lock_guard lock(mutex_);
  rt_async::Enter enter(*this);
  // Shared with the completion handler, which outlives this call when the
  // task is left suspended.
  struct Done {
    std::exception_ptr failure;
    bool finished = false;
  };
  auto done = std::make_shared<Done>();
  asio::co_spawn(context_, std::move(task), [done](std::exception_ptr e) {
    done->failure = std::move(e);
    done->finished = true;
  });
  run_until(done->finished);
  if (done->failure) std::rethrow_exception(done->failure);
}

void Runtime::run_until(const bool& finished) {
  // A context that ran out of work is stopped until restarted.
  context_.restart();
  while (!finished) {
    // No handler left to run: the task waits on nothing that can ever wake it.
    if (context_.run_one() == 0) break;
  }
}

}  // namespace vorn_core::rt
