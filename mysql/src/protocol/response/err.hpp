#pragma once
// The ERR packet: the server's failure answer, which reaches callers as a
// MySqlDatabaseError inside Error::Database.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::response::err {

struct ErrPacket {
  std::uint16_t error_code = 0;
  // The five characters after the "#" marker (protocol 4.1 only).
  std::optional<std::string> sql_state;
  std::string error_message;

  // Header 0xFF, error number, then with PROTOCOL_41 and a "#" marker the
  // SQLSTATE; every remaining byte is the message, decoded lossily (ill-formed
  // UTF-8 becomes U+FFFD).
  [[nodiscard]] static std::expected<ErrPacket, vorn_core::error::Error> decode_with(vorn_core::bytes::Bytes buf,
                                                                       capabilities::Capabilities capabilities);
};

}  // namespace vorn_mysql::protocol::response::err
