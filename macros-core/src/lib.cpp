#include "macros-core/src/lib.hpp"

#include <optional>
#include <string>
#include <system_error>

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>

#include "core/src/error.hpp"
#include "support/fatal.hpp"
#include "support/lazy.hpp"

namespace vorn_macros_core {
namespace {

// Built once; a failure to build is kept (no exception leaves the lazy
// holder's construction), so it is reported the same way each time.
struct DescribeRuntime {
  std::optional<vorn_core::rt::Runtime> runtime;
  std::error_code failure;

  DescribeRuntime() {
    try {
      runtime.emplace();
      // Asio brings up a context's reactor (and the descriptors it needs)
      // only when the first socket or timer is made; a timer made here brings
      // it up now, so a runtime that cannot start fails as such, not later
      // as an odd failure of the first connect.
      asio::steady_timer drivers_up(runtime->context());
    } catch (const std::system_error& e) {
      runtime.reset();
      // Asio reports operating-system errors in a category of its own.
      failure = e.code().category() == asio::error::get_system_category()
                    ? std::error_code(e.code().value(), std::system_category())
                    : e.code();
    }
  }
};

constinit vorn_support::Lazy<DescribeRuntime> DESCRIBE_RUNTIME;

}  // namespace

vorn_core::rt::Runtime& describe_runtime() {
  DescribeRuntime& built = *DESCRIBE_RUNTIME;
  if (!built.runtime) {
    vorn_support::fatal(std::string(RUNTIME_START_FAILED) + ": " + vorn_core::error::io_error_debug(built.failure));
  }
  return *built.runtime;
}

}  // namespace vorn_macros_core
