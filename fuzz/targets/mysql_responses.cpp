// Single server packets. Input: byte 0 picks the capability set (bit 0
// PROTOCOL_41, bit 1 DEPRECATE_EOF), the rest is one payload, handed to every
// decoder of a whole packet: OK, EOF (as the negotiated set reads it), ERR
// (and the server error built from it), COM_STMT_PREPARE_OK and the column
// definition (and its names), then read as a run of length-encoded values.
// Properties: no crash; every failure is a protocol error; a decoded packet
// had the header its kind requires; a column definition's names are slices
// of the payload.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/support/check.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/io/buf.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/response/err.hpp"
#include "mysql/src/protocol/statement/prepare_ok.hpp"
#include "mysql/src/protocol/text/column.hpp"
#include "mysql/src/type_info.hpp"

namespace {

using namespace vorn_mysql::protocol;
using vorn_core::bytes::Bytes;
using vorn_core::error::Error;

template <class T>
void check_failure(const std::expected<T, Error>& r, const char* what) {
  if (!r) VORN_FUZZ_CHECK(r.error().template is<Error::Protocol>(), "{}: {}", what, r.error().debug());
}

bool within(const Bytes& part, const Bytes& whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  capabilities::Capabilities caps;
  if (data[0] & 1) caps |= capabilities::Capabilities::PROTOCOL_41;
  if (data[0] & 2) caps |= capabilities::Capabilities::DEPRECATE_EOF;
  const Bytes payload = Bytes::copy_from(std::span<const std::uint8_t>(data + 1, size - 1));
  const int header = payload.empty() ? -1 : payload.data()[0];

  const auto ok = packet::Packet<Bytes>{payload}.ok();
  check_failure(ok, "OK");
  if (ok) VORN_FUZZ_CHECK(header == 0x00 || header == 0xFE, "OK packet with header {}", header);

  const auto eof = packet::Packet<Bytes>{payload}.eof(caps);
  check_failure(eof, "EOF");
  if (eof) VORN_FUZZ_CHECK(header == 0xFE || (caps.contains(capabilities::Capabilities::DEPRECATE_EOF) && header == 0),
                           "EOF packet with header {}", header);

  const auto err = packet::Packet<Bytes>{payload}.decode_with<response::err::ErrPacket>(caps);
  check_failure(err, "ERR");
  if (err) {
    VORN_FUZZ_CHECK(header == 0xFF, "ERR packet with header {}", header);
    VORN_FUZZ_CHECK(!err->sql_state || err->sql_state->size() == 5, "SQLSTATE of {} bytes", err->sql_state->size());
    const vorn_mysql::error::MySqlDatabaseError db(*err);
    (void)db.display();
    (void)db.debug();
    (void)db.kind();
  }

  const auto prepare_ok = packet::Packet<Bytes>{payload}.decode_with<statement::prepare_ok::PrepareOk>(caps);
  check_failure(prepare_ok, "PrepareOk");
  if (prepare_ok) VORN_FUZZ_CHECK(payload.size() >= 12 && header == 0, "PrepareOk from {} bytes", payload.size());

  const auto def = packet::Packet<Bytes>{payload}.decode_with<text::column::ColumnDefinition>(caps);
  check_failure(def, "ColumnDefinition");
  if (def) {
    for (const Bytes* part : {&def->catalog, &def->schema, &def->table_alias, &def->table, &def->alias_bytes(),
                              &def->name_bytes()}) {
      VORN_FUZZ_CHECK(within(*part, payload), "a name outside the payload");
    }
    check_failure(def->name(), "name");
    check_failure(def->alias(), "alias");
    (void)vorn_mysql::type_info::MySqlTypeInfo::from_column(*def).name();
    (void)def->flags.to_string();
  }

  Bytes rest = payload;
  while (!rest.empty()) {
    const std::size_t before = rest.size();
    auto s = vorn_mysql::io::buf::get_bytes_lenenc(rest);
    if (!s) {
      VORN_FUZZ_CHECK(rest.size() == before, "a failed read consumed bytes");
      break;
    }
    VORN_FUZZ_CHECK(within(*s, payload) && rest.size() < before, "a string outside the payload");
  }
  return 0;
}
