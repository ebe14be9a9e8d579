#pragma once
// The server's request to switch authentication plug-ins, and the client's
// answer.
//   AuthSwitchRequest  0xFE, the plug-in name (NUL-terminated), then its new
//                      nonce: exactly 20 bytes and one more that is skipped
//                      (mysql_clear_password: may be absent). Decoded with
//                      whether the clear-text plug-in is allowed; when it is
//                      not, a request for it is refused (cleartext_disabled).
//   AuthSwitchResponse the bytes, written unchanged.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "mysql/src/protocol/auth.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::connect::auth_switch {

struct AuthSwitchRequest {
  auth::AuthPlugin plugin = auth::AuthPlugin::MySqlNativePassword;
  vorn_core::bytes::Bytes data;

  [[nodiscard]] static std::expected<AuthSwitchRequest, vorn_core::error::Error> decode_with(
      vorn_core::bytes::Bytes buf, bool allow_cleartext);
};

struct AuthSwitchResponse {
  std::span<const std::uint8_t> data;

  [[nodiscard]] std::expected<void, vorn_core::error::Error> encode_with(std::vector<std::uint8_t>& out,
                                                                         capabilities::Capabilities) const {
    out.insert(out.end(), data.begin(), data.end());
    return {};
  }
};

// Error::Protocol "mysql_cleartext_plugin disabled": the clear-text plug-in is
// refused, whether a switch request or the greeting names it.
vorn_core::error::Error cleartext_disabled();

}  // namespace vorn_mysql::protocol::connect::auth_switch
