#pragma once
// Whether an asynchronous runtime context is current on the calling thread: true
// while Runtime::block_on drives a task on this thread (that is, inside the task),
// false everywhere else.
namespace vorn_core::rt {
class Runtime;
}

namespace vorn_core::rt::rt_async {

bool available();

// The runtime that is current on this thread, or null.
Runtime* current();

// Makes a runtime current on this thread for its lifetime (block_on uses it).
class Enter {
 public:
  explicit Enter(Runtime& runtime);
  ~Enter();
  Enter(const Enter&) = delete;
  Enter& operator=(const Enter&) = delete;

 private:
  Runtime* previous_;
};

}  // namespace vorn_core::rt::rt_async
