#pragma once
// The TLS policy of a connection, ordered from "never" to "verify the
// certificate and the host name"; the connection phase compares modes.
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/src/error.hpp"

namespace vorn_mysql::options::ssl_mode {

enum class MySqlSslMode : std::uint8_t {
  Disabled = 0,
  Preferred = 1,
  Required = 2,
  VerifyCa = 3,
  VerifyIdentity = 4,
};

// "disabled", "preferred", "required", "verify_ca", "verify_identity".
std::string_view as_str(MySqlSslMode mode);

// One of the five texts, ASCII case ignored; otherwise a configuration error
// "unknown value \"...\" for `ssl_mode`" quoting the text as given.
[[nodiscard]] std::expected<MySqlSslMode, vorn_core::error::Error> from_str(std::string_view text);

}  // namespace vorn_mysql::options::ssl_mode
