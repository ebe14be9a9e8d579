/*
 * Decodes an EOF packet: the 0xFE header, then warnings and status as little-endian 16-bit values.
 * Packet<Bytes>::eof takes this path only without DEPRECATE_EOF; the capabilities argument is not
 * used here, and bytes after the status are ignored.
 */
#include "mysql/src/protocol/response/eof.hpp"

#include "support/try.hpp"

namespace vorn_mysql::protocol::response::eof {

namespace {
constexpr const char* MODULE = "vorn_mysql::protocol::response::eof";
}

std::expected<EofPacket, vorn_core::error::Error> EofPacket::decode_with(vorn_core::bytes::Bytes buf,
                                                                         capabilities::Capabilities) {
  if (buf.empty()) return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "expected an EOF_Packet, found an empty packet"));
  const std::uint8_t header = TRY(buf.get_u8());
  if (header != 0xFE) {
    return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "expected 0xfe (EOF_Packet) but found 0x{:x}", header));
  }
  // The header is already consumed, so FE 01 00 leaves 2 of the 4 bytes and fails.
  if (buf.size() < 4) {
    return std::unexpected(VORN_PROTOCOL_ERROR(
        MODULE, "EOF_Packet ends before its warnings and status: {} of 4 bytes remain", buf.size()));
  }
  EofPacket eof;
  eof.warnings = TRY(buf.get_u16_le());
  eof.status = Status::from_bits_truncate(TRY(buf.get_u16_le()));
  return eof;
}

}  // namespace vorn_mysql::protocol::response::eof
