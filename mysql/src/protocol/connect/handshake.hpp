#pragma once
// The server's greeting (protocol version 10), decoded without context.
// Read in order: protocol version, server version (NUL-terminated), connection
// id, the nonce's first 8 bytes, a filler, capability bits 0-15, the default
// collation, the status, capability bits 16-31, the authentication data's
// length L (only with PLUGIN_AUTH; else the byte is skipped and L is 0), 6
// reserved bytes, 4 bytes that are MariaDB's extended capabilities (bits
// 32-63) unless the set holds MYSQL; with SECURE_CONNECTION the nonce's second
// part of max(12, L - 9) bytes and one byte skipped; with PLUGIN_AUTH the
// plug-in name (NUL-terminated). Anything after that is ignored. A payload
// that ends before a field is Error::Protocol "handshake ends before {field}".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "core/src/io/decode.hpp"
#include "mysql/src/protocol/auth.hpp"
#include "mysql/src/protocol/capabilities.hpp"
#include "mysql/src/protocol/response/status.hpp"

namespace vorn_mysql::protocol::connect::handshake {

struct Handshake {
  std::uint8_t protocol_version = 0;
  std::string server_version;
  std::uint32_t connection_id = 0;
  capabilities::Capabilities server_capabilities;
  std::uint8_t server_default_collation = 0;
  response::status::Status status;
  std::optional<auth::AuthPlugin> auth_plugin;
  auth::Nonce auth_plugin_data;

  [[nodiscard]] static std::expected<Handshake, vorn_core::error::Error> decode_with(vorn_core::bytes::Bytes buf,
                                                                                     vorn_core::io::decode::NoContext);
};

}  // namespace vorn_mysql::protocol::connect::handshake
