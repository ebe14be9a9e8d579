#include "macros-core/src/database/impls.hpp"

#include <string>

namespace vorn_macros_core::database {

std::expected<DatabaseExt<vorn_mysql::database::MySql>::Describe, vorn_core::error::Error>
DatabaseExt<vorn_mysql::database::MySql>::describe_blocking(std::string_view, std::string_view) {
  // The invalid-argument variant shows its text alone, so the user sees
  // exactly this message.
  return std::unexpected(vorn_core::error::Error::invalid_argument(std::string(LIVE_DESCRIBE_NOT_BUILT)));
}

}  // namespace vorn_macros_core::database
