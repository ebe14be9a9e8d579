/*
 * Decodes the server's answer to a prepare: the statement id that later commands send back, and
 * the column and parameter counts. One length test covers the whole fixed layout, 1 + 4 + 2 + 2 +
 * 1 + 2 = 12 bytes, before any field is read.
 */
#include "mysql/src/protocol/statement/prepare_ok.hpp"

#include "support/try.hpp"

namespace vorn_mysql::protocol::statement::prepare_ok {

namespace {
constexpr const char* MODULE = "vorn_mysql::protocol::statement::prepare_ok";
}

std::expected<PrepareOk, vorn_core::error::Error> PrepareOk::decode_with(vorn_core::bytes::Bytes buf,
                                                                         capabilities::Capabilities) {
  // The length test comes first: a short payload reports its length whatever its first byte.
  if (buf.size() < 12) {
    return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "PrepareOk expected 12 bytes but got {} bytes", buf.size()));
  }
  const std::uint8_t status = TRY(buf.get_u8());
  if (status != 0x00) {
    return std::unexpected(
        VORN_PROTOCOL_ERROR(MODULE, "expected 0x00 (COM_STMT_PREPARE_OK) but found 0x{:02x}", status));
  }
  PrepareOk ok;
  ok.statement_id = TRY(buf.get_u32_le());
  ok.columns = TRY(buf.get_u16_le());
  ok.params = TRY(buf.get_u16_le());
  // Without this skip the warning count would be read one byte too early.
  TRY_VOID(buf.advance(1));  // reserved
  ok.warnings = TRY(buf.get_u16_le());
  return ok;
}

}  // namespace vorn_mysql::protocol::statement::prepare_ok
