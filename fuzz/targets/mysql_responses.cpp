// Fuzz target: every decoder of a single server packet (OK, EOF, ERR,
// COM_STMT_PREPARE_OK, column definition, length-encoded values). The first
// input byte picks the capability set, the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mysql/src/error.hpp"
#include "mysql/src/io/buf.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/response/err.hpp"
#include "mysql/src/protocol/statement/prepare_ok.hpp"
#include "mysql/src/protocol/text/column.hpp"
#include "mysql/src/type_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_mysql::protocol;
  using vorn_core::bytes::Bytes;
  if (size == 0) return 0;
  capabilities::Capabilities caps;
  if (data[0] & 1) caps |= capabilities::Capabilities::PROTOCOL_41;
  if (data[0] & 2) caps |= capabilities::Capabilities::DEPRECATE_EOF;
  const Bytes payload = Bytes::copy_from(std::span<const std::uint8_t>(data + 1, size - 1));

  (void)packet::Packet<Bytes>{payload}.ok();
  (void)packet::Packet<Bytes>{payload}.eof(caps);
  if (auto err = packet::Packet<Bytes>{payload}.decode_with<response::err::ErrPacket>(caps)) {
    const vorn_mysql::error::MySqlDatabaseError db(*err);
    (void)db.display();
    (void)db.debug();
    (void)db.kind();
  }
  (void)packet::Packet<Bytes>{payload}.decode_with<statement::prepare_ok::PrepareOk>(caps);
  if (auto def = packet::Packet<Bytes>{payload}.decode_with<text::column::ColumnDefinition>(caps)) {
    (void)def->name();
    (void)def->alias();
    (void)vorn_mysql::type_info::MySqlTypeInfo::from_column(*def).name();
    (void)def->flags.to_string();
  }
  Bytes rest = payload;
  while (!rest.empty()) {
    if (!vorn_mysql::io::buf::get_bytes_lenenc(rest)) {
      if (!vorn_mysql::io::buf::get_uint_lenenc(rest)) break;
    }
  }
  return 0;
}
