#include "mysql/src/protocol/connect/handshake_response.hpp"

#include "core/src/io/buf_mut.hpp"
#include "mysql/src/io/buf_mut.hpp"
#include "mysql/src/protocol/connect/ssl_request.hpp"

namespace vorn_mysql::protocol::connect::handshake_response {

namespace {
constexpr const char* HANDSHAKE_RESPONSE_MODULE = "vorn_mysql::protocol::connect::handshake_response";
}  // namespace

using capabilities::Capabilities;
using vorn_core::io::buf_mut::put_str_nul;

std::expected<void, vorn_core::error::Error> HandshakeResponse::encode_with(std::vector<std::uint8_t>& out,
                                                                            Capabilities capabilities) const {
  if (!auth_plugin) capabilities.remove(Capabilities::PLUGIN_AUTH);
  const std::span<const std::uint8_t> response = auth_response.value_or(std::span<const std::uint8_t>());
  const bool lenenc = capabilities.contains(Capabilities::PLUGIN_AUTH_LENENC_CLIENT_DATA);
  if (!lenenc && capabilities.contains(Capabilities::SECURE_CONNECTION) && response.size() > 255) {
    return std::unexpected(
        VORN_PROTOCOL_ERROR(HANDSHAKE_RESPONSE_MODULE, "auth_response.len() too long: {}", response.size()));
  }
  // The user and database names travel NUL-terminated: a NUL inside one (a
  // `%00` in the URL) would end it early and shift every later field.
  if (username.find('\0') != std::string_view::npos) {
    return std::unexpected(vorn_core::error::Error::config("the user name contains a NUL byte"));
  }
  if (database && database->find('\0') != std::string_view::npos) {
    return std::unexpected(vorn_core::error::Error::config("the database name contains a NUL byte"));
  }
  auto start = ssl_request::SslRequest{max_packet_size, collation}.encode_with(out, capabilities);
  if (!start) return start;
  put_str_nul(out, username);
  if (lenenc) {
    io::buf_mut::put_bytes_lenenc(out, response);
  } else if (capabilities.contains(Capabilities::SECURE_CONNECTION)) {
    out.push_back(static_cast<std::uint8_t>(response.size()));
    out.insert(out.end(), response.begin(), response.end());
  } else {
    out.push_back(0);
  }
  if (capabilities.contains(Capabilities::CONNECT_WITH_DB)) put_str_nul(out, database.value_or(""));
  if (capabilities.contains(Capabilities::PLUGIN_AUTH)) put_str_nul(out, auth::name(*auth_plugin));
  return {};
}

}  // namespace vorn_mysql::protocol::connect::handshake_response
