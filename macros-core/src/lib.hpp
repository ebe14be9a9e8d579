#pragma once
// The runtime runner of the query macros.
//
//   DESCRIBE_RUNTIME   the one single-thread asynchronous runtime on which every
//                      live describe runs (connecting, TLS, authentication,
//                      describing), built on first use, on the calling thread,
//                      with its I/O and timer drivers; never shut down, since
//                      the cached describe connections are bound to it for
//                      the life of the compiler process. Fatal when it cannot
//                      be built: "failed to start the asynchronous runtime: "
//                      and the operating system's error in its debug form.
//   block_on(task)     runs the task to completion on DESCRIBE_RUNTIME on the
//                      calling compiler thread (the system starts no threads).
#include <utility>

#include "core/src/rt/mod.hpp"

namespace vorn_macros_core {

inline constexpr const char* RUNTIME_START_FAILED = "failed to start the asynchronous runtime";

vorn_core::rt::Runtime& describe_runtime();

template <class T>
T block_on(vorn_core::rt::Awaitable<T> task) {
  return describe_runtime().block_on(std::move(task));
}

}  // namespace vorn_macros_core
