#pragma once
// The runtime glue: a single-threaded asynchronous runtime and what runs on it.
//
//   Runtime            one asio::io_context, driven only by block_on on the calling
//                      thread; it starts no threads. Sockets opened inside a task stay
//                      bound to it, so a runtime that keeps connections between calls
//                      lives as long as they do (the describe runtime: the whole process).
//   block_on(task)     runs the task to completion on the calling thread and returns its
//                      value; it returns as soon as the task is done (other tasks spawned
//                      on the context stay suspended there until the next block_on). An exception thrown inside the task (a Fatal, say) arrives
//                      at the completion as an exception_ptr and is rethrown here, on the
//                      calling thread, so the bridge reports it as usual. Calls from
//                      several threads take turns; a call from inside a running task is
//                      the fatal condition kNestedBlockOn.
//   missing_rt(...)    the fatal condition of work that needs a runtime and has none.
//   spawn_blocking(f)  blocking work as an awaitable JoinHandle. There is no pool thread:
//                      f runs on the runtime's thread when the handle is awaited (nothing
//                      else can run meanwhile anyway). Needs a current runtime (else
//                      missing_rt, at the call). An exception from f is the fatal
//                      condition "spawned task panicked: " + its what().
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/src/rt/asio.hpp"
#include "core/src/rt/rt_async.hpp"
#include "support/fatal.hpp"

namespace vorn_core::rt {

inline constexpr const char* kMissingRuntime = "this functionality requires a context of the asynchronous runtime";
inline constexpr const char* kNestedBlockOn =
    "cannot block on a task from inside the asynchronous runtime (block_on called within a running task)";

template <class... T>
[[noreturn]] void missing_rt(T&&...) {
  vorn_support::fatal(kMissingRuntime);
}

class Runtime {
 public:
  Runtime() : context_(1) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& context() { return context_; }

  template <class T>
  T block_on(Awaitable<T> task);

 private:
  // The task's value, shared with its frame so that a task still suspended
  // when block_on gives up never points into a dead stack.
  template <class T>
  using Slot = std::shared_ptr<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>>;

  template <class T>
  static Awaitable<void> store(Awaitable<T> task, Slot<T> out) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out->emplace(true);
    } else {
      out->emplace(co_await std::move(task));
    }
  }
  // Spawns the task and drives the context until it is done, rethrowing
  // what it threw. Not a template: Asio's spawning machinery is compiled
  // once, here, whatever the tasks' value types.
  void run_to_completion(Awaitable<void> task);
  void run_until(const bool& finished);

  asio::io_context context_;
  std::mutex mutex_;
};

template <class T>
T Runtime::block_on(Awaitable<T> task) {
  auto value = std::make_shared<typename Slot<T>::element_type>();
  run_to_completion(store<T>(std::move(task), value));
  if (!*value) vorn_support::fatal("the asynchronous task was stopped before it completed");
  if constexpr (!std::is_void_v<T>) return std::move(**value);
}

template <class T>
using JoinHandle = Awaitable<T>;

namespace detail {

template <class F>
Awaitable<std::invoke_result_t<F&>> run_blocking(F f) {
  std::string what;
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      f();
      co_return;
    } else {
      co_return f();
    }
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  vorn_support::fatal("spawned task panicked: " + what);
}

}  // namespace detail

template <class F>
JoinHandle<std::invoke_result_t<F&>> spawn_blocking(F f) {
  if (!rt_async::available()) missing_rt(std::move(f));
  return detail::run_blocking(std::move(f));
}

}  // namespace vorn_core::rt
