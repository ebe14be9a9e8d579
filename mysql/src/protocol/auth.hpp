#pragma once
// The authentication plug-ins the client speaks, and the server's nonce they
// scramble the password with. What each plug-in sends and answers is the
// connection's authentication module (connection/auth).
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"

namespace vorn_mysql::protocol::auth {

enum class AuthPlugin : std::uint8_t {
  MySqlNativePassword = 0,
  CachingSha2Password = 1,
  Sha256Password = 2,
  MySqlClearPassword = 3,
};

// "mysql_native_password", "caching_sha2_password", "sha256_password",
// "mysql_clear_password".
std::string_view name(AuthPlugin plugin);

// The plug-in of that exact wire name (case-sensitive), else Error::Protocol
// "unknown authentication plugin: {name}".
[[nodiscard]] std::expected<AuthPlugin, vorn_core::error::Error> from_str(std::string_view text);

// The server's nonce: two parts read one after the other (the greeting's two
// parts, or a switch request's data and an empty part). Each part is a view of
// the packet it came in, which it keeps alive.
struct Nonce {
  vorn_core::bytes::Bytes first;
  vorn_core::bytes::Bytes second;

  // The bytes of both parts in order.
  std::vector<std::uint8_t> to_vector() const;
};

}  // namespace vorn_mysql::protocol::auth
