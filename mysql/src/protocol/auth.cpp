#include "mysql/src/protocol/auth.hpp"

namespace vorn_mysql::protocol::auth {

namespace {
constexpr const char* AUTH_MODULE = "vorn_mysql::protocol::auth";
}

std::string_view name(AuthPlugin plugin) {
  switch (plugin) {
    case AuthPlugin::MySqlNativePassword: return "mysql_native_password";
    case AuthPlugin::CachingSha2Password: return "caching_sha2_password";
    case AuthPlugin::Sha256Password: return "sha256_password";
    case AuthPlugin::MySqlClearPassword: return "mysql_clear_password";
  }
  return "mysql_native_password";
}

std::expected<AuthPlugin, vorn_core::error::Error> from_str(std::string_view text) {
  for (AuthPlugin p : {AuthPlugin::MySqlNativePassword, AuthPlugin::CachingSha2Password, AuthPlugin::Sha256Password,
                       AuthPlugin::MySqlClearPassword}) {
    if (name(p) == text) return p;
  }
  return std::unexpected(VORN_PROTOCOL_ERROR(AUTH_MODULE, "unknown authentication plugin: {}", text));
}

std::vector<std::uint8_t> Nonce::to_vector() const {
  std::vector<std::uint8_t> out;
  out.reserve(first.size() + second.size());
  out.insert(out.end(), first.span().begin(), first.span().end());
  out.insert(out.end(), second.span().begin(), second.span().end());
  return out;
}

}  // namespace vorn_mysql::protocol::auth
