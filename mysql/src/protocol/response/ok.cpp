/*
 * Decodes the server's success packet front to back. The two length-encoded counters vary in
 * width, so the fixed status and warnings fields can only be located once both have been read, and
 * their length test has to wait until then.
 */
#include "mysql/src/protocol/response/ok.hpp"

#include "mysql/src/io/buf.hpp"
#include "support/try.hpp"

namespace vorn_mysql::protocol::response::ok {

namespace {
constexpr const char* MODULE = "vorn_mysql::protocol::response::ok";
}

std::expected<OkPacket, vorn_core::error::Error> OkPacket::decode_with(vorn_core::bytes::Bytes buf,
                                                                       vorn_core::io::decode::NoContext) {
  if (buf.empty()) return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "expected an OK_Packet, found an empty packet"));
  const std::uint8_t header = TRY(buf.get_u8());
  if (header != 0x00 && header != 0xFE) {
    return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "expected 0x00 or 0xfe (OK_Packet) but found 0x{:02x}", header));
  }
  OkPacket ok;
  ok.affected_rows = TRY(io::buf::get_uint_lenenc(buf));
  ok.last_insert_id = TRY(io::buf::get_uint_lenenc(buf));
  if (buf.size() < 4) {
    return std::unexpected(VORN_PROTOCOL_ERROR(
        MODULE, "OK_Packet ends before its status and warnings: {} of 4 bytes remain", buf.size()));
  }
  // Bits outside Status::KNOWN_BITS are dropped here, so a wire value of 0x8002 is stored as
  // 0x0002, which is AUTOCOMMIT.
  ok.status = Status::from_bits_truncate(TRY(buf.get_u16_le()));
  ok.warnings = TRY(buf.get_u16_le());
  return ok;
}

}  // namespace vorn_mysql::protocol::response::ok
