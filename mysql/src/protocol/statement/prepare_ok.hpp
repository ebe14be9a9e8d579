#pragma once
// COM_STMT_PREPARE_OK: the server's answer to a prepare.
#include <cstdint>
#include <expected>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::statement::prepare_ok {

struct PrepareOk {
  std::uint32_t statement_id = 0;
  std::uint16_t columns = 0;
  std::uint16_t params = 0;
  std::uint16_t warnings = 0;

  // At least 12 bytes: status 0x00, statement id, column count, parameter
  // count, a reserved byte, warnings. Later bytes are ignored.
  [[nodiscard]] static std::expected<PrepareOk, vorn_core::error::Error> decode_with(vorn_core::bytes::Bytes buf,
                                                                       capabilities::Capabilities);
};

}  // namespace vorn_mysql::protocol::statement::prepare_ok
