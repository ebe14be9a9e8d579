#include "mysql/src/protocol/response/err.hpp"

#include "core/src/ext/utf8.hpp"
#include "core/src/io/buf.hpp"
#include "support/try.hpp"

namespace vorn_mysql::protocol::response::err {

namespace {
constexpr const char* MODULE = "vorn_mysql::protocol::response::err";
}

std::expected<ErrPacket, vorn_core::error::Error> ErrPacket::decode_with(vorn_core::bytes::Bytes buf,
                                                                         capabilities::Capabilities capabilities) {
  if (buf.empty()) return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "expected an ERR_Packet, found an empty packet"));
  const std::uint8_t header = TRY(buf.get_u8());
  if (header != 0xFF) {
    return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "expected 0xff (ERR_Packet) but found 0x{:x}", header));
  }
  if (buf.size() < 2) {
    return std::unexpected(
        VORN_PROTOCOL_ERROR(MODULE, "ERR_Packet ends before its error number: {} of 2 bytes remain", buf.size()));
  }
  ErrPacket err;
  err.error_code = TRY(buf.get_u16_le());
  if (capabilities.contains(capabilities::Capabilities::PROTOCOL_41) && !buf.empty() && buf.data()[0] == '#') {
    TRY_VOID(buf.advance(1));
    err.sql_state = TRY(vorn_core::io::buf::get_str(buf, 5));
  }
  // The message is in the connection's character set, which need not be
  // UTF-8 (latin1 quoting a name like `café`): decoded lossily, so the
  // server's number and state are never lost to a decoding error.
  err.error_message = vorn_core::ext::utf8::lossy(buf.view());
  return err;
}

}  // namespace vorn_mysql::protocol::response::err
