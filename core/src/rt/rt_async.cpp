/*
 * Tracks the current runtime per thread through a pointer that Enter sets and restores.
 */
#include "core/src/rt/rt_async.hpp"

namespace vorn_core::rt::rt_async {

namespace {
thread_local Runtime* current_runtime = nullptr;
}

bool available() { return current_runtime != nullptr; }

Runtime* current() { return current_runtime; }

Enter::Enter(Runtime& runtime) : previous_(current_runtime) { current_runtime = &runtime; }

// Puts back the saved pointer, so nested Enter objects must end in reverse order, on their own
// thread.
Enter::~Enter() { current_runtime = previous_; }

}  // namespace vorn_core::rt::rt_async
