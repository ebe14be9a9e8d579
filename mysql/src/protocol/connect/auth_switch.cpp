#include "mysql/src/protocol/connect/auth_switch.hpp"

#include "core/src/io/buf.hpp"
#include "support/try.hpp"

namespace vorn_mysql::protocol::connect::auth_switch {

namespace {
constexpr const char* AUTH_SWITCH_MODULE = "vorn_mysql::protocol::connect::auth_switch";
}

vorn_core::error::Error cleartext_disabled() {
  return VORN_PROTOCOL_ERROR(AUTH_SWITCH_MODULE, "mysql_cleartext_plugin disabled");
}

std::expected<AuthSwitchRequest, vorn_core::error::Error> AuthSwitchRequest::decode_with(vorn_core::bytes::Bytes buf,
                                                                                         bool allow_cleartext) {
  if (buf.empty()) {
    return std::unexpected(VORN_PROTOCOL_ERROR(AUTH_SWITCH_MODULE, "expected 0xfe (AUTH_SWITCH), found an empty packet"));
  }
  const std::uint8_t header = TRY(buf.get_u8());
  if (header != 0xFE) {
    return std::unexpected(VORN_PROTOCOL_ERROR(AUTH_SWITCH_MODULE, "expected 0xfe (AUTH_SWITCH) but found 0x{:x}", header));
  }
  const std::string name = TRY(vorn_core::io::buf::get_str_nul(buf));
  AuthSwitchRequest request;
  request.plugin = TRY(auth::from_str(name));
  if (request.plugin == auth::AuthPlugin::MySqlClearPassword) {
    if (!allow_cleartext) return std::unexpected(cleartext_disabled());
    if (buf.empty()) return request;
  }
  if (buf.size() != 21) {
    return std::unexpected(
        VORN_PROTOCOL_ERROR(AUTH_SWITCH_MODULE, "expected 21 bytes but found {} bytes", buf.size()));
  }
  request.data = TRY(buf.split_to(20));
  return request;
}

}  // namespace vorn_mysql::protocol::connect::auth_switch
