#pragma once
// The EOF packet that ends a column list or a result set when the client did
// not negotiate DEPRECATE_EOF (with it, an OK packet takes its place; see
// Packet::eof).
#include <cstdint>
#include <expected>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "mysql/src/protocol/capabilities.hpp"
#include "mysql/src/protocol/response/status.hpp"

namespace vorn_mysql::protocol::response::eof {

using status::Status;

struct EofPacket {
  std::uint16_t warnings = 0;
  Status status;

  // Header 0xFE, warnings, status; the rest is ignored. The capabilities are
  // not consulted.
  [[nodiscard]] static std::expected<EofPacket, vorn_core::error::Error> decode_with(vorn_core::bytes::Bytes buf,
                                                                       capabilities::Capabilities);
};

}  // namespace vorn_mysql::protocol::response::eof
