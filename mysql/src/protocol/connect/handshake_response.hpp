#pragma once
// The client's 4.1 handshake response, encoded with the stream's capabilities
// (PLUGIN_AUTH dropped when no plug-in is named):
//   the 32-byte SslRequest start (maximum packet size, collation)
//   the user name, NUL-terminated
//   the authentication response: length-encoded with
//     PLUGIN_AUTH_LENENC_CLIENT_DATA, else one length byte with
//     SECURE_CONNECTION (more than 255 bytes: Error::Protocol
//     "auth_response.len() too long: {n}", nothing written), else one 0x00
//   with CONNECT_WITH_DB: the database, NUL-terminated (an empty text when none)
//   with PLUGIN_AUTH: the plug-in's wire name, NUL-terminated
// No connection attributes follow.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/src/error.hpp"
#include "mysql/src/protocol/auth.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::connect::handshake_response {

struct HandshakeResponse {
  std::uint8_t collation = 0;
  std::uint32_t max_packet_size = 0;
  std::string_view username;
  std::optional<std::string_view> database;
  std::optional<auth::AuthPlugin> auth_plugin;
  std::optional<std::span<const std::uint8_t>> auth_response;

  [[nodiscard]] std::expected<void, vorn_core::error::Error> encode_with(std::vector<std::uint8_t>& out,
                                                                         capabilities::Capabilities capabilities) const;
};

}  // namespace vorn_mysql::protocol::connect::handshake_response
