#pragma once
// The OK packet: the server's success answer to a command (header 0x00, or
// 0xFE where it stands in for an EOF packet).
#include <cstdint>
#include <expected>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "core/src/io/decode.hpp"
#include "mysql/src/protocol/response/status.hpp"

namespace vorn_mysql::protocol::response::ok {

using status::Status;

struct OkPacket {
  std::uint64_t affected_rows = 0;
  std::uint64_t last_insert_id = 0;
  Status status;
  std::uint16_t warnings = 0;

  // Header, affected rows and last insert id (length-encoded), status and
  // warnings; the info text and session state after them are ignored.
  [[nodiscard]] static std::expected<OkPacket, vorn_core::error::Error> decode_with(vorn_core::bytes::Bytes buf,
                                                                      vorn_core::io::decode::NoContext = {});
};

}  // namespace vorn_mysql::protocol::response::ok
