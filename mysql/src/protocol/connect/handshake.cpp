#include "mysql/src/protocol/connect/handshake.hpp"

#include <algorithm>

#include "core/src/io/buf.hpp"
#include "support/try.hpp"

namespace vorn_mysql::protocol::connect::handshake {

namespace {

using capabilities::Capabilities;
using vorn_core::bytes::Bytes;
using vorn_core::error::Error;

constexpr const char* HANDSHAKE_MODULE = "vorn_mysql::protocol::connect::handshake";

// Fails with the handshake's own message when fewer than `n` bytes are left.
std::expected<void, Error> need(const Bytes& buf, std::size_t n, const char* field) {
  if (buf.size() < n) return std::unexpected(VORN_PROTOCOL_ERROR(HANDSHAKE_MODULE, "handshake ends before {}", field));
  return {};
}

}  // namespace

std::expected<Handshake, Error> Handshake::decode_with(Bytes buf, vorn_core::io::decode::NoContext) {
  Handshake h;
  TRY_VOID(need(buf, 1, "the protocol version"));
  h.protocol_version = TRY(buf.get_u8());
  h.server_version = TRY(vorn_core::io::buf::get_str_nul(buf));
  TRY_VOID(need(buf, 4 + 8 + 1 + 2, "the capabilities"));
  h.connection_id = TRY(buf.get_u32_le());
  h.auth_plugin_data.first = TRY(buf.split_to(8));
  TRY_VOID(buf.advance(1));
  std::uint64_t bits = TRY(buf.get_u16_le());
  TRY_VOID(need(buf, 1 + 2 + 2 + 1 + 6 + 4, "the extended capabilities"));
  h.server_default_collation = TRY(buf.get_u8());
  h.status = response::status::Status::from_bits_truncate(TRY(buf.get_u16_le()));
  bits |= std::uint64_t{TRY(buf.get_u16_le())} << 16;
  const std::uint8_t data_len_byte = TRY(buf.get_u8());
  const std::size_t data_len = Capabilities::from_bits_truncate(bits).contains(Capabilities::PLUGIN_AUTH) ? data_len_byte : 0;
  TRY_VOID(buf.advance(6));
  const std::uint32_t extended = TRY(buf.get_u32_le());
  if (!Capabilities::from_bits_truncate(bits).contains(Capabilities::MYSQL)) bits |= std::uint64_t{extended} << 32;
  h.server_capabilities = Capabilities::from_bits_truncate(bits);

  if (h.server_capabilities.contains(Capabilities::SECURE_CONNECTION)) {
    const std::size_t second = std::max<std::size_t>(12, data_len > 9 ? data_len - 9 : 0);
    TRY_VOID(need(buf, second + 1, "the second part of the nonce"));
    h.auth_plugin_data.second = TRY(buf.split_to(second));
    TRY_VOID(buf.advance(1));
  }
  if (h.server_capabilities.contains(Capabilities::PLUGIN_AUTH)) {
    const std::string plugin = TRY(vorn_core::io::buf::get_str_nul(buf));
    h.auth_plugin = TRY(auth::from_str(plugin));
  }
  return h;
}

}  // namespace vorn_mysql::protocol::connect::handshake
